// GatewayReply: one message to a node under construction. It starts with the reply header
// (or bare, for messages with a header of their own), takes body text, and Send patches
// the body length and hands the buffer to the gateway, which owns it from then on whether
// the post succeeds or not. A reply never sent is freed with the builder.
#pragma once

#include <stdarg.h>

#include <string>
#include <vector>

#include "GatewayBuffer.h"

class CNodeConnection;
class CNyxGateway;

class GatewayReply {
public:
    enum Start {
        WITH_HEADER,
        BARE
    };

    explicit GatewayReply(CNodeConnection* record, Start start = WITH_HEADER);
    ~GatewayReply();

    // The standard reply header with a length placeholder.
    void StartHeader();
    // A header of its own: before, the five-character length placeholder, after (which
    // starts with the LF that ends the length); the body whose length Send writes there
    // starts after it.
    void StartHeader(const char* before, const char* after);

    void Append(const char* text);
    void Append(const std::string& text) { Append(text.c_str()); }
    void Printf(const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)));
    void VPrintf(const char* format, va_list args);

    // The buffer being built, for writers that fill it in place.
    GWBUF* Buffer() const { return m_message; }

    // Fills in the body length and hands the buffer over; whether the send was posted.
    bool Send(CNyxGateway* gateway);
    // Fills in the body length and gives the buffer to the caller.
    GWBUF* Finish();

private:
    GatewayReply(const GatewayReply&) = delete;
    GatewayReply& operator=(const GatewayReply&) = delete;

    GWBUF* m_message;
    int m_body_start;
    int m_length_position;  // -1: no length to fill in
};

// What a pager does with a record too long for a piece of its own.
enum OversizeRecord {
    OVERSIZE_SENT_ALONE,  // it goes alone in a piece, which grows for it
    OVERSIZE_LEFT_OUT,    // it is dropped
};

// Sends whole records in pieces of one buffer each. Every piece is head, then "MORE=1"
// on every piece but the last ("MORE=0" on it), then its records. Stops at the first
// piece whose send fails.
void SendPagedReply(CNyxGateway* gateway, CNodeConnection* record, const std::string& head,
                    const std::vector<std::string>& records, OversizeRecord oversize);
