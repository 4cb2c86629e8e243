// The transport's side of the wire, seen by a scripted gateway: what OPEN carries, that
// nothing else goes out before OPEN_REPLY accepts it, the user status sent again on each
// link, CONNECT answered with HANGUP, a MESSAGE longer than one receive buffer, and a
// link that goes silent given up for a new one.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <string>

#include "GatewayClient.h"
#include "Handles.h"
#include "RecordingOwner.h"
#include "WireCodec.h"
#include "WirePeer.h"
#include "keydigest.h"

namespace {

// One accepted connection of the scripted gateway: the agent's requests one at a time.
class AgentLink {
public:
    explicit AgentLink(SOCKET s) : m_socket(s) {}
    bool IsValid() const { return m_socket.IsValid(); }

    // The next request's body; empty when none came within the time.
    std::string NextBody(DWORD timeoutMs)
    {
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, (const char*)&timeoutMs, sizeof timeoutMs);
        for (;;) {
            WireFrame frame;
            if (m_stream.Next(frame) == WireStream::kMessage) {
                static const char kHead[] = "POST /gateway HTTP/1.1\r\nUser-Agent: Zorbix\r\nContent-length: ";
                EXPECT_EQ(0, strncmp(frame.head, kHead, sizeof kHead - 1)) << std::string(frame.head, frame.headLength);
                return std::string(frame.body, frame.length);
            }
            char buffer[4096];
            int count = recv(m_socket, buffer, sizeof buffer, 0);
            if (count <= 0)
                return "";
            m_stream.Feed(buffer, count);
        }
    }

    bool Send(const std::string& body) { return Send(Reply(body), true); }
    bool Send(const std::string& bytes, bool)
    {
        return send(m_socket, bytes.data(), (int)bytes.size(), 0) == (int)bytes.size();
    }

private:
    SocketHandle m_socket;
    WireStream m_stream;
};

class ScriptedGateway {
public:
    ScriptedGateway()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_listener.Reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        int length = sizeof address;
        if (bind(m_listener, (sockaddr*)&address, sizeof address) == 0 && listen(m_listener, 4) == 0 &&
            getsockname(m_listener, (sockaddr*)&address, &length) == 0)
            m_port = ntohs(address.sin_port);
    }

    int Port() const { return m_port; }

    std::unique_ptr<AgentLink> Accept(DWORD timeoutMs)
    {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_listener.Get(), &readable);
        timeval wait = {(long)(timeoutMs / 1000), (long)(timeoutMs % 1000) * 1000};
        if (select(0, &readable, NULL, NULL, &wait) != 1)
            return nullptr;
        return std::unique_ptr<AgentLink>(new AgentLink(accept(m_listener, NULL, NULL)));
    }

private:
    SocketHandle m_listener;
    int m_port = 0;
};

const char kKey[] = "KEYTEXT-8421";

std::string Field(const std::string& body, const char* name)
{
    const char* value;
    size_t length;
    return FindWireField(body.data(), body.size(), name, &value, &length) ? std::string(value, length) : "<none>";
}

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
