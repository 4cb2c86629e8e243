// A scripted peer of the gateway: a socket that sends POST requests (with the agent text the
// gateway demands) or raw NC_DATA blocks and reads the gateway's messages one at a time, and
// the texts of the wire as the gateway writes them.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "WireCodec.h"
#include "WireSocket.h"
#include "uuencode.h"
#include "yenc.h"

// A socket listening on a free loopback port, with the port in *port; INVALID_SOCKET when
// none could be had. A scripted peer's end.
inline SOCKET ListenLoopback(int* port, int backlog = 4)
{
    SocketHandle s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    int length = sizeof address;
    if (!s.IsValid() || bind(s, (sockaddr*)&address, sizeof address) != 0 || listen(s, backlog) != 0 ||
        getsockname(s, (sockaddr*)&address, &length) != 0)
        return INVALID_SOCKET;
    *port = ntohs(address.sin_port);
    return s.Detach();
}

// The Content-Length value as the gateway writes it: padded to five places.
inline std::string GatewayLength(size_t bodyLength)
{
    char length[16];
    snprintf(length, sizeof length, "%5d", (int)bodyLength);
    return length;
}

// The gateway's reply header for a body of the given length.
inline std::string ReplyHeader(size_t bodyLength)
{
    return WireReplyHeader(bodyLength);
}

// A whole reply of the gateway: header and body.
inline std::string Reply(const std::string& body)
{
    return WireReply(body);
}

// A peer's POST request with the body.
inline std::string Post(const std::string& body)
{
    return WirePost(body);
}

// The same request with another agent line (or none), which the gateway may refuse.
inline std::string Post(const std::string& body, const char* agent)
{
    return "POST /gateway HTTP/1.1\r\n" + std::string(agent) + "Content-length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// How long a peer waits for a message the gateway owes it.
const DWORD kReplyWaitMs = 5000;

// One message of the gateway: a reply (header and NAME=value body) or a raw NC_DATA block.
struct WireMessage {
    std::string raw;   // the whole message as received
    std::string head;  // the header lines and the empty line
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
    // The message as the codec sees it, pointing into raw.
    WireFrame Frame() const
    {
        WireFrame frame;
        frame.raw = IsDataBlock();
        frame.head = raw.data();
        frame.headLength = head.size();
        frame.body = raw.data() + head.size();
        frame.length = body.size();
        return frame;
    }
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

// The raw session data block of a protocol 1.1 peer (its own spelling of the length line).
inline std::string DataBlock(unsigned id, unsigned seq, unsigned crc, int length, const std::string& data)
{
    std::string body = WireDataBody(true, id, seq, crc, length, data.data(), data.size());
    return "NC_DATA\r\nContent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The POST body of session data from a protocol 1.0 peer.
inline std::string DataPostBody(unsigned id, unsigned seq, unsigned crc, int length, const std::string& data)
{
    return WireDataBody(false, id, seq, crc, length, data.data(), data.size());
}

// Session data exactly as the gateway sends it to a 1.1 peer (raw) and to a 1.0 peer.
inline std::string ExpectedDataBlock(unsigned id, unsigned seq, unsigned crc, int length, const std::string& data)
{
    std::string body = WireDataBody(true, id, seq, crc, length, data.data(), data.size());
    return "NC_DATA\nContent-Length: " + GatewayLength(body.size()) + "\n\n" + body;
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
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        address.sin_port = htons((u_short)port);
        m_wire.SetReceiveBuffer(receiveBuffer);
        m_wire.Connect(address);
    }
    WirePeer(const WirePeer&) = delete;
    WirePeer& operator=(const WirePeer&) = delete;

    bool IsConnected() const { return m_wire.IsConnected(); }
    SOCKET Socket() const { return m_wire.Get(); }
    int HeartbeatCount() const { return m_wire.Heartbeats(); }

    // Sends every byte (blocking).
    bool SendRaw(const std::string& bytes) { return m_wire.Send(bytes); }
    bool SendPost(const std::string& body) { return m_wire.Send(WirePost(body)); }

    // The next message other than a heartbeat, or one whose error tells why there is none.
    // The time-out applies to each receive.
    WireMessage Next(DWORD timeoutMs = kReplyWaitMs)
    {
        WireMessage message;
        WireFrame frame;
        if (!m_wire.NextSkippingHeartbeats(frame, timeoutMs)) {
            message.error = IsClosed()                           ? "connection closed"
                            : m_wire.LastError() == WSAETIMEDOUT ? "timed out"
                                                                 : m_wire.EndReason();
            const WireStream& pending = m_wire.Pending();
            if (pending.Held() > 0)
                message.error +=
                    " with " + testing::PrintToString(std::string(pending.HeldBytes(), pending.Held())) + " unread";
            return message;
        }
        message.raw = frame.Whole();
        message.head = std::string(frame.head, frame.headLength);
        message.body = std::string(frame.body, frame.length);
        message.fields = ParseWireFields(frame.body, frame.length);
        return message;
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
        if (!IsClosed())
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

    void Drop() { m_wire.Close(); }
    // Ends the connection with a reset, as a peer that crashed or lost its network does.
    void Reset()
    {
        linger abort = {1, 0};
        setsockopt(m_wire.Get(), SOL_SOCKET, SO_LINGER, (const char*)&abort, sizeof abort);
        m_wire.Close();
    }
    // This end's address as the gateway sees its peer, "127.0.0.1:<port>".
    std::string LocalAddress() const
    {
        sockaddr_in address = {};
        int length = sizeof address;
        if (getsockname(m_wire.Get(), (sockaddr*)&address, &length) != 0)
            return std::string();
        return std::string(inet_ntoa(address.sin_addr)) + ":" + std::to_string(ntohs(address.sin_port));
    }

private:
    // A reset counts as closed: the gateway resets a connection it closes with bytes unread.
    bool IsClosed() const
    {
        return m_wire.EndReason() == "closed" || m_wire.LastError() == WSAECONNRESET ||
               m_wire.LastError() == WSAECONNABORTED;
    }

    WireSocket m_wire;
};

typedef std::unique_ptr<WirePeer> PeerPtr;
