// The transport's side of the wire, seen by a scripted gateway: what OPEN carries (the
// PC's identity texts too), that nothing else goes out before OPEN_REPLY accepts it, the
// user status sent again on each link, CONNECT answered with HANGUP, a MESSAGE longer than
// one receive buffer, a link that goes silent given up for a new one, a report for the
// gateway the link is not on sent there on a connection of its own; and the faults a
// peer can cause: an answer without a length, a message cut by the connection's end, a
// length of 2 GB, and an interval too large for the dead-link time.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <string>

#include "GatewayClient.h"
#include "Handles.h"
#include "RecordingOwner.h"
#include "ScriptedGateway.h"
#include "WireCodec.h"
#include "WirePeer.h"
#include "keydigest.h"

namespace {

const char kKey[] = "KEYTEXT-8421";

// The packed text of MESSAGE for a payload of exactly size bytes.
std::string PackedOfPayloadSize(size_t size, std::string* text)
{
    const std::string second = "45|Long one", third = "3";
    *text = std::string(size - 18 - 3 - second.size() - third.size(), 'L');
    return UUText(*text + '\0' + second + '\0' + third + '\0');
}

}  // namespace

TEST(ScriptedGateway, TheTransportSpeaksAsTheGatewayExpects)
{
    ScriptedGateway gateway;
    ASSERT_NE(0, gateway.Port());
    RecordingOwner owner;
    std::unique_ptr<CGatewayClient> client(new CGatewayClient(&owner));
    char scrambled[64];
    ScrambleText(SCRAMBLE_SEED_STORED_KEY, kKey, scrambled, 32);
    client->Connect(scrambled, "127.0.0.1", "Sales,Field", nullptr, gateway.Port(), 0);
    client->UserStatus("frank", "Sales,Field");
    client->MessageReceived(12, 0, "frank");

    std::unique_ptr<AgentLink> link = gateway.Accept(10000);
    ASSERT_TRUE(link && link->IsValid());
    std::string open = link->NextBody(5000);
    EXPECT_EQ("OPEN", Field(open, "CMD"));
    EXPECT_EQ(0u, open.find("CMD=OPEN\n")) << "CMD first";
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof computer;
    GetComputerNameA(computer, &size);
    EXPECT_EQ(computer, Field(open, "CLIENT_NAME"));
    EXPECT_EQ("256", Field(open, "APPTYPE"));
    EXPECT_EQ("Sales,Field", Field(open, "DEPT"));
    // The identity texts the gateway matches a receipt and an acknowledgement by.
    EXPECT_EQ("127.0.0.1", Field(open, "CLIENT_ADDR")) << "this end of the link";
    char host[256] = "";
    DWORD hostSize = sizeof host;
    ASSERT_TRUE(GetComputerNameExA(ComputerNameDnsHostname, host, &hostSize));
    EXPECT_EQ(host, Field(open, "HOSTNAME"));
    std::string mac = Field(open, "MACADDRESS");
    EXPECT_EQ(12u, mac.size()) << mac;
    EXPECT_EQ(std::string::npos, mac.find_first_not_of("0123456789ABCDEF")) << mac;
    char* digest = HashKeyText(kKey);
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest, Field(open, "GSK")) << "the digest of the unscrambled key";
    free(digest);
    EXPECT_EQ(std::string::npos, open.find(kKey)) << "the key itself never goes out";

    // Nothing else before the gateway accepts.
    EXPECT_EQ("", link->NextBody(1500));
    ASSERT_TRUE(link->Send("CMD=OPEN_REPLY\nSERVER_VERSION=1.0.1\nMAXPACKET=928\nCMPI=5\nRESULT=0\n"));
    std::string status = link->NextBody(5000);
    EXPECT_EQ("USERSTATUS", Field(status, "CMD"));
    EXPECT_EQ("frank", Field(status, "USER"));
    EXPECT_EQ("Sales,Field", Field(status, "DEPT"));
    EXPECT_EQ("256", Field(status, "APPTYPE"));
    std::string receipt = link->NextBody(5000);
    // A notification request ends with an empty line; the relay's HANGUP below does not.
    EXPECT_EQ("CMD=MESSAGERECEIVED\nID=12\nUF=0\nUN=frank\n\n", receipt);

    // A remote-control session is never taken.
    ASSERT_TRUE(link->Send("CMD=CONNECT\nCONNECTION_ID=7\nCONTROL_NAME=c\nCONTROL_ADDR=127.0.0.1\n"));
    EXPECT_EQ("CMD=HANGUP\nCONNECTION_ID=7\n", link->NextBody(5000));

    // A MESSAGE longer than 2048 bytes whose payload is exactly the agent's limit.
    std::string text;
    std::string packed = PackedOfPayloadSize(2048, &text);
    std::string message = "CMD=MESSAGE\nID=31\nMSG=" + packed + "\nSENDER=op\n";
    ASSERT_GT(message.size(), 2048u);
    ASSERT_TRUE(link->Send(message));
    HeardMessage heard = owner.WaitForMessage(text, 5000);
    EXPECT_EQ(31, heard.id);
    EXPECT_EQ("Long one", heard.caption);
    EXPECT_EQ(45, heard.timeout);
    EXPECT_EQ(3, heard.flags);
    EXPECT_EQ(CTL_GATEWAY_PRIMARY, heard.gateway);
    // A field value cannot add a line of its own to a request.
    client->MessageAcknowledged(31, ACK_BY_USER, "mallory\nUF=9");
    EXPECT_EQ("CMD=MESSAGEACK\nID=31\nUF=1\nUN=mallory.UF=9\n\n", link->NextBody(5000));

    // CMPI 5: heartbeats would come within 6 + 5 seconds; silence beyond that and a
    // margin ends the link, and the transport opens a new one with the user again.
    ULONGLONG silent = GetTickCount64();
    std::unique_ptr<AgentLink> second = gateway.Accept(30000);
    ASSERT_TRUE(second && second->IsValid()) << "a new link after the silence";
    EXPECT_GE(GetTickCount64() - silent, 11000u);
    EXPECT_EQ("OPEN", Field(second->NextBody(5000), "CMD"));
    ASSERT_TRUE(second->Send("CMD=OPEN_REPLY\nCMPI=60\nRESULT=0\n"));
    EXPECT_EQ("frank", Field(second->NextBody(5000), "USER"));
    EXPECT_TRUE(owner.WaitFor(
        [&] {
            for (const auto& status : owner.links)
                if (status.first == CTL_LINK_DEAD)
                    return true;
            return false;
        },
        1000));
    EXPECT_TRUE(owner.WaitForLinkUp(2, 5000));

    client.reset();
    EXPECT_EQ("", second->NextBody(2000)) << "the close ends the link";
}

