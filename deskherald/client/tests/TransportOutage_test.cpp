// A long outage of the primary while the link serves on the secondary: every receipt and
// acknowledgement of the primary's notifications waits for it, however many there are,
// and reaches it once, the exact repeats of a report dropped; nothing of it goes to the
// secondary, and the transport's memory stays within what its cap allows.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <map>
#include <memory>
#include <string>

#include "GatewayClient.h"
#include "RecordingOwner.h"
#include "ScriptedGateway.h"

namespace {

const int kNotifications = 2500;
// Far above what 5,000 short reports take, far below what an unbounded copy of them each
// time one is queued would.
const SIZE_T kMemoryGrowthBytes = 24 * 1024 * 1024;

SIZE_T PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(), (PROCESS_MEMORY_COUNTERS*)&counters, sizeof counters);
    return counters.PrivateUsage;
}

// The reports of one connection, by verb and id, up to its CLOSE or its end.
struct ReportTally {
    std::map<int, int> received, acknowledged;
    size_t others = 0;

    void Read(AgentLink& link, DWORD quietMs)
    {
        for (std::string body; !(body = link.NextBody(quietMs)).empty();) {
            std::string verb = Field(body, "CMD");
            int id = atoi(Field(body, "ID").c_str());
            if (verb == "MESSAGERECEIVED")
                ++received[id];
            else if (verb == "MESSAGEACK")
                ++acknowledged[id];
            else if (verb == "CLOSE")
                return;
            else
                ++others;
        }
    }
};

TEST(TransportOutage, EveryReportOfThePrimarysNotificationsReachesItOnceWhenItIsBack)
{
    std::unique_ptr<ScriptedGateway> primary(new ScriptedGateway);
    ScriptedGateway secondary;
    int primaryPort = primary->Port();
    ASSERT_NE(0, primaryPort);
    ASSERT_NE(0, secondary.Port());
    RecordingOwner owner;
    std::unique_ptr<CGatewayClient> client(new CGatewayClient(&owner));
    client->Connect("", "127.0.0.1", "Sales", "127.0.0.1", primaryPort, secondary.Port());
    std::unique_ptr<AgentLink> link = primary->Accept(10000);
    ASSERT_TRUE(link && link->IsValid());
    ASSERT_EQ("OPEN", Field(link->NextBody(5000), "CMD"));
    ASSERT_TRUE(link->Send(kAccept));
    ASSERT_TRUE(owner.WaitForLinkUp(1, 5000));

    std::string burst;
    for (int id = 1; id <= kNotifications; ++id)
        burst += Reply(ShortMessage(id, "notice " + std::to_string(id)));
    ASSERT_TRUE(link->Send(burst, true));
    ASSERT_TRUE(owner.WaitFor([&] { return owner.messages.size() >= (size_t)kNotifications; }, 60000))
        << owner.Messages().size() << " notifications heard";

    // The primary goes away, listener and link; the link moves to the secondary.
    link.reset();
    primary.reset();
    std::unique_ptr<AgentLink> onSecondary = secondary.Accept(30000);
    ASSERT_TRUE(onSecondary && onSecondary->IsValid()) << "the link moved to the secondary";
    ASSERT_EQ("OPEN", Field(onSecondary->NextBody(5000), "CMD"));
    ASSERT_TRUE(onSecondary->Send(kAccept));
    ASSERT_TRUE(owner.WaitForLinkUp(2, 5000));

    SIZE_T before = PrivateBytes();
    for (int id = 1; id <= kNotifications; ++id) {
        client->MessageReceived(id, 0, "erin", CTL_GATEWAY_PRIMARY);
        client->MessageAcknowledged(id, ACK_BY_USER, "erin", CTL_GATEWAY_PRIMARY);
    }
    // Reports handed over twice, as a pop-up that tried again may: the gateway would count
    // each twice.
    for (int id = 1; id <= kNotifications; id += 50) {
        client->MessageReceived(id, 0, "erin", CTL_GATEWAY_PRIMARY);
        client->MessageAcknowledged(id, ACK_BY_USER, "erin", CTL_GATEWAY_PRIMARY);
    }
    SIZE_T after = PrivateBytes();
    EXPECT_LT(after > before ? after - before : 0, kMemoryGrowthBytes) << "bytes taken by the owed reports";

    // The primary is back on its port: the courier brings it everything it is owed.
    ScriptedGateway back(primaryPort);
    ASSERT_EQ(primaryPort, back.Port()) << "the primary's port taken again";
    std::unique_ptr<AgentLink> courier = back.Accept(40000);
    ASSERT_TRUE(courier && courier->IsValid()) << "the owed reports came";
    ASSERT_EQ("OPEN", Field(courier->NextBody(5000), "CMD"));
    ASSERT_TRUE(courier->Send(kAccept));
    ReportTally atPrimary;
    atPrimary.Read(*courier, 5000);
    std::string wrong;
    int right = 0;
    for (int id = 1; id <= kNotifications; ++id) {
        int received = atPrimary.received[id], acknowledged = atPrimary.acknowledged[id];
        if (received == 1 && acknowledged == 1)
            ++right;
        else if (wrong.size() < 400)
            wrong += " " + std::to_string(id) + ":" + std::to_string(received) + "/" + std::to_string(acknowledged);
    }
    EXPECT_EQ(kNotifications, right) << "RC/AC of each at the primary, not 1/1:" << wrong;
    EXPECT_EQ((size_t)kNotifications, atPrimary.received.size());
    EXPECT_EQ((size_t)kNotifications, atPrimary.acknowledged.size());

    // The secondary's link closes for the primary's; nothing of the primary's came to it.
    ReportTally atSecondary;
    atSecondary.Read(*onSecondary, 5000);
    EXPECT_TRUE(atSecondary.received.empty() && atSecondary.acknowledged.empty())
        << atSecondary.received.size() << " receipts and " << atSecondary.acknowledged.size()
        << " acknowledgements at the secondary";
}

}  // namespace
