// The agent program (see AgentServiceModule.h). The test build (DESKHERALD_TEST_BUILD)
// also appends its event reports and the pop-up's sounds to agent-events.txt in the
// program's folder (AgentTestHooks.h): under Wine neither leaves anything else to read.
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
    RecordAgentEventsBeside(module.GetProgramFolder());
#endif
    int exitCode = module.WinMain(commandLine.c_str());
    module.Term();
    return exitCode;
}