// Every gateway numbers its notifications from 1: each report goes to the gateway that
// delivered the notification, the one the link is not on through OPEN, the report, CLOSE.
TEST(ScriptedGateway, AReportForTheOtherGatewayGoesThereOnAConnectionOfItsOwn)
{
    ScriptedGateway primary, secondary;
    ASSERT_NE(0, primary.Port());
    ASSERT_NE(0, secondary.Port());
    RecordingOwner owner;
    std::unique_ptr<CGatewayClient> client(new CGatewayClient(&owner));
    char scrambled[64];
    ScrambleText(SCRAMBLE_SEED_STORED_KEY, kKey, scrambled, 32);
    client->Connect(scrambled, "127.0.0.1", "Sales", "127.0.0.1", primary.Port(), secondary.Port());
    std::unique_ptr<AgentLink> link = primary.Accept(10000);
    ASSERT_TRUE(link && link->IsValid());
    EXPECT_EQ("OPEN", Field(link->NextBody(5000), "CMD"));
    ASSERT_TRUE(link->Send("CMD=OPEN_REPLY\nCMPI=60\nRESULT=0\n"));
    ASSERT_TRUE(owner.WaitForLinkUp(1, 5000));

    // The secondary's notification 1 was shown before the link came to the primary.
    client->MessageAcknowledged(1, ACK_BY_USER, "erin", CTL_GATEWAY_SECONDARY);
    client->MessageReceived(1, 0, "erin", CTL_GATEWAY_PRIMARY);
    EXPECT_EQ("CMD=MESSAGERECEIVED\nID=1\nUF=0\nUN=erin\n\n", link->NextBody(5000)) << "the primary's on its link";
    std::unique_ptr<AgentLink> own = secondary.Accept(10000);
    ASSERT_TRUE(own && own->IsValid()) << "the secondary's on a connection of its own";
    std::string open = own->NextBody(5000);
    EXPECT_EQ("OPEN", Field(open, "CMD"));
    EXPECT_EQ("127.0.0.1", Field(open, "CLIENT_ADDR")) << "the PC's identity, as on every link";
    EXPECT_EQ("", own->NextBody(1000)) << "nothing before OPEN_REPLY";
    ASSERT_TRUE(own->Send("CMD=OPEN_REPLY\nCMPI=60\nRESULT=0\n"));
    EXPECT_EQ("CMD=MESSAGEACK\nID=1\nUF=1\nUN=erin\n\n", own->NextBody(5000));
    EXPECT_EQ("CLOSE", Field(own->NextBody(5000), "CMD"));
    EXPECT_EQ("", own->NextBody(5000)) << "and the connection ends";
    EXPECT_EQ("", link->NextBody(500)) << "nothing of it on the primary's link";
    EXPECT_EQ(1u, owner.LinkUps()) << "the link stays where it is";
}

