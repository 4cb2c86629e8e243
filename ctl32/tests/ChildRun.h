// Test support: runs a copy of a child program of the tests in a temporary folder of its
// own and collects its exit code, its output and the assertion report it wrote.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct ChildRun {
    DWORD exitCode = 0;
    std::string text;  // stdout, stderr and the assertion report
};

inline std::string ReadFileText(const std::string& path) {
    std::string text;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return text;
    char buf[4096];
    DWORD got;
    while (ReadFile(h, buf, sizeof(buf), &got, nullptr) && got) text.append(buf, got);
    CloseHandle(h);
    return text;
}

inline std::vector<std::string> FilesIn(const std::string& folder, const char* pattern) {
    std::vector<std::string> files;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + pattern).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return files;
    do
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(folder + fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    return files;
}

inline std::string ProgramFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string folder(path, n);
    return folder.substr(0, folder.rfind('\\') + 1);
}

// Each run gets a copy of the child in a folder of its own, so that the report files of
// runs in parallel never mix.
inline ChildRun RunChild(const char* name, const char* step) {
    ChildRun run;
    run.exitCode = 0xFFFFFFFF;
    char temp[MAX_PATH];
    GetTempPathA(sizeof(temp), temp);
    std::string folder = std::string(temp) + name + "-" + step + "-" + std::to_string(GetCurrentProcessId()) + "\\";
    std::string exe = folder + name + ".exe";
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA((folder + "Support").c_str(), nullptr);
    if (!CopyFileA((ProgramFolder() + name + ".exe").c_str(), exe.c_str(), FALSE)) return run;

    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE hRead, hWrite;
    if (CreatePipe(&hRead, &hWrite, &sa, 0)) {
        SetHandleInformation(hRead, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = hWrite;
        si.hStdError = hWrite;
        PROCESS_INFORMATION pi = {};
        std::string cmd = "\"" + exe + "\" " + step;
        BOOL started = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &si, &pi);
        CloseHandle(hWrite);
        if (started) {
            // Read what is there until the child ends, never up to the pipe's end: a
            // process the child starts (Wine's desktop, for the report box) may inherit
            // the pipe and keep it open.
            for (bool ended = false; !ended;) {
                ended = WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0;
                DWORD avail = 0, got = 0;
                char buf[1024];
                while (PeekNamedPipe(hRead, nullptr, 0, nullptr, &avail, nullptr) && avail &&
                       ReadFile(hRead, buf, avail < sizeof(buf) ? avail : sizeof(buf), &got, nullptr) && got)
                    run.text.append(buf, got);
            }
            GetExitCodeProcess(pi.hProcess, &run.exitCode);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        CloseHandle(hRead);
    }
    for (const char* sub : {"", "Support\\"}) {
        for (const std::string& f : FilesIn(folder + sub, "*")) {
            if (f.size() > 4 && f.compare(f.size() - 4, 4, ".err") == 0) run.text += ReadFileText(f);
            DeleteFileA(f.c_str());
        }
    }
    RemoveDirectoryA((folder + "Support").c_str());
    RemoveDirectoryA(folder.c_str());
    return run;
}
