// Runs a child program of the tests that may end through the assertion report: a copy of
// it in a temporary folder of its own, so that the reports of runs in parallel never mix.
// The report lands beside the program or in its Support\ folder.
#pragma once

#include <string>

#include "ChildProcess.h"
#include "TempFolder.h"
#include "TestFiles.h"

struct ChildRun {
    DWORD exitCode = (DWORD)-1;
    std::string output;  // stdout and stderr
    std::string report;  // the assertion reports (.err) it wrote
    std::string text;    // output, then report
};

// name is the program's name without ".exe" (beside the tests); step its argument. The
// child is ended after timeoutMs, well within the test's own time-out, so that a child that
// hangs fails its test with what it printed (exit code STILL_ACTIVE).
inline ChildRun RunChild(const char* name, const std::string& step, DWORD timeoutMs = 60000)
{
    ChildRun run;
    TempFolder folder(name);
    CreateDirectoryA(folder.File("Support").c_str(), NULL);
    std::string exe = folder.File(std::string(name) + ".exe");
    if (!CopyFileA((ProgramFolder() + name + ".exe").c_str(), exe.c_str(), FALSE))
        return run;
    ChildOptions options;
    options.folder = folder.Path();
    ProgramRun program = RunProgram("\"" + exe + "\" " + step, options, timeoutMs);
    run.exitCode = program.exitCode;
    run.output = program.output;
    run.report = ReadMatching(folder.File("Support\\"), "*.err") + ReadMatching(folder.Path(), "*.err");
    run.text = run.output + run.report;
    return run;
}
