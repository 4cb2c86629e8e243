// Helpers of the report and crash tests: children started from the tests' folder, and the
// files they leave in it and in Support\.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace reportfiles {

// The folder of the test programs, with its trailing backslash.
inline std::string ProgramFolder() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path, length);
    return folder.substr(0, folder.rfind('\\') + 1);
}

inline std::string SupportFolder() { return ProgramFolder() + "Support\\"; }

inline std::string TempFolder() {
    char path[MAX_PATH];
    DWORD length = GetTempPathA(sizeof path, path);
    return std::string(path, length);
}

inline bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::string ReadWholeFile(const std::string& path) {
    std::string text;
    if (FILE* file = fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
        fclose(file);
    }
    return text;
}

// Full paths of the files that match a pattern such as "Support\\name*.dmp".
inline std::vector<std::string> FilesMatching(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> files;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    do files.push_back(folder + found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return files;
}

inline void DeleteMatching(const std::string& folder, const std::string& pattern) {
    for (const std::string& file : FilesMatching(folder, pattern)) DeleteFileA(file.c_str());
}

// Starts a program of the tests' folder with the given arguments; the handle or null.
inline HANDLE StartChild(const std::string& program, const std::string& arguments) {
    std::string commandLine = "\"" + ProgramFolder() + program + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        ProgramFolder().c_str(), &startup, &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Waits for a child to end (at most two minutes, so a hung box fails the test instead of
// hanging it) and returns its exit code, or -1.
inline int WaitForChild(HANDLE process) {
    DWORD code = (DWORD)-1;
    if (WaitForSingleObject(process, 120000) != WAIT_OBJECT_0) {
        TerminateProcess(process, 99);
        WaitForSingleObject(process, 5000);
    } else {
        GetExitCodeProcess(process, &code);
    }
    CloseHandle(process);
    return (int)code;
}

inline int RunChild(const std::string& program, const std::string& arguments) {
    HANDLE process = StartChild(program, arguments);
    return process ? WaitForChild(process) : -1;
}

// A text no other run of the tests uses: marks one child's entries in a shared report.
inline std::string UniqueToken(const char* prefix) {
    char token[96];
    snprintf(token, sizeof token, "%s-%lu-%lu", prefix, GetCurrentProcessId(), GetTickCount());
    return token;
}

inline size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace reportfiles
