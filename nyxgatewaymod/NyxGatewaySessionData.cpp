// Relaying session data between the two ends of a session, converting between the 1.0
// form (a POST body with base-64 variant data) and the 1.1 form (a raw NC_DATA block with
// yEnc data) as the two ends' versions require.
#include "NyxGateway.h"

#include <stdlib.h>
#include <string.h>

#include "GatewayDiagnostics.h"
#include "GatewayEvents.h"
#include "GatewayReply.h"
#include "LogicalConnection.h"
#include "NyxNode.h"
#include "RelayBatch.h"
#include "TraceClient.h"
#include "VerbFields.h"
#include "uuencode.h"
#include "yenc.h"

// Takes the 1.0 form. False tells the caller to stop: either the connection has been terminated,
// with the result still COMMAND_PROCESSED, or the data must wait, with the result
// COMMAND_DEFERRED.
bool CNyxGateway::ProcessNCData(HBUF* body, CNodeConnection* record, RelayBatch& batch)
{
    // Set at the start so that a result left by an earlier command cannot be taken for this one;
    // only the deferral in RelayNCData changes it afterwards.
    SetCommandResult(COMMAND_PROCESSED);
    VerbFields fields;
    if (!fields.Read(body)) {
        TracePrintf("malformed packet from %s\n", record->GetNetworkConnection()->GetPeerAddress().c_str());
        // Data collected earlier is sent before the connection ends, since ending it can close the
        // session the data belongs to.
        batch.Send();
        Terminate(record);
        return false;
    }
    // The null default tells a missing field from an empty one. Empty data is relayed, while
    // missing data makes RelayNCData end the session.
    const char* data = fields.Text("NC_DATA", NULL);
    if (!data)
        m_diagnostics->DumpBufferToBadPacketLog(body);
    return RelayNCData(fields.Unsigned("CONNECTION_ID"), data, fields.Int("NC_LEN"), fields.Unsigned("NC_SEQNO"),
                       fields.Unsigned("NC_CRC"), record, body, batch);
}

// Takes the 1.1 form, whose fields have shorter names. Both forms end in RelayNCData, and the
// return value means the same.
bool CNyxGateway::ProcessNCDataBody(const char* body, int length, CNodeConnection* record, RelayBatch& batch)
{
    SetCommandResult(COMMAND_PROCESSED);
    BodyLines work(body, length);
    VerbFields fields;
    if (!fields.Read(&work.lines)) {
        TracePrintf("CNyxGateway::ProcessNCDataBody - malformed packet from %s\n",
                    record->GetNetworkConnection()->GetPeerAddress().c_str());
        batch.Send();
        Terminate(record);
        return false;
    }
    // The request as it came, for the bad-packet file (the work copy is cut into lines).
    HBUF request = {work.length, work.length, 0, const_cast<char*>(body)};
    const char* data = fields.Text("DATA", NULL);
    if (!data)
        m_diagnostics->DumpBufferToBadPacketLog(&request);
    return RelayNCData(fields.Unsigned("CID"), data, fields.Int("LEN"), fields.Unsigned("SEQ"), fields.Unsigned("CRC"),
                       record, &request, batch);
}

