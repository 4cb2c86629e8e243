// Child of the dump-request tests: dumpreq_child wait <ready event> <quit event>
// Sets the ready event, then waits for the quit event (at most a minute). Its crash handler
// runs from start-up like every program's; exit code 4 when it did not.
#include "ChildMain.h"
#include "Handles.h"
#include "zorbassert.h"
#include "zorbcallstack.h"

namespace {

int Wait(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    if (GetAssertPreHook() != RequestMiniDump)
        return 4;
    KernelHandle ready(OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[0]));
    KernelHandle quit(OpenEventA(SYNCHRONIZE, FALSE, argv[1]));
    if (!ready.IsValid() || !quit.IsValid())
        return 5;
    SetEvent(ready);
    return WaitForSingleObject(quit, 60000) == WAIT_OBJECT_0 ? 0 : 6;
}

const ChildScenario kScenarios[] = {
    {"wait", Wait},
};

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios);