TEST(ScriptedGateway, ARefusedOpenIsReportedAndTriedAgainLater)
{
    ScriptedGateway gateway;
    RecordingOwner owner;
    CGatewayClient client(&owner);
    client.Connect("", "127.0.0.1", "", nullptr, gateway.Port(), 0);
    std::unique_ptr<AgentLink> link = gateway.Accept(10000);
    ASSERT_TRUE(link && link->IsValid());
    EXPECT_EQ("OPEN", Field(link->NextBody(5000), "CMD"));
    ASSERT_TRUE(link->Send("CMD=OPEN_REPLY\nRESULT=-1\nFAILED_REASON=1\n"));
    EXPECT_TRUE(owner.WaitFor([&] { return !owner.links.empty(); }, 5000));
    EXPECT_EQ(std::make_pair((int)CTL_LINK_REFUSED, 1), owner.links.front());
    std::unique_ptr<AgentLink> again = gateway.Accept(10000);
    ASSERT_TRUE(again && again->IsValid()) << "tried again after a pause";
}

namespace {

// A client linked to the scripted gateway; the first link accepted.
struct LinkedClient {
    ScriptedGateway gateway;
    RecordingOwner owner;
    std::unique_ptr<CGatewayClient> client;
    std::unique_ptr<AgentLink> link;

    // The client connected and its first OPEN read; whether it came.
    bool Connect()
    {
        client.reset(new CGatewayClient(&owner));
        client->Connect("", "127.0.0.1", "", nullptr, gateway.Port(), 0);
        link = gateway.Accept(10000);
        return link && link->IsValid() && Field(link->NextBody(5000), "CMD") == "OPEN";
    }
    bool Open(const char* reply = kAccept) { return Connect() && link->Send(reply) && owner.WaitForLinkUp(1, 5000); }
    // The next link: OPEN read and accepted; whether it came up.
    std::unique_ptr<AgentLink> Reopened(size_t upCount)
    {
        std::unique_ptr<AgentLink> next = gateway.Accept(20000);
        if (!next || !next->IsValid() || Field(next->NextBody(5000), "CMD") != "OPEN" || !next->Send(kAccept) ||
            !owner.WaitForLinkUp(upCount, 5000))
            return nullptr;
        return next;
    }
};

// Whether the owner heard that link status within the time.
bool HeardLinkStatus(RecordingOwner& owner, int wanted, DWORD timeoutMs)
{
    return owner.WaitFor(
        [&] {
            for (const auto& status : owner.links)
                if (status.first == wanted)
                    return true;
            return false;
        },
        timeoutMs);
}


}  // namespace

