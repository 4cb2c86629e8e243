// Application: the program object of a windowed program. WinMain makes one and calls
// Main; InitInstance does the program's start-up (and usually runs its main dialog
// modally, returning false so that the program ends with it); when it returns true the
// thread's message loop runs until WM_QUIT, for a modeless main window. ExitInstance
// gives the exit code.
#pragma once

#include <windows.h>

namespace ui {

class Application {
public:
    Application();
    virtual ~Application();

    int Main(HINSTANCE instance, const char* commandLine, int showCommand);

    // The one application of the process, null outside Main.
    static Application* Current();
    HINSTANCE Instance() const { return m_instance; }
    const char* CommandLine() const { return m_commandLine; }
    int ShowCommand() const { return m_showCommand; }

protected:
    // False ends the program at once (after ExitInstance).
    virtual bool InitInstance() = 0;
    // The exit code; the default is the one set, or WM_QUIT's code after the message loop.
    virtual int ExitInstance() { return m_exitCode; }
    void SetExitCode(int code) { m_exitCode = code; }
    int ExitCode() const { return m_exitCode; }

private:
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    HINSTANCE m_instance;
    const char* m_commandLine;
    int m_showCommand;
    int m_exitCode;
};

}  // namespace ui
