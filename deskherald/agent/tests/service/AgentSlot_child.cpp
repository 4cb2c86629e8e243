// Child program of the agent service tests: a client of the service's channel that ends
// while it holds the slot, as a pop-up ended from Task Manager during its report does, or
// that stops holding it; and a process that runs and is no client of the channel.
#include <stdio.h>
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

// hold-slot: takes the service's channel's slot as a client does, prints "held" and stops
// (its thread suspended) until it is ended.
int HoldSlot(int, char**)
{
    IpcSlotTaker taker;
    if (!taker.Open(IPC_AGENT_CHANNEL) || !taker.Take())
        return 2;
    printf("held\n");
    fflush(stdout);
    SuspendThread(GetCurrentThread());
    return 0;
}

// idle: prints "idle" and waits until it is ended.
int Idle(int, char**)
{
    printf("idle\n");
    fflush(stdout);
    Sleep(INFINITE);
    return 0;
}

const ChildScenario kScenarios[] = {
    {"take-slot", TakeSlot},
    {"hold-slot", HoldSlot},
    {"idle", Idle},
};

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios);
