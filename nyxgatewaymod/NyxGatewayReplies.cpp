// The gateway's fixed messages.
#include "NyxGateway.h"

#include <stdarg.h>
#include <string.h>

#include "GatewayReply.h"
#include "NyxNode.h"

// bodyFormat is a printf format, so text that came from a peer must be passed as an argument and
// never as the format. False means the message could not be sent.
bool CNyxGateway::SendMessageBody(CNodeConnection* record, const char* bodyFormat, ...)
{
    GatewayReply message(record);
    va_list args;
    va_start(args, bodyFormat);
    message.VPrintf(bodyFormat, args);
    va_end(args);
    return message.Send(this);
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

// The reply carries either a reason or a count, never both. With a reason other than 0, count is
// ignored.
bool CNyxGateway::SendClientStatus(CNodeConnection* record, int count, int reason)
{
    if (reason != 0)
        return SendMessageBody(record, "CMD=CLIENT_STATUS\nFAILED_REASON=%d\n", reason);
    return SendMessageBody(record, "CMD=CLIENT_STATUS\nCONNECTION_COUNT=%d\n", count);
}

// "PROTOCOL_VER=major.minor" of the record's node, or nothing before a node is attached.
static void ProtocolVersionLine(CNodeConnection* record, char* line, size_t size)
{
    // Callers print the line with %s in any case, so it must be a valid empty text when there is
    // no node.
    line[0] = '\0';
    if (record->GetNode()) {
        uint32_t version = record->GetNode()->GetProtocolVersion();
        // The major number is in the low 16 bits and the minor in the high 16: 0x00010001 gives
        // 1.1 and 0x00000001 gives 1.0.
        snprintf(line, size, "PROTOCOL_VER=%u.%u\n", (unsigned)(version & 0xFFFF), (unsigned)(version >> 16));
    }
}

bool CNyxGateway::SendOpenReply(CNodeConnection* record, int maxPacket, int result, int reason)
{
    // Stays empty for reason 0, so the line is left out of the reply. The longest int needs 27
    // bytes here with its line break and end.
    char reasonLine[40] = "";
    if (reason != 0)
        snprintf(reasonLine, sizeof reasonLine, "FAILED_REASON=%d\n", reason);
    char versionLine[40];
    ProtocolVersionLine(record, versionLine, sizeof versionLine);
    return SendMessageBody(record, "CMD=OPEN_REPLY\nSERVER_VERSION=1.0.1\nMAXPACKET=%d\nCMPI=%d\nRESULT=%d\n%s%s",
                           maxPacket, GetCMPI(), result, reasonLine, versionLine);
}

// Serves both for answers passed on from a client and for the gateway's own refusals, which use id
// 0. The version line describes the node of the receiving record, not the other end.
bool CNyxGateway::SendConnectReply(CNodeConnection* record, unsigned id, int result, const char* clientName, int reason)
{
    char reasonLine[40] = "";
    if (reason != 0)
        snprintf(reasonLine, sizeof reasonLine, "FAILED_REASON=%d\n", reason);
    char versionLine[40];
    ProtocolVersionLine(record, versionLine, sizeof versionLine);
    GatewayReply message(record);
    message.Printf("CMD=CONNECT_REPLY\nCONNECTION_ID=%u\nRESULT=%d\nCLIENT_NAME=", id, result);
    // A null name is sent as an empty CLIENT_NAME, so the field itself is present in each reply.
    message.Append(clientName ? clientName : "");
    message.Printf("\n%s%s%s", reasonLine, IsActive() ? "" : "INACTIVE=1\n", versionLine);
    return message.Send(this);
}
