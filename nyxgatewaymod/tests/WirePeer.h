// Scripted peers of the gateway: a socket that sends POST requests (with the agent text the
// gateway demands) or raw NC_DATA blocks and reads the gateway's messages one at a time,
// and the relay fixture that attaches clients and controls with the test's keys.
#pragma once

#include "GatehubFixture.h"

#include <ostream>
#include <memory>
#include <utility>

#include "uuencode.h"
#include "yenc.h"

// How long a peer waits for a message the gateway owes it.
const DWORD kReplyWaitMs = 5000;

// One message of the gateway: a reply (header and NAME=value body) or a raw NC_DATA block.
struct WireMessage {
    std::string raw;    // the whole message as received
    std::string head;   // the header lines and the empty line
    std::string body;
    std::string error;  // why there is no message: time-out or connection closed
    std::vector<std::pair<std::string, std::string>> fields;

    bool ok() const { return error.empty(); }
    bool IsDataBlock() const { return raw.compare(0, 7, "NC_DATA") == 0; }
    std::string Cmd() const { return IsDataBlock() ? "NC_DATA" : Field("CMD"); }
    bool Has(const std::string& name) const
    {
        for (const auto& field : fields)
            if (field.first == name)
                return true;
        return false;
    }
    // The last value of a field, empty when absent.
    std::string Field(const std::string& name) const
    {
        std::string value;
        for (const auto& field : fields)
            if (field.first == name)
                value = field.second;
        return value;
    }
    unsigned long Number(const std::string& name) const { return strtoul(Field(name).c_str(), NULL, 10); }
};

inline void PrintTo(const WireMessage& message, std::ostream* out)
{
    if (!message.ok())
        *out << "(no message: " << message.error << ")";
    else
        *out << testing::PrintToString(message.raw);
}

// "NAME=value" lines ended by LF.
inline std::string Body(std::initializer_list<std::string> lines)
{
    std::string body;
    for (const std::string& line : lines)
        body += line + "\n";
    return body;
}

