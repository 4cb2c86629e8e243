// Helpers of the report and crash tests. The children run from the tests' folder, because
// the report and the minidump land beside the program and in its Support\ folder by design;
// each test removes the files it made there.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "ChildProcess.h"
#include "TestFiles.h"

namespace reportfiles {

inline std::string SupportFolder()
{
    return ProgramFolder() + "Support\\";
}

// %TEMP%, with its trailing backslash.
inline std::string TempPath()
{
    char path[MAX_PATH];
    DWORD length = GetTempPathA(sizeof path, path);
    return std::string(path, length);
}

inline ChildOptions InProgramFolder()
{
    ChildOptions options;
    options.folder = ProgramFolder();
    options.output = ChildOutput::None;
    return options;
}

// Starts a program of the tests' folder with the given arguments.
inline bool StartChild(ChildProcess& child, const std::string& program, const std::string& arguments)
{
    return child.Start("\"" + ProgramFolder() + program + "\" " + arguments, InProgramFolder());
}

// Runs it to its end (at most two minutes, so a hung box fails the test instead of hanging
// it); its exit code.
inline DWORD RunChild(const std::string& program, const std::string& arguments)
{
    return RunProgram("\"" + ProgramFolder() + program + "\" " + arguments, InProgramFolder()).exitCode;
}

// A text no other run of the tests uses: marks one child's entries in a shared report.
inline std::string UniqueToken(const char* prefix)
{
    char token[96];
    snprintf(token, sizeof token, "%s-%lu-%lu", prefix, GetCurrentProcessId(), GetTickCount());
    return token;
}

inline size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

}  // namespace reportfiles
