// Files the tests read, look for and remove: whole files at once, and the folder of the
// test programs.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Handles.h"

// The folder of the running program, with its trailing backslash.
inline std::string ProgramFolder()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    std::string folder(path, length);
    return folder.substr(0, folder.rfind('\\') + 1);
}

// The whole file, empty when it cannot be opened; shared so that a writer may keep it open.
inline std::string ReadWholeFile(const std::string& path)
{
    std::string text;
    KernelHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  NULL, OPEN_EXISTING, 0, NULL));
    if (!file.IsValid())
        return text;
    char buffer[8192];
    DWORD count = 0;
    while (ReadFile(file, buffer, sizeof buffer, &count, NULL) && count > 0)
        text.append(buffer, count);
    return text;
}

// Writes the file anew; false when it cannot be written whole.
inline bool WriteWholeFile(const std::string& path, const std::string& content)
{
    KernelHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, 0, NULL));
    DWORD written = 0;
    return file.IsValid() && WriteFile(file, content.data(), (DWORD)content.size(), &written, NULL) &&
           written == content.size();
}

inline bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Removes the file; true when it is gone (or never was).
inline bool RemoveFile(const std::string& path)
{
    return DeleteFileA(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Full paths of the files (not folders) of the folder that match a pattern such as "*.err".
// The folder ends with a backslash.
inline std::vector<std::string> FilesMatching(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> files;
    WIN32_FIND_DATAA found;
    FindHandle search(FindFirstFileA((folder + pattern).c_str(), &found));
    if (!search.IsValid())
        return files;
    do
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(folder + found.cFileName);
    while (FindNextFileA(search, &found));
    return files;
}

inline void RemoveMatching(const std::string& folder, const std::string& pattern)
{
    for (const std::string& file : FilesMatching(folder, pattern))
        DeleteFileA(file.c_str());
}

// Every file of the folder that matches the pattern, read and joined in the order found.
inline std::string ReadMatching(const std::string& folder, const std::string& pattern)
{
    std::string text;
    for (const std::string& file : FilesMatching(folder, pattern))
        text += ReadWholeFile(file);
    return text;
}

// Removes the folder with everything below it. The folder ends with a backslash.
inline void RemoveFolder(const std::string& folder)
{
    WIN32_FIND_DATAA found;
    {
        FindHandle search(FindFirstFileA((folder + "*").c_str(), &found));
        if (search.IsValid()) {
            do {
                std::string name = found.cFileName;
                if (name == "." || name == "..")
                    continue;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveFolder(folder + name + "\\");
                else if (!DeleteFileA((folder + name).c_str())) {
                    // A test may leave a file read-only.
                    SetFileAttributesA((folder + name).c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileA((folder + name).c_str());
                }
            } while (FindNextFileA(search, &found));
        }
    }
    RemoveDirectoryA(folder.c_str());
}