// The raw session data block of a protocol 1.1 peer.
inline std::string DataBlock(unsigned id, unsigned seq, unsigned crc, int length, const std::string& data)
{
    std::string body = "CID=" + std::to_string(id) + "\nSEQ=" + std::to_string(seq) + "\nCRC=" +
                       std::to_string(crc) + "\nLEN=" + std::to_string(length) + "\nDATA=" + data + "\n";
    return "NC_DATA\r\nContent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The POST body of session data from a protocol 1.0 peer.
inline std::string DataPostBody(unsigned id, unsigned seq, unsigned crc, int length, const std::string& data)
{
    return "CMD=NC_DATA\nCONNECTION_ID=" + std::to_string(id) + "\nNC_SEQNO=" + std::to_string(seq) +
           "\nNC_CRC=" + std::to_string(crc) + "\nNC_LEN=" + std::to_string(length) + "\nNC_DATA=" + data + "\n";
}

// Session data exactly as the gateway sends it to a 1.1 peer (raw) and to a 1.0 peer.
inline std::string ExpectedDataBlock(unsigned id, unsigned seq, unsigned crc, int length, const std::string& data)
{
    std::string body = "CID=" + std::to_string(id) + "\nSEQ=" + std::to_string(seq) + "\nCRC=" +
                       std::to_string(crc) + "\nLEN=" + std::to_string(length) + "\nDATA=" + data + "\n";
    char lengthText[16];
    snprintf(lengthText, sizeof lengthText, "%5d", (int)body.size());
    return std::string("NC_DATA\nContent-Length: ") + lengthText + "\n\n" + body;
}

inline std::string ExpectedDataPost(unsigned id, unsigned seq, unsigned crc, int length, const std::string& data)
{
    return Reply(DataPostBody(id, seq, crc, length, data));
}

// The codecs of the two protocol versions, on std::string.
inline std::string UUText(const std::string& bytes)
{
    char* text = UUEncode(bytes.data(), (int)bytes.size());
    std::string result = text ? text : "";
    free(text);
    return result;
}

inline std::string UUBytes(const std::string& text)
{
    int count = 0;
    char* bytes = UUDecode(text.c_str(), &count);
    std::string result = bytes ? std::string(bytes, count) : std::string();
    free(bytes);
    return result;
}

inline std::string YEncText(const std::string& bytes)
{
    char* text = NULL;
    int length = YEncEncode(bytes.data(), (int)bytes.size(), &text);
    std::string result = text ? std::string(text, length) : std::string();
    free(text);
    return result;
}

inline std::string YEncBytes(const std::string& text)
{
    char* bytes = NULL;
    int count = YEncDecode(text.data(), (int)text.size(), &bytes);
    std::string result = bytes ? std::string(bytes, count) : std::string();
    free(bytes);
    return result;
}

class WirePeer {
public:
    // A receive buffer size other than 0 is set before connecting (a slow reader).
    explicit WirePeer(int port, int receiveBuffer = 0)
    {
        m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (m_socket != INVALID_SOCKET && receiveBuffer > 0)
            setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, (const char*)&receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        address.sin_port = htons((u_short)port);
        if (m_socket != INVALID_SOCKET && connect(m_socket, (sockaddr*)&address, sizeof address) != 0)
            Drop();
    }
    ~WirePeer() { Drop(); }
    WirePeer(const WirePeer&) = delete;
    WirePeer& operator=(const WirePeer&) = delete;

    bool IsConnected() const { return m_socket != INVALID_SOCKET; }
    SOCKET Socket() const { return m_socket; }
    int HeartbeatCount() const { return m_heartbeats; }

    // Sends every byte (blocking).
    bool SendRaw(const std::string& bytes)
    {
        size_t sent = 0;
        while (m_socket != INVALID_SOCKET && sent < bytes.size()) {
            int count = send(m_socket, bytes.data() + sent, (int)(bytes.size() - sent), 0);
            if (count <= 0)
                return false;
            sent += count;
        }
        return sent == bytes.size();
    }

    bool SendPost(const std::string& body) { return SendRaw(Post(body)); }

    // The next message other than a heartbeat, or one whose error tells why there is none.
    WireMessage Next(DWORD timeoutMs = kReplyWaitMs)
    {
        ULONGLONG deadline = GetTickCount64() + timeoutMs;
        WireMessage message;
        for (;;) {
            if (TakeMessage(message)) {
                if (message.Cmd() == "HEARTBEAT" && !message.IsDataBlock()) {
                    ++m_heartbeats;
                    message = WireMessage();
                    continue;
                }
                return message;
            }
            if (!Fill(deadline)) {
                message = WireMessage();
                message.error = m_closed ? "connection closed" : "timed out";
                if (!m_pending.empty())
                    message.error += " with " + testing::PrintToString(m_pending) + " unread";
                return message;
            }
        }
    }

    // The next message, which must be the given verb.
    WireMessage Expect(const char* cmd, DWORD timeoutMs = kReplyWaitMs)
    {
        WireMessage message = Next(timeoutMs);
        EXPECT_EQ(cmd, message.Cmd()) << testing::PrintToString(message);
        return message;
    }

    // Succeeds when the gateway closes the connection without sending anything more than
    // heartbeats.
    testing::AssertionResult ClosesWithNothingMore(DWORD timeoutMs = kReplyWaitMs)
    {
        WireMessage message = Next(timeoutMs);
        if (message.ok())
            return testing::AssertionFailure() << "received " << testing::PrintToString(message);
        if (!m_closed)
            return testing::AssertionFailure() << message.error;
        return testing::AssertionSuccess();
    }

    // Proves that the gateway has handled everything sent before on this connection and
    // sent nothing in answer: a hang-up of session 0 is answered with ACK alone, and
    // replies come in order.
    testing::AssertionResult NothingPending()
    {
        if (!SendPost(Body({"CMD=HANGUP", "CONNECTION_ID=0"})))
            return testing::AssertionFailure() << "send failed";
        WireMessage message = Next();
        if (message.raw != Reply("CMD=ACK\n"))
            return testing::AssertionFailure() << "expected only ACK, got " << testing::PrintToString(message);
        return testing::AssertionSuccess();
    }

    void Drop()
    {
        if (m_socket != INVALID_SOCKET)
            closesocket(m_socket);
        m_socket = INVALID_SOCKET;
    }

private:
    // Receives once into the pending bytes; false on time-out or when the connection ended.
    bool Fill(ULONGLONG deadline)
    {
        if (m_socket == INVALID_SOCKET || m_closed)
            return false;
        ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_socket, &readable);
        timeval wait;
        ULONGLONG left = deadline - now;
        wait.tv_sec = (long)(left / 1000);
        wait.tv_usec = (long)(left % 1000) * 1000;
        if (select(0, &readable, NULL, NULL, &wait) <= 0)
            return false;
        char buffer[8192];
        int count = recv(m_socket, buffer, sizeof buffer, 0);
        if (count <= 0) {
            m_closed = true;
            return false;
        }
        m_pending.append(buffer, count);
        return true;
    }

    // Cuts one whole message off the pending bytes.
    bool TakeMessage(WireMessage& message)
    {
        size_t headEnd = m_pending.find("\n\n");
        size_t crlfEnd = m_pending.find("\r\n\r\n");
        size_t bodyStart;
        if (crlfEnd != std::string::npos && (headEnd == std::string::npos || crlfEnd < headEnd))
            bodyStart = crlfEnd + 4;
        else if (headEnd != std::string::npos)
            bodyStart = headEnd + 2;
        else
            return false;
        std::string head = m_pending.substr(0, bodyStart);
        size_t length = 0;
        for (size_t line = 0; line < head.size();) {
            size_t end = head.find('\n', line);
            std::string text = head.substr(line, end - line);
            if (_strnicmp(text.c_str(), "Content-Length:", 15) == 0)
                length = strtoul(text.c_str() + 15, NULL, 10);
            line = end + 1;
        }
        if (m_pending.size() < bodyStart + length)
            return false;
        message.raw = m_pending.substr(0, bodyStart + length);
        message.head = head;
        message.body = m_pending.substr(bodyStart, length);
        m_pending.erase(0, bodyStart + length);
        for (size_t line = 0; line < message.body.size();) {
            size_t end = message.body.find('\n', line);
            if (end == std::string::npos)
                end = message.body.size();
            std::string text = message.body.substr(line, end - line);
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            size_t equals = text.find('=');
            if (equals == std::string::npos)
                message.fields.emplace_back(text, "");
            else
                message.fields.emplace_back(text.substr(0, equals), text.substr(equals + 1));
            line = end + 1;
        }
        return true;
    }

    SOCKET m_socket = INVALID_SOCKET;
    std::string m_pending;
    bool m_closed = false;
    int m_heartbeats = 0;
};

