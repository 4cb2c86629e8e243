// Child program of IpcChannel_test: the other process of the channel, as a client that
// sends reports or as a server that runs until it is ended.
#include <stdio.h>
#include <stdlib.h>

#include "ChildMain.h"
#include "IpcChannel.h"
#include "IpcReports.h"
#include "IpcSlotTaker.h"
#include "IpcTestServer.h"

namespace {

bool WaitConnected(CIpcClient& client)
{
    for (int i = 0; i < 100; ++i)
        if (client.IsConnected(100) && client.Channel().HasBlock())
            return true;
    return false;
}

// send-reports <name> <first id> <count> <user>: a receipt and an acknowledgement for each
// id; exit code 0 when every result was the server's answer to that very report.
int SendReports(int argc, char** argv)
{
    if (argc < 4)
        return 1;
    CIpcClient client(argv[0]);
    if (!WaitConnected(client))
        return 4;
    int first = atoi(argv[1]), count = atoi(argv[2]);
    int failures = 0;
    for (int id = first; id < first + count; ++id) {
        LRESULT received = SendReport(client, CDS_MESSAGE_RECEIVED, id, 0, argv[3]);
        LRESULT acknowledged = SendReport(client, CDS_MESSAGE_ACKNOWLEDGED, id, ACK_BY_USER, argv[3]);
        if (received != id * 10 || acknowledged != id * 10 + ACK_BY_USER) {
            printf("id %d: %ld %ld (%s)\n", id, static_cast<long>(received), static_cast<long>(acknowledged),
                   client.Channel().LastErrorText());
            ++failures;
        }
    }
    return failures ? 2 : 0;
}

// slow-then-fast <name>: a report the server answers too late, then one it answers at once.
int SlowThenFast(int argc, char** argv)
{
    if (argc < 1)
        return 1;
    CIpcClient client(argv[0]);
    if (!WaitConnected(client))
        return 4;
    LRESULT slow = SendReport(client, CDS_MESSAGE_RECEIVED, 1, IPC_TEST_SLOW_VALUE, "slow-user");
    printf("slow %ld %s\n", static_cast<long>(slow), client.Channel().LastErrorText());
    // The slot stays taken until the server has delivered the slow report; a try that
    // finds it taken writes nothing, so trying again is safe.
    LRESULT fast = 0;
    for (int attempt = 0; attempt < 10 && fast == 0; ++attempt)
        fast = SendReport(client, CDS_MESSAGE_RECEIVED, 2, 0, "fast-user");
    printf("fast %ld\n", static_cast<long>(fast));
    fflush(stdout);
    return 0;
}

// serve <name>: a server until the process is ended (at most a minute).
int Serve(int argc, char** argv)
{
    if (argc < 1)
        return 1;
    IpcTestServer server;
    if (!server.Start(argv[0])) {
        printf("no server: %s\n", server.Error().c_str());
        return 2;
    }
    printf("serving %ld\n", static_cast<long>(server.ReuseCount()));
    fflush(stdout);
    Sleep(60000);
    return 0;
}

// take-slot <name> [<stage>]: takes the slot, leaves the request at the stage (an
// IpcSlotStage, 0 when not given) and ends holding it.
int TakeSlot(int argc, char** argv)
{
    if (argc < 1)
        return 1;
    IpcSlotStage stage = argc > 1 ? static_cast<IpcSlotStage>(atoi(argv[1])) : IPC_SLOT_CLAIMED;
    return TakeChannelSlot(argv[0], stage) ? 0 : 2;
}

struct LateReport {
    CIpcClient* client;
    int32_t id;
    int32_t value;
};

DWORD WINAPI SendLateReport(void* p)
{
    const LateReport* report = static_cast<const LateReport*>(p);
    SendReport(*report->client, CDS_MESSAGE_RECEIVED, report->id, report->value, "gone-user");
    return 0;
}

// slow-then-exit <name> [<id> <value>]: a report the server answers late (id 3 with
// IPC_TEST_SLOW_VALUE when not given), and the process ends while it waits for the answer.
int SlowThenExit(int argc, char** argv)
{
    if (argc < 1)
        return 1;
    CIpcClient client(argv[0]);
    if (!WaitConnected(client))
        return 4;
    LateReport report = {&client, argc > 2 ? atoi(argv[1]) : 3, argc > 2 ? atoi(argv[2]) : IPC_TEST_SLOW_VALUE};
    CloseHandle(CreateThread(NULL, 0, SendLateReport, &report, 0, NULL));
    Sleep(500);
    ExitProcess(0);
    return 0;
}

const ChildScenario kScenarios[] = {
    {"send-reports", SendReports},
    {"slow-then-fast", SlowThenFast},
    {"take-slot", TakeSlot},
    {"slow-then-exit", SlowThenExit},
    {"serve", Serve},
};

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios);
