// The one way the tests start a program and wait for it: its exit code, and what it wrote
// to its standard output and error when asked.
//
// Output is read while waiting for the child to end, never up to the pipe's end: a process
// the child starts (Wine's desktop or services process, for a report box) may inherit the
// pipe and keep it open long after the child ended, and a read to the end would hang.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "Handles.h"

enum class ChildOutput {
    None,             // the child writes where this process writes
    Stdout,           // standard output captured, errors where this process writes them
    StdoutAndStderr,  // both captured, in the order written
};

struct ChildOptions {
    std::string folder;  // the child's current folder; empty: this process's
    ChildOutput output = ChildOutput::StdoutAndStderr;
    DWORD creationFlags = 0;  // CREATE_NO_WINDOW for programs that would open a console
};

class ChildProcess {
public:
    ChildProcess() {}
    ~ChildProcess()
    {
        if (IsRunning())
            TerminateProcess(m_process, 99);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the command line (program and arguments, quoted as needed).
    bool Start(const std::string& commandLine, const ChildOptions& options = ChildOptions())
    {
        Close();
        KernelHandle writeEnd;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        bool capture = options.output != ChildOutput::None;
        if (capture) {
            SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
            HANDLE readEnd = NULL;
            if (!CreatePipe(&readEnd, writeEnd.Receive(), &inherit, 0))
                return false;
            m_output.Reset(readEnd);
            SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
            startup.hStdOutput = writeEnd;
            startup.hStdError =
                options.output == ChildOutput::StdoutAndStderr ? writeEnd.Get() : GetStdHandle(STD_ERROR_HANDLE);
        }
        std::string command = commandLine;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(NULL, &command[0], NULL, NULL, capture, options.creationFlags, NULL,
                            options.folder.empty() ? NULL : options.folder.c_str(), &startup, &process)) {
            // Said here, since a caller sees only that the program did not start.
            DWORD error = GetLastError();
            fprintf(stderr, "ChildProcess: %s did not start (error %lu)\n", commandLine.c_str(), error);
            SetLastError(error);
            return false;
        }
        m_process.Reset(process.hProcess);
        CloseHandle(process.hThread);
        m_id = process.dwProcessId;
        return true;
    }

    bool IsStarted() const { return m_process.IsValid(); }
    bool IsRunning() const { return IsStarted() && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }
    HANDLE Handle() const { return m_process; }
    DWORD Id() const { return m_id; }

    // Waits at most the time for the child to end, reading its output meanwhile.
    bool WaitForEnd(DWORD timeoutMs)
    {
        if (!IsStarted())
            return false;
        ULONGLONG deadline = GetTickCount64() + timeoutMs;
        for (;;) {
            bool ended = WaitForSingleObject(m_process, 20) == WAIT_OBJECT_0;
            ReadAvailable();
            if (ended)
                return true;
            if (timeoutMs != INFINITE && GetTickCount64() >= deadline)
                return false;
        }
    }

    // The exit code once ended, STILL_ACTIVE while running, (DWORD)-1 when never started.
    DWORD ExitCode() const
    {
        DWORD code = (DWORD)-1;
        if (IsStarted())
            GetExitCodeProcess(m_process, &code);
        return code;
    }

    // Waits for the end; a child that does not end in time is ended and STILL_ACTIVE returned.
    DWORD Finish(DWORD timeoutMs = 120000)
    {
        if (!IsStarted())
            return (DWORD)-1;
        if (WaitForEnd(timeoutMs))
            return ExitCode();
        Terminate();
        return STILL_ACTIVE;
    }

    // Forgets the child (ending it when it still runs), so that the holder can start another.
    void Close()
    {
        Terminate();
        m_process.Close();
        m_output.Close();
        m_id = 0;
        m_text.clear();
    }

    void Terminate()
    {
        if (!IsRunning())
            return;
        TerminateProcess(m_process, 99);
        WaitForSingleObject(m_process, 10000);
    }

    // What the child wrote to the captured streams up to now.
    const std::string& Output() const { return m_text; }

private:
    void ReadAvailable()
    {
        DWORD available = 0, count = 0;
        char buffer[4096];
        while (m_output.IsValid() && PeekNamedPipe(m_output, NULL, 0, NULL, &available, NULL) && available &&
               ReadFile(m_output, buffer, available < sizeof buffer ? available : sizeof buffer, &count, NULL) && count)
            m_text.append(buffer, count);
    }

    KernelHandle m_process;
    KernelHandle m_output;
    DWORD m_id = 0;
    std::string m_text;
};

struct ProgramRun {
    DWORD exitCode = (DWORD)-1;  // -1 when it did not start, STILL_ACTIVE when it was ended
    std::string output;
};

// Runs the command line to its end (at most the time given); its exit code and output.
inline ProgramRun RunProgram(const std::string& commandLine, const ChildOptions& options = ChildOptions(),
                             DWORD timeoutMs = 120000)
{
    ProgramRun run;
    ChildProcess child;
    if (!child.Start(commandLine, options))
        return run;
    run.exitCode = child.Finish(timeoutMs);
    run.output = child.Output();
    return run;
}
