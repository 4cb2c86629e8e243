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

#include "Handles.h"
#include "uuencode.h"
#include "yenc.h"

// The gateway's reply header for a body of the given length.
inline std::string ReplyHeader(size_t bodyLength)
{
    char length[16];
    snprintf(length, sizeof length, "%5d", (int)bodyLength);
    return std::string("HTTP/1.1 200 OK\nServer: Corvane Gateway/1.1 (Windows NT)\n"
                       "Content-Type: application/x-www-form-urlencoded\nContent-Length: ") +
           length + "\nConnection: Keep-Alive\n\n";
}

// A whole reply of the gateway: header and body.
inline std::string Reply(const std::string& body)
{
    return ReplyHeader(body.size()) + body;
}

// A peer's POST request with the body.
inline std::string Post(const std::string& body, const char* agent = "User-Agent: Zorbix\r\n")
{
    return "POST /gateway HTTP/1.1\r\n" + std::string(agent) + "Content-length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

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
    explicit WirePeer(int port, int receiveBuffer = 0) : m_socket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP))
    {
        if (m_socket.IsValid() && receiveBuffer > 0)
            setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, (const char*)&receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        address.sin_port = htons((u_short)port);
        if (m_socket.IsValid() && connect(m_socket, (sockaddr*)&address, sizeof address) != 0)
            Drop();
    }
    WirePeer(const WirePeer&) = delete;
    WirePeer& operator=(const WirePeer&) = delete;

    bool IsConnected() const { return m_socket.IsValid(); }
    SOCKET Socket() const { return m_socket; }
    int HeartbeatCount() const { return m_heartbeats; }

    // Sends every byte (blocking).
    bool SendRaw(const std::string& bytes)
    {
        size_t sent = 0;
        while (m_socket.IsValid() && sent < bytes.size()) {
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

    void Drop() { m_socket.Close(); }

private:
    // Receives once into the pending bytes; false on time-out or when the connection ended.
    bool Fill(ULONGLONG deadline)
    {
        if (!m_socket.IsValid() || m_closed)
            return false;
        ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_socket.Get(), &readable);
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

    SocketHandle m_socket;
    std::string m_pending;
    bool m_closed = false;
    int m_heartbeats = 0;
};

typedef std::unique_ptr<WirePeer> PeerPtr;
