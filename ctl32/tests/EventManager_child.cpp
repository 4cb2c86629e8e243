// Child program of EventManager_test: runs the misuse named by its argument, which must end
// the process through the assertion report (exit code 3). "reached" is printed just before
// the failing call.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "EventManager.h"
#include "EventQueue.h"
#include "zorbassert.h"

namespace {

const DWORD EV_ONE = 0x00000101;
const DWORD EV_MANY = EV_BROADCAST | 0x00000102;
const DWORD EV_POSTABLE = EV_CANPOST | 0x00000103;

int Handler(DWORD, ZorbEventData*, void*) {
    return 0;
}

void Reached() {
    printf("reached\n");
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    SetAssertBoxTimeout(1);  // nobody is there to close the report box
    const char* step = argv[1];
    EventManager em;
    EventQueue queue(EVQ_FIFO, EVQ_NEVER_WAKE);
    int user = 0;
    if (strcmp(step, "register-twice") == 0) {
        em.Register(EV_ONE, Handler, 0, nullptr, &user);
        Reached();
        em.Register(EV_ONE, Handler, 0, nullptr, &user);
    } else if (strcmp(step, "canpost-attribute-on-plain-id") == 0) {
        Reached();
        em.Register(EV_ONE, Handler, EV_CANPOST, &queue, &user);
    } else if (strcmp(step, "canpost-without-queue") == 0) {
        Reached();
        em.Register(EV_POSTABLE, Handler, EV_CANPOST, nullptr, &user);
    } else if (strcmp(step, "autoref-in-register") == 0) {
        Reached();
        em.Register(EV_ONE | EV_INTERNAL_AUTOREF, Handler, 0, nullptr, &user);
    } else if (strcmp(step, "unregister-unknown") == 0) {
        em.Register(EV_ONE, Handler, 0, nullptr, &user);
        Reached();
        int result = em.Unregister(EV_ONE, Handler, 0, nullptr);
        printf("returned %d\n", result);
    } else if (strcmp(step, "handler-without-callback") == 0) {
        em.Register(EV_ONE, nullptr, 0, nullptr, &user);
        Reached();
        em.Send(EV_ONE, nullptr);
    } else if (strcmp(step, "too-many-direct-calls") == 0) {
        std::vector<int> users(1281);
        for (int& u : users) em.Register(EV_MANY, Handler, 0, nullptr, &u);
        Reached();
        em.Send(EV_MANY, nullptr);
    } else if (strcmp(step, "1280-direct-calls") == 0) {
        // The limit itself is allowed: this one must return normally.
        std::vector<int> users(1280);
        for (int& u : users) em.Register(EV_MANY, Handler, 0, nullptr, &u);
        int count = 0;
        em.Send(EV_MANY, nullptr, &count);
        printf("count %d\n", count);
        for (int& u : users) em.Unregister(EV_MANY, Handler, 0, &u);
    } else {
        return 1;
    }
    return 0;
}
