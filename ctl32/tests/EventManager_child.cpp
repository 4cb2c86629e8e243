// Child program of EventManager_test: runs the misuse named by its argument, which must end
// the process through the assertion report (exit code 3). "reached" is printed just before
// the failing call.
#include <stdio.h>

#include <vector>

#include "ChildMain.h"
#include "EventManager.h"
#include "EventQueue.h"
#include "zorbassert.h"

namespace {

const DWORD EV_ONE = 0x00000101;
// EV_BROADCAST lets one dispatch reach several handlers, which the two scenarios with 1280 and
// 1281 registrations depend on.
const DWORD EV_MANY = EV_BROADCAST | 0x00000102;
const DWORD EV_POSTABLE = EV_CANPOST | 0x00000103;

int Handler(DWORD, ZorbEventData*, void*)
{
    return 0;
}

int g_user;

int RegisterTwice(int, char**)
{
    EventManager em;
    em.Register(EV_ONE, Handler, 0, nullptr, &g_user);
    // The marker stands between the two identical calls, so a report after it belongs to the
    // repeated registration.
    ChildReached();
    em.Register(EV_ONE, Handler, 0, nullptr, &g_user);
    return 0;
}

int CanpostAttributeOnPlainId(int, char**)
{
    EventManager em;
    EventQueue queue(EVQ_FIFO, EVQ_NEVER_WAKE);
    ChildReached();
    // The attribute has EV_CANPOST but the id lacks that bit. The queue is real, so a missing
    // queue cannot be the cause of the report.
    em.Register(EV_ONE, Handler, EV_CANPOST, &queue, &g_user);
    return 0;
}

int CanpostWithoutQueue(int, char**)
{
    EventManager em;
    ChildReached();
    em.Register(EV_POSTABLE, Handler, EV_CANPOST, nullptr, &g_user);
    return 0;
}

int AutorefInRegister(int, char**)
{
    EventManager em;
    ChildReached();
    em.Register(EV_ONE | EV_INTERNAL_AUTOREF, Handler, 0, nullptr, &g_user);
    return 0;
}

int UnregisterUnknown(int, char**)
{
    EventManager em;
    em.Register(EV_ONE, Handler, 0, nullptr, &g_user);
    ChildReached();
    // Only the user data differs from the registration, nullptr against &g_user, and that is
    // enough for the handler not to be found.
    int result = em.Unregister(EV_ONE, Handler, 0, nullptr);
    // The parent test rejects output containing "returned", so a call that comes back is noticed.
    printf("returned %d\n", result);
    return 0;
}

int HandlerWithoutCallback(int, char**)
{
    EventManager em;
    // Registering a null procedure is expected to pass; the report is due only when Send comes to
    // call it.
    em.Register(EV_ONE, nullptr, 0, nullptr, &g_user);
    ChildReached();
    em.Send(EV_ONE, nullptr);
    return 0;
}

int TooManyDirectCalls(int, char**)
{
    EventManager em;
    // One above the limit of 1280. Each element's address serves as distinct user data, so no
    // registration repeats another.
    std::vector<int> users(1281);
    for (int& u : users)
        em.Register(EV_MANY, Handler, 0, nullptr, &u);
    ChildReached();
    em.Send(EV_MANY, nullptr);
    return 0;
}

// The limit itself is allowed: this one must return normally.
int DirectCalls1280(int, char**)
{
    EventManager em;
    std::vector<int> users(1280);
    for (int& u : users)
        em.Register(EV_MANY, Handler, 0, nullptr, &u);
    int count = 0;
    em.Send(EV_MANY, nullptr, &count);
    // The parent looks for the text "count 1280", so the wording must stay in step with it.
    printf("count %d\n", count);
    for (int& u : users)
        em.Unregister(EV_MANY, Handler, 0, &u);
    return 0;
}

// clang-format off
const ChildScenario kScenarios[] = {
    {"register-twice", RegisterTwice},
    {"canpost-attribute-on-plain-id", CanpostAttributeOnPlainId},
    {"canpost-without-queue", CanpostWithoutQueue},
    {"autoref-in-register", AutorefInRegister},
    {"unregister-unknown", UnregisterUnknown},
    {"handler-without-callback", HandlerWithoutCallback},
    {"too-many-direct-calls", TooManyDirectCalls},
    {"1280-direct-calls", DirectCalls1280},
};
// clang-format on

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios, CloseReportBoxesByThemselves);
