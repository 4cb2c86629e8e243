// Child program of the agent service tests: a client of the service's channel that ends
// while it holds the slot, as a pop-up ended from Task Manager during its report does.
#include <stdlib.h>

#include "ChildMain.h"
#include "IpcReports.h"
#include "IpcSlotTaker.h"

namespace {

// take-slot [<stage>]: the service's channel, the request left at the stage (an
// IpcSlotStage, 0 when not given); exit code 0 once the slot was taken.
int TakeSlot(int argc, char** argv)
{
    IpcSlotStage stage = argc > 0 ? static_cast<IpcSlotStage>(atoi(argv[0])) : IPC_SLOT_CLAIMED;
    return TakeChannelSlot(IPC_AGENT_CHANNEL, stage) ? 0 : 2;
}

const ChildScenario kScenarios[] = {
    {"take-slot", TakeSlot},
};

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios);
