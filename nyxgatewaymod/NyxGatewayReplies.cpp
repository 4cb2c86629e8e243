// The reply header and the gateway's fixed messages.
#include "NyxGateway.h"

#include <stdarg.h>
#include <string.h>

#include "NyxNode.h"

static const char REPLY_HEADER_START[] =
    "HTTP/1.1 200 OK\n"
    "Server: Corvane Gateway/1.1 (Windows NT)\n"
    "Content-Type: application/x-www-form-urlencoded\n"
    "Content-Length: ";

int CNyxGateway::HttpReplyHeader(GWBUF* message, int* lengthPosition)
{
    HttpBufferAppend(message, REPLY_HEADER_START);
    *lengthPosition = message->datalen;
    HttpBufferAppend(message, "nnnnn\nConnection: Keep-Alive\n\n");
    return message->datalen;
}

void CNyxGateway::FinishReply(GWBUF* message, int headerLength, int lengthPosition)
{
    HttpBufferPatchLength(message, lengthPosition, message->datalen - headerLength);
}

bool CNyxGateway::SendMessageBody(CNodeConnection* record, const char* bodyFormat, ...)
{
    GWBUF* message = new GWBUF(GATEWAY_BUFFER_SIZE, record);
    int lengthPosition;
    int headerLength = HttpReplyHeader(message, &lengthPosition);
    va_list args;
    va_start(args, bodyFormat);
    HttpBufferVPrintf(message, bodyFormat, args);
    va_end(args);
    FinishReply(message, headerLength, lengthPosition);
    if (Send(message))
        return true;
    delete message;
    return false;
}

bool CNyxGateway::SendAck(CNodeConnection* record)
{
    return SendMessageBody(record, "CMD=ACK\n");
}

bool CNyxGateway::SendHeartbeat(CNodeConnection* record)
{
    return SendMessageBody(record, "CMD=HEARTBEAT\n");
}

bool CNyxGateway::SendHangup(CNodeConnection* record, unsigned id)
{
    return SendMessageBody(record, "CMD=HANGUP\nCONNECTION_ID=%u\n", id);
}

bool CNyxGateway::SendConfigUpdate(CNodeConnection* record)
{
    return SendMessageBody(record, "CMD=CONFIG_UPDATE\nCMPI=%d\n", GetCMPI());
}

bool CNyxGateway::SendClientStatus(CNodeConnection* record, int count, int reason)
{
    if (reason != 0)
        return SendMessageBody(record, "CMD=CLIENT_STATUS\nFAILED_REASON=%d\n", reason);
    return SendMessageBody(record, "CMD=CLIENT_STATUS\nCONNECTION_COUNT=%d\n", count);
}

// "PROTOCOL_VER=major.minor" of the record's node, or nothing before a node is attached.
static void ProtocolVersionLine(CNodeConnection* record, char* line, size_t size)
{
    line[0] = '\0';
    if (record->GetNode()) {
        uint32_t version = record->GetNode()->GetProtocolVersion();
        snprintf(line, size, "PROTOCOL_VER=%u.%u\n", (unsigned)(version & 0xFFFF), (unsigned)(version >> 16));
    }
}

bool CNyxGateway::SendOpenReply(CNodeConnection* record, int maxPacket, int result, int reason)
{
    char reasonLine[40] = "";
    if (reason != 0)
        snprintf(reasonLine, sizeof reasonLine, "FAILED_REASON=%d\n", reason);
    char versionLine[40];
    ProtocolVersionLine(record, versionLine, sizeof versionLine);
    return SendMessageBody(record, "CMD=OPEN_REPLY\nSERVER_VERSION=1.0.1\nMAXPACKET=%d\nCMPI=%d\nRESULT=%d\n%s%s",
                           maxPacket, GetCMPI(), result, reasonLine, versionLine);
}

bool CNyxGateway::SendConnectReply(CNodeConnection* record, unsigned id, int result, const char* clientName,
                                   int reason)
{
    char reasonLine[40] = "";
    if (reason != 0)
        snprintf(reasonLine, sizeof reasonLine, "FAILED_REASON=%d\n", reason);
    char versionLine[40];
    ProtocolVersionLine(record, versionLine, sizeof versionLine);
    GWBUF* message = new GWBUF(GATEWAY_BUFFER_SIZE, record);
    int lengthPosition;
    int headerLength = HttpReplyHeader(message, &lengthPosition);
    HttpBufferPrintf(message, "CMD=CONNECT_REPLY\nCONNECTION_ID=%u\nRESULT=%d\nCLIENT_NAME=", id, result);
    HttpBufferAppend(message, clientName ? clientName : "");
    HttpBufferPrintf(message, "\n%s%s%s", reasonLine, IsActive() ? "" : "INACTIVE=1\n", versionLine);
    FinishReply(message, headerLength, lengthPosition);
    if (Send(message))
        return true;
    delete message;
    return false;
}
