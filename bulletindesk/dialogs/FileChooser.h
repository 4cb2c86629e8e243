// The file dialogs of the console's dialogs: a standard open or save dialog, or, when a
// test host has queued answers, the next queued path without any window.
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
// Queues the answer of the next ChooseFile (an empty path: cancel).
void QueueFileChoice(const std::string& path);
