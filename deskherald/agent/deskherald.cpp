// The agent program (see AgentServiceModule.h). The test build (DESKHERALD_TEST_BUILD)
// adds what the tests of the running service need: its event reports appended to
// agent-events.txt in the program's folder, and a crash on request, when the event
// "Global\deskherald.crash.<process id>" is set.
#include <windows.h>

#include <stdio.h>

#include <string>

#include "AgentServiceModule.h"

#ifdef DESKHERALD_TEST_BUILD
#include "AgentTestHooks.h"
#endif

int main(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine += std::string(i > 1 ? " " : "") + argv[i];

    CAgentServiceModule& module = AgentModule();
    module.Init(GetModuleHandleA(NULL));
#ifdef DESKHERALD_TEST_BUILD
    InstallAgentTestHooks(module);
#endif
    int exitCode = module.WinMain(commandLine.c_str());
    module.Term();
    return exitCode;
}
