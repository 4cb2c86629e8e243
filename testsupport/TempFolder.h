// A folder of one test's own below %TEMP%, removed with everything in it when it goes: tests
// write their logs, reports and databases here and leave the build tree as they found it.
#pragma once

#include <windows.h>

#include <string>

#include "TestFiles.h"

class TempFolder {
public:
    // The name starts with the prefix and holds the process id and a count, so that tests
    // running at once never share a folder.
    explicit TempFolder(const char* prefix = "zorbtest")
    {
        static LONG s_count;
        char temp[MAX_PATH];
        DWORD length = GetTempPathA(sizeof temp, temp);
        m_path = std::string(temp, length) + prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(GetTickCount64()) + "-" + std::to_string(InterlockedIncrement(&s_count)) + "\\";
        CreateDirectoryA(m_path.c_str(), NULL);
    }
    ~TempFolder() { RemoveFolder(m_path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, with its trailing backslash.
    const std::string& Path() const { return m_path; }
    // The folder without its trailing backslash, as programs take folders in settings.
    std::string PathWithoutSlash() const { return m_path.substr(0, m_path.size() - 1); }
    // A file or subfolder of it.
    std::string File(const std::string& name) const { return m_path + name; }
    bool Write(const std::string& name, const std::string& content) const
    {
        return WriteWholeFile(File(name), content);
    }
    std::string Read(const std::string& name) const { return ReadWholeFile(File(name)); }

private:
    std::string m_path;
};
