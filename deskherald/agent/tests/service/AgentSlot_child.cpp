// Child program of the agent service tests: a client of the service's channel that ends
// while it holds the slot, as a pop-up ended from Task Manager during its report does.
#include "ChildMain.h"
#include "IpcReports.h"
#include "IpcSlotTaker.h"

namespace {

// take-slot: the service's channel; exit code 0 once the slot was taken.
int TakeSlot(int, char**)
{
    return TakeChannelSlot(IPC_AGENT_CHANNEL) ? 0 : 2;
}

const ChildScenario kScenarios[] = {
    {"take-slot", TakeSlot},
};

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios);