// A web page without a length answers the first OPEN (a mistyped address, a proxy's error
// page): the next connection starts with an empty stream and links within one round.
TEST(ScriptedGatewayFaults, AnAnswerWithoutALengthDoesNotSpoilTheNextLink)
{
    LinkedClient linked;
    ASSERT_TRUE(linked.Connect());
    ASSERT_TRUE(
        linked.link->Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html>not a gateway</html>", true));
    linked.link.reset();

    ULONGLONG start = GetTickCount64();
    std::unique_ptr<AgentLink> real = linked.Reopened(1);
    ASSERT_TRUE(real) << "attached on the next connection";
    EXPECT_LT(GetTickCount64() - start, 10000u) << "within one reconnect round";
    ASSERT_TRUE(real->Send(ShortMessage(5, "after the page")));
    EXPECT_EQ(5, linked.owner.WaitForMessage("after the page", 5000).id);
}

// A connection that ends in the middle of a message: the next link's OPEN_REPLY is read as
// its own, not as the rest of the old message.
TEST(ScriptedGatewayFaults, AMessageCutByTheEndOfItsConnectionIsDropped)
{
    LinkedClient linked;
    ASSERT_TRUE(linked.Open());
    // Cut early in a long body: the next link's OPEN_REPLY would be taken as its rest.
    std::string whole = Reply(ShortMessage(6, "cut in the middle " + std::string(600, 'c')));
    ASSERT_TRUE(linked.link->Send(whole.substr(0, whole.find("CMD=MESSAGE") + 5), true));
    Sleep(300);
    linked.link.reset();

    std::unique_ptr<AgentLink> next = linked.Reopened(2);
    ASSERT_TRUE(next) << "the new link's OPEN_REPLY was taken";
    ASSERT_TRUE(next->Send(ShortMessage(7, "whole")));
    EXPECT_EQ(7, linked.owner.WaitForMessage("whole", 5000).id);
    for (const HeardMessage& m : linked.owner.Messages())
        EXPECT_NE(6, m.id) << "nothing of the cut message";
}

// An impersonated gateway announces 2 GB: the transport takes no more than its frame cap,
// closes the link and opens a new one.
TEST(ScriptedGatewayFaults, AFrameLongerThanTheCapEndsTheLinkWithMemoryBounded)
{
    LinkedClient linked;
    ASSERT_TRUE(linked.Open());
    ASSERT_TRUE(linked.link->Send("HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\n", true));
    const std::string chunk(64 * 1024, 'A');
    size_t sent = 0;
    const size_t kOffered = 32 * 1024 * 1024;
    while (sent < kOffered && linked.link->Send(chunk, true))
        sent += chunk.size();
    EXPECT_LT(sent, (size_t)4 * 1024 * 1024) << "the transport stopped reading and closed";
    EXPECT_TRUE(HeardLinkStatus(linked.owner, CTL_LINK_LOST, 5000));
    EXPECT_TRUE(linked.Reopened(2)) << "and linked again";
}

// A CMPI whose dead-link time would overflow is clamped as the gateway clamps its own: the
// silent link stays up instead of counting as dead at once.
TEST(ScriptedGatewayFaults, AHugeIntervalIsClampedAndTheLinkStaysUp)
{
    LinkedClient linked;
    // 1717986919 * 5 wraps to 3 in 32 bits: a dead-link time of a few seconds.
    ASSERT_TRUE(linked.Open("CMD=OPEN_REPLY\nCMPI=99999999999\nRESULT=0\n"));
    ASSERT_TRUE(linked.link->Send("CMD=CONFIG_UPDATE\nCMPI=1717986919\n"));
    EXPECT_EQ(nullptr, linked.gateway.Accept(16000)) << "no new link while this one is silent";
    EXPECT_FALSE(HeardLinkStatus(linked.owner, CTL_LINK_DEAD, 0));
}