typedef std::unique_ptr<WirePeer> PeerPtr;

// One relayed session: its two ends and its id.
struct Session {
    PeerPtr client;
    PeerPtr control;
    unsigned id = 0;
    std::string clientName;
};

// A gateway with two keys of its own: m_key for most peers, m_otherKey for a second domain.
class RelayFixture : public GatehubFixture {
protected:
    void BeforeStart() override
    {
        m_key = AddKey();
        m_otherKey = AddKey();
    }

    PeerPtr NewPeer(int receiveBuffer = 0)
    {
        PeerPtr peer(new WirePeer(m_port, receiveBuffer));
        EXPECT_TRUE(peer->IsConnected());
        return peer;
    }

    // The OPEN body of a client: the given lines after CMD, and the key unless a line sets GSK.
    std::string OpenBody(std::initializer_list<std::string> lines, const TestKey* key = nullptr)
    {
        std::string body = "CMD=OPEN\n";
        bool hasKey = false;
        for (const std::string& line : lines) {
            body += line + "\n";
            hasKey = hasKey || line.compare(0, 4, "GSK=") == 0;
        }
        if (!hasKey)
            body += "GSK=" + (key ? *key : m_key).digest + "\n";
        return body;
    }

    // A client attached with OPEN; the test fails unless the gateway accepted it.
    PeerPtr OpenClient(std::initializer_list<std::string> lines, const TestKey* key = nullptr)
    {
        PeerPtr peer = NewPeer();
        peer->SendPost(OpenBody(lines, key));
        WireMessage reply = peer->Next();
        EXPECT_EQ("OPEN_REPLY", reply.Cmd()) << testing::PrintToString(reply);
        EXPECT_EQ("0", reply.Field("RESULT")) << testing::PrintToString(reply);
        return peer;
    }