// Passes one block from the sending end to the other. True means the block is finished with,
// whether relayed or dropped; false means the target has too many sends waiting and the same block
// must be offered again.
bool CNyxGateway::RelayNCData(unsigned id, const char* data, int length, unsigned sequence, unsigned checksum,
                              CNodeConnection* source, const HBUF* request, RelayBatch& batch)
{
    if (id == 0) {
        TracePrintf("NC_DATA - invalid connection id (%u)\n", id);
        return true;
    }
    CRefObjLock lock(this);
    std::map<unsigned, CLogicalConnection*>::iterator it = m_logical_connections.find(id);
    if (it == m_logical_connections.end()) {
        // The batch goes first, so that data taken in earlier is not overtaken by the HANGUP. The
        // same order is kept before each close below.
        batch.Send();
        SendHangup(source, id);
        return true;
    }
    CLogicalConnection* session = it->second;
    CNyxNode* sender = session->FindNode(source->GetNetworkConnection());
    // Data from a connection that is not an end of this session is dropped, and the session goes
    // on.
    if (!sender)
        return true;
    CNyxNode* target = session->GetOtherEnd(sender);
    if (!target) {
        batch.Send();
        CloseLogicalConnection(id);
        return true;
    }
    if (!data) {
        TracePrintf("ERROR: Bad NC_DATA message received from connection %lx (nc_data is NULL)\n",
                    (unsigned long)source->GetNetworkConnection()->GetHandle());
        // Copied because the names are needed again after CloseLogicalConnection, which unlinks
        // and releases the session.
        std::string senderName = sender->GetName(), targetName = target->GetName();
        ReportGatewayEvent(1022, senderName.c_str(), targetName.c_str(), sequence, checksum, length);
        batch.Send();
        CloseLogicalConnection(id);
        if (request)
            m_diagnostics->DumpBadPacket(request->data, request->datalen, senderName.c_str(), targetName.c_str());
        m_diagnostics->SnapshotTraceFiles();
        return true;
    }
    LONG pendingSends = target->GetNetworkConnection()->GetPendingSendCount();
    if (batch.HoldsFor(target->GetNetworkConnection()))
        ++pendingSends;  // the batch is one more send to come
    // The limit itself is still allowed. If it were 4, four waiting sends would pass, but four and
    // a batch for the same target make 5 and are deferred.
    if (pendingSends > max_pending_sends) {
        // The new reference is taken before the old one is released, because the target may be the
        // very node that is already held.
        target->AddRef();
        if (m_deferral_target)
            m_deferral_target->Release();
        m_deferral_target = target;
        SetCommandResult(COMMAND_DEFERRED);
        return false;
    }
    CNodeConnection* targetRecord = FindNodeConnection(target->GetNetworkConnection());
    if (!targetRecord) {
        batch.Send();
        CloseLogicalConnection(id);
        return true;
    }
    // Created without a header, as FormatNCData chooses one by the target's version.
    GatewayReply message(targetRecord, GatewayReply::BARE);
    FormatNCData(id, data, length, sequence, checksum, sender->GetProtocolVersion(), target->GetProtocolVersion(),
                 message);
    // A batch's failed send closes the target's connection, and with it the session.
    batch.Add(message);
    targetRecord->Release();
    return true;
}

// The data text for the target: decoded from the source's code and encoded in the
// target's when the versions differ. At most length bytes are encoded, never more than
// the decoding gave; a length of 0 or less gives an empty text. Null when no conversion.
static char* ConvertNCData(const char* data, int length, uint32_t sourceVersion, uint32_t targetVersion)
{
    // Conversion happens only between exactly 1.0 and 1.1. For any other pair the text is passed
    // on as it came.
    bool toRaw = sourceVersion == PROTOCOL_VERSION_1_0 && targetVersion == PROTOCOL_VERSION_1_1;
    bool toPost = sourceVersion == PROTOCOL_VERSION_1_1 && targetVersion == PROTOCOL_VERSION_1_0;
    if (!toRaw && !toPost)
        return NULL;
    int decodedCount = 0;
    char* decoded = NULL;
    if (toRaw)
        decoded = UUDecode(data, &decodedCount);
    else
        decodedCount = YEncDecode(data, (int)strlen(data), &decoded);
    int count = length < decodedCount ? length : decodedCount;
    // With a length of 100 and 90 bytes decoded, 90 are encoded; a length of -5 or a failed
    // decoding gives 0.
    if (count < 0 || !decoded)
        count = 0;
    char* encoded = NULL;
    if (toRaw) {
        if (YEncEncode(decoded ? decoded : "", count, &encoded) < 0 || !encoded) {
            free(encoded);
            // One zero byte is an empty text. Returning null would mean that no conversion was
            // needed, and the target would be sent data in the source's code.
            encoded = (char*)calloc(1, 1);
        }
    } else {
        encoded = UUEncode(decoded ? decoded : "", count);
    }
    free(decoded);
    return encoded;
}

// Writes header, fields and data in the target's form. Sequence, checksum and length are passed on
// as received, even when the data text has been converted.
void CNyxGateway::FormatNCData(unsigned id, const char* data, int length, unsigned sequence, unsigned checksum,
                               uint32_t sourceVersion, uint32_t targetVersion, GatewayReply& message)
{
    char* converted = ConvertNCData(data, length, sourceVersion, targetVersion);
    const char* text = converted ? converted : data;
    // 1.1 gets the raw block with the short field names; each other version gets the POST form
    // with the long ones.
    if (targetVersion == PROTOCOL_VERSION_1_1) {
        message.StartHeader("NC_DATA\nContent-Length: ", "\n\n");
        message.Printf("CID=%u\nSEQ=%u\nCRC=%u\nLEN=%d\nDATA=", id, sequence, checksum, length);
    } else {
        message.StartHeader();
        message.Printf("CMD=NC_DATA\nCONNECTION_ID=%u\nNC_SEQNO=%u\nNC_CRC=%u\nNC_LEN=%d\nNC_DATA=", id, sequence,
                       checksum, length);
    }
    message.Append(text);
    message.Append("\n");
    // Frees only the converted copy, which is null when there was none. data still belongs to the
    // caller.
    free(converted);
}
