// Child of the dump-request tests: dumpreq_child <ready event> <quit event>
// Sets the ready event, then waits for the quit event (at most a minute). Its crash handler
// runs from start-up like every program's; exit code 4 when it did not.
#include "zorbassert.h"
#include "zorbcallstack.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    if (GetAssertPreHook() != RequestMiniDump) return 4;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
    HANDLE quit = OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
    if (!ready || !quit) return 5;
    SetEvent(ready);
    return WaitForSingleObject(quit, 60000) == WAIT_OBJECT_0 ? 0 : 6;
}