    // The browse reply pages of one request, up to the page with MORE=0.
    std::vector<WireMessage> Browse(WirePeer& peer, std::initializer_list<std::string> lines,
                                    const TestKey* key = nullptr)
    {
        std::string body = "CMD=CTL_BROWSE\nGSK=" + (key ? *key : m_key).digest + "\n";
        for (const std::string& line : lines)
            body += line + "\n";
        peer.SendPost(body);
        std::vector<WireMessage> pages;
        for (;;) {
            WireMessage page = peer.Next();
            pages.push_back(page);
            if (page.Cmd() != "BROWSE_REPLY" || page.Field("MORE") != "1" || pages.size() > 200)
                break;
        }
        return pages;
    }

    // The CLIENT_NAME of every record of a browse, in order.
    std::vector<std::string> BrowseNames(std::initializer_list<std::string> lines, const TestKey* key = nullptr)
    {
        PeerPtr control = NewPeer();
        std::vector<std::string> names;
        for (const WireMessage& page : Browse(*control, lines, key)) {
            EXPECT_EQ("BROWSE_REPLY", page.Cmd()) << testing::PrintToString(page);
            for (const auto& field : page.fields)
                if (field.first == "CLIENT_NAME")
                    names.push_back(field.second);
        }
        return names;
    }

    // The CTL_CONNECT body of a control: the given lines after CMD, and the key unless a
    // line sets GSK.
    std::string ConnectBody(std::initializer_list<std::string> lines, const TestKey* key = nullptr)
    {
        std::string body = "CMD=CTL_CONNECT\n";
        bool hasKey = false;
        for (const std::string& line : lines) {
            body += line + "\n";
            hasKey = hasKey || line.compare(0, 4, "GSK=") == 0;
        }
        if (!hasKey)
            body += "GSK=" + (key ? *key : m_key).digest + "\n";
        return body;
    }

    // The CONNECT that a client receives for a control on this machine.
    static std::string ExpectedConnect(unsigned id, const std::string& controlName)
    {
        return Reply("CMD=CONNECT\nCONNECTION_ID=" + std::to_string(id) + "\nCONTROL_NAME=" + controlName +
                     "\nCONTROL_ADDR=127.0.0.1\n");
    }

    // The OPEN lines of a session's client: a name of its own, so that a client of an
    // earlier session that is still going away is never the one found.
    std::string SessionClientOpen(Session& session, const std::string& version)
    {
        if (session.clientName.empty())
            session.clientName = "RELAY-CLIENT-" + std::to_string(++m_sessionCount);
        return "CLIENT_NAME=" + session.clientName + "\nCLIENT_ADDR=10.20.30.40\nPROTOCOL_VER=" + version;
    }

    // A session between a client and a new control, through CTL_CONNECT, CONNECT, ACK,
    // CONNECT_REPLY; connected unless stopped before the client's reply. A client that the
    // session already holds must have been attached with SessionClientOpen.
    void EstablishSession(Session& session, const std::string& clientVersion, const std::string& controlVersion,
                          bool connected = true)
    {
        if (!session.client)
            session.client = OpenClient({SessionClientOpen(session, clientVersion)});
        ASSERT_FALSE(HasFailure());
        session.control = NewPeer();
        session.control->SendPost(ConnectBody({"CONTROL_NAME=relay-control", "CLIENT_NAME=" + session.clientName,
                                               "PROTOCOL_VER=" + controlVersion}));
        WireMessage connect = session.client->Expect("CONNECT");
        ASSERT_EQ("CONNECT", connect.Cmd());
        session.id = connect.Number("CONNECTION_ID");
        ASSERT_NE(0u, session.id);
        ASSERT_EQ(Reply("CMD=ACK\n"), session.control->Next().raw);
        if (!connected)
            return;
        session.client->SendPost(Body({"CMD=CONNECT_REPLY", "CONNECTION_ID=" + std::to_string(session.id),
                                       "RESULT=0", "CLIENT_NAME=" + session.clientName}));
        WireMessage reply = session.control->Expect("CONNECT_REPLY");
        ASSERT_EQ(std::to_string(session.id), reply.Field("CONNECTION_ID"));
    }

    TestKey m_key;
    TestKey m_otherKey;
    int m_sessionCount = 0;
};
