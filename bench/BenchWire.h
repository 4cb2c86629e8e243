// The gateway's wire messages as the benchmark's scripted peers build and read them, over
// plain blocking sockets.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

// A request of NAME=value lines under the POST header the gateway requires.
std::string BuildPost(const std::string& body);

// Session data in the two framings: the raw block of 1.1 peers and the POST of 1.0 peers.
// text is the data already encoded for the sender's version.
std::string BuildRawData(unsigned id, unsigned seq, unsigned crc, int length, const char* text, size_t textLength);
std::string BuildPostData(unsigned id, unsigned seq, unsigned crc, int length, const char* text, size_t textLength);

// One message received: a reply-header message ("HTTP/1.1 200 OK" ...) or a raw NC_DATA
// block. body points into the reader's buffer and stays valid until its next call.
struct WireMessage {
    bool raw = false;
    const char* body = nullptr;
    size_t length = 0;

    // The value of the first line NAME=value with that name (ASCII case ignored), or
    // false. The value runs to the end of its line.
    bool Field(const char* name, const char** value, size_t* valueLength) const;
    std::string Text(const char* name) const;
    long Number(const char* name, long fallback = 0) const;
    // The verb: the CMD field of a reply, "NC_DATA" for a raw block.
    std::string Verb() const;
    bool IsData() const;
};

// Cuts the byte stream of one connection into messages: a header that ends with an empty
// line, a Content-Length line in it, then that many body bytes.
class MessageReader {
public:
    explicit MessageReader(SOCKET s, size_t bufferSize = 16384) : m_socket(s), m_buffer(bufferSize) {}

    // The next message; false when the connection ended, a receive failed or timed out,
    // or the stream is not framed as the gateway frames it.
    bool Next(WireMessage& message);
    // The next message that is not a heartbeat.
    bool NextSkippingHeartbeats(WireMessage& message);
    // Why Next last gave false: "closed", "framing" or "error <code>" (10060: time-out).
    std::string EndReason() const;

private:
    bool Fill();

    SOCKET m_socket;
    std::vector<char> m_buffer;  // grows when a message does not fit
    size_t m_start = 0;  // first unread byte
    size_t m_end = 0;    // end of the bytes held
    int m_lastError = 0; // socket error of the last receive; -1 framing, 0 closed
};

// Sends all bytes; false when the connection failed.
bool SendAll(SOCKET s, const char* data, size_t length);
inline bool SendAll(SOCKET s, const std::string& text) { return SendAll(s, text.data(), text.size()); }

// A blocking TCP connection to address:port with TCP_NODELAY and a receive time-out, or
// INVALID_SOCKET.
SOCKET ConnectTo(const sockaddr_in& address, DWORD receiveTimeoutMs);
bool ParseAddress(const char* text, sockaddr_in* address);
