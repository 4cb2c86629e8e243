// The client side of the gateway's wire framing, without sockets.
//   Requests: a POST header (with the agent text the gateway demands) over a body of
//   NAME=value lines, CMD first; 1.1 peers also send raw NC_DATA blocks.
//   Messages the gateway sends: a header ended by an empty line ("HTTP/1.1 200 OK" ... or
//   "NC_DATA"), a Content-Length line in it, then that many body bytes. Every piece of a
//   long list but the last carries MORE=1.
#pragma once

#include <stddef.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// A POST request carrying body.
std::string WirePost(const std::string& body);
// A POST request of "CMD=verb" followed by one NAME=value line per field.
std::string WireRequest(const char* verb, std::initializer_list<std::pair<const char*, std::string>> fields);
// A request of a notification verb (BROADCAST, the queries and lists, receipts, USERSTATUS,
// the file verbs): its body ends with an empty line, which ends such a request. The relay
// verbs and NC_DATA end at their last field.
std::string WireNotificationPost(const std::string& body);
std::string WireNotificationRequest(const char* verb,
                                    std::initializer_list<std::pair<const char*, std::string>> fields);
// A reply of the gateway carrying body, framed as the gateway frames it (its header, with
// the Content-Length padded to five places), for programs that stand in for it.
std::string WireReplyHeader(size_t bodyLength);
std::string WireReply(const std::string& body);
// A raw block of a 1.1 peer ("NC_DATA" header) carrying body.
std::string WireRawBlock(const std::string& body);
// The body of session data: the raw block's (CID, SEQ, CRC, LEN, DATA) or the POST's of a
// 1.0 peer (CMD=NC_DATA, CONNECTION_ID, NC_SEQNO, NC_CRC, NC_LEN, NC_DATA). text is the
// data already encoded for the sender's version; length counts the bytes before encoding.
std::string WireDataBody(bool raw, unsigned id, unsigned seq, unsigned crc, int length, const char* text,
                         size_t textLength);

// The value of the first NAME=value line of a body with that name (ASCII case ignored);
// the value runs to the end of its line, a CR before the LF not included.
bool FindWireField(const char* body, size_t length, const char* name, const char** value, size_t* valueLength);

// One message cut from the stream. It points into the stream's buffer and stays valid
// until the stream is next given bytes.
struct WireFrame {
    bool raw = false;            // an NC_DATA block rather than a reply
    const char* head = nullptr;  // the header lines and the empty line
    size_t headLength = 0;
    const char* body = nullptr;
    size_t length = 0;

    bool Field(const char* name, const char** value, size_t* valueLength) const
    {
        return FindWireField(body, length, name, value, valueLength);
    }
    bool Has(const char* name) const;
    std::string Text(const char* name) const;
    long Number(const char* name, long fallback = 0) const;
    // The verb: the CMD field of a reply, "NC_DATA" for a raw block.
    std::string Verb() const;
    bool IsVerb(const char* verb) const;
    bool IsData() const { return raw || IsVerb("NC_DATA"); }
    bool IsHeartbeat() const { return !raw && IsVerb("HEARTBEAT"); }
    // MORE=1: further pieces of the same list follow.
    bool HasMore() const;
    // Header and body, as received.
    std::string Whole() const { return std::string(head, headLength + length); }
};

// Every NAME=value line of a body in order, owned; a line without "=" is a name with an
// empty value, and a CR before the LF is dropped.
typedef std::vector<std::pair<std::string, std::string>> WireFieldList;
WireFieldList ParseWireFields(const char* body, size_t length);

// Cuts one connection's bytes, fed in any chunking, into whole messages.
class WireStream {
public:
    enum Take {
        kNeedMore,
        kMessage,
        kBadFraming
    };

    explicit WireStream(size_t initialSize = 16384) : m_buffer(initialSize) {}

    // Room for at least minimum more bytes after those held, for a receive to fill; the
    // held bytes move to the front or the buffer grows. Commit says how many arrived.
    char* Space(size_t minimum, size_t* available);
    void Commit(size_t count) { m_end += count; }
    void Feed(const char* data, size_t count);

    // kBadFraming: a complete header without a Content-Length of digits. The bytes stay
    // held, so every later call says the same.
    Take Next(WireFrame& frame);

    size_t Held() const { return m_end - m_start; }
    const char* HeldBytes() const { return m_buffer.data() + m_start; }

private:
    std::vector<char> m_buffer;
    size_t m_start = 0;  // first unread byte
    size_t m_end = 0;    // end of the bytes held
};

// Collects the pieces of one long list: Add each piece of the list's verb in turn.
class WireSequence {
public:
    // True when frame was the last piece (no MORE=1).
    bool Add(const WireFrame& frame)
    {
        m_pieces.push_back(ParseWireFields(frame.body, frame.length));
        return !frame.HasMore();
    }
    const std::vector<WireFieldList>& Pieces() const { return m_pieces; }
    // The values of one field over every piece, in order.
    std::vector<std::string> Values(const char* name) const;

private:
    std::vector<WireFieldList> m_pieces;
};
