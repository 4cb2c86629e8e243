// For the report children: a thread that finds the report box of its own process and
// writes its caption and text to a file ("caption\ntext"), leaving the box to close by its
// time-out.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Handles.h"

namespace reportbox {

inline BOOL CALLBACK FindOwnBox(HWND window, LPARAM found)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char className[32];
    if (process == GetCurrentProcessId() && IsWindowVisible(window) &&
        GetClassNameA(window, className, sizeof className) && strcmp(className, "#32770") == 0) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// The box's message is its longest static text.
inline BOOL CALLBACK FindLongestText(HWND child, LPARAM longest)
{
    char className[32];
    if (!GetClassNameA(child, className, sizeof className) || _stricmp(className, "Static") != 0)
        return TRUE;
    char text[4096];
    int length = GetWindowTextA(child, text, sizeof text);
    std::string& best = *reinterpret_cast<std::string*>(longest);
    if (length > (int)best.size())
        best.assign(text, length);
    return TRUE;
}

inline DWORD WINAPI WatchForBox(void* path)
{
    for (int attempt = 0; attempt < 1500; ++attempt) {
        HWND box = nullptr;
        EnumWindows(FindOwnBox, reinterpret_cast<LPARAM>(&box));
        if (box) {
            char caption[512] = "";
            GetWindowTextA(box, caption, sizeof caption);
            std::string text;
            EnumChildWindows(box, FindLongestText, reinterpret_cast<LPARAM>(&text));
            if (FILE* out = fopen(static_cast<const char*>(path), "wb")) {
                fprintf(out, "%s\n%s", caption, text.c_str());
                fclose(out);
            }
            return 0;
        }
        Sleep(20);
    }
    return 0;
}

inline void StartWatching(const char* path)
{
    KernelHandle thread(CreateThread(nullptr, 0, WatchForBox, const_cast<char*>(path), 0, nullptr));
}

}  // namespace reportbox
