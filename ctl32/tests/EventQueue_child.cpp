// Child program of EventQueue_test: runs the misuse named by its argument, which must end
// the process through the assertion report (exit code 3). "reached" is printed just before
// the failing call.
#include "ChildMain.h"
#include "EventQueue.h"
#include "zorbassert.h"

namespace {

int DestroyWithItem(int, char**)
{
    EventQueue* q = new EventQueue(EVQ_FIFO, EVQ_NEVER_WAKE);
    static int item;
    q->Push(&item);
    ChildReached();
    delete q;
    return 0;
}

const ChildScenario kScenarios[] = {
    {"destroy-with-item", DestroyWithItem},
};

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios, CloseReportBoxesByThemselves);
