// The file dialogs of the console's dialogs: a standard open or save dialog.
#pragma once

#include <windows.h>

#include <string>

struct FileChoice {
    bool save = false;
    const char* filter = "";     // "Name|*.ext|...||"
    const char* defaultExtension = "";
    const char* title = nullptr;
    std::string initialName;
    DWORD flags = 0;
};

// The chosen path; empty when cancelled.
std::string ChooseFile(HWND owner, const FileChoice& choice);
