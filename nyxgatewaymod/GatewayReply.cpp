/*
 * Builds a message to a node in one buffer: a header with a length placeholder, then the body,
 * then the real length written over the placeholder as the buffer is handed on. A builder gives
 * its buffer up once, so nothing may be appended after that. The pager at the end makes one such
 * reply for each piece of a long record list.
 */
#include "GatewayReply.h"

#include "NyxGateway.h"
#include "zorbassert.h"

static const char REPLY_HEADER_START[] = "HTTP/1.1 200 OK\n"
                                         "Server: Corvane Gateway/1.1 (Windows NT)\n"
                                         "Content-Type: application/x-www-form-urlencoded\n"
                                         "Content-Length: ";
static const char REPLY_HEADER_END[] = "\nConnection: Keep-Alive\n\n";

GatewayReply::GatewayReply(CNodeConnection* record, Start start)
    : m_message(new GWBUF(GATEWAY_BUFFER_SIZE, record)), m_body_start(0), m_length_position(-1)
{
    if (start == WITH_HEADER)
        StartHeader();
}

GatewayReply::~GatewayReply()
{
    delete m_message;
}

void GatewayReply::StartHeader()
{
    StartHeader(REPLY_HEADER_START, REPLY_HEADER_END);
}

void GatewayReply::StartHeader(const char* before, const char* after)
{
    HttpBufferAppend(m_message, before);
    m_length_position = m_message->datalen;
    HttpBufferAppend(m_message, "nnnnn");
    HttpBufferAppend(m_message, after);
    // The body is counted from here: with a 180-byte header and 1200 bytes in the buffer at the
    // end, Finish writes 1020.
    m_body_start = m_message->datalen;
}

void GatewayReply::Append(const char* text)
{
    HttpBufferAppend(m_message, text);
}

void GatewayReply::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    HttpBufferVPrintf(m_message, format, args);
    va_end(args);
}

void GatewayReply::VPrintf(const char* format, va_list args)
{
    HttpBufferVPrintf(m_message, format, args);
}

GWBUF* GatewayReply::Finish()
{
    ZORB_ASSERT_TEXT(m_message != NULL, "m_message != NULL");
    if (m_length_position >= 0)
        HttpBufferPatchLength(m_message, m_length_position, m_message->datalen - m_body_start);
    // Clearing the member passes the ownership on: the destructor then deletes null, and a second
    // Finish trips the assert.
    GWBUF* message = m_message;
    m_message = NULL;
    return message;
}

bool GatewayReply::Send(CNyxGateway* gateway)
{
    return gateway->Send(Finish());
}

void SendPagedReply(CNyxGateway* gateway, CNodeConnection* record, const std::string& head,
                    const std::vector<std::string>& records, OversizeRecord oversize)
{
    size_t next = 0;
    // An empty list still sends one piece, with MORE=0.
    do {
        GatewayReply piece(record);
        piece.Append(head);
        piece.Append("MORE=");
        // An offset and not a pointer, since a piece may grow for an oversize record.
        int morePosition = piece.Buffer()->datalen;
        piece.Append("0\n");
        bool holdsRecord = false;
        while (next < records.size()) {
            const std::string& text = records[next];
            GWBUF* buffer = piece.Buffer();
            // With a capacity of 100 and 40 used, a text of 58 still fits; one of 59 waits for the
            // next piece, or counts as oversize if this piece has no record yet.
            if ((int)text.size() >= buffer->capacity - buffer->datalen - 1) {
                if (holdsRecord)
                    break;
                if (oversize == OVERSIZE_LEFT_OUT) {
                    ++next;
                    continue;
                }
            }
            piece.Append(text);
            holdsRecord = true;
            ++next;
        }
        // Decided after the filling, so oversize records dropped from the end of the list do not
        // announce another piece.
        if (next < records.size())
            piece.Buffer()->data[morePosition] = '1';
        if (!piece.Send(gateway))
            return;
    } while (next < records.size());
}
