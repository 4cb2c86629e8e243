// bulletindesk.exe: the operator's console.
#include <windows.h>

#include "ConsoleApp.h"

// Runs the console application and returns its result as the process's exit code.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand)
{
    CConsoleApp app;
    return app.Main(instance, commandLine, showCommand);
}
