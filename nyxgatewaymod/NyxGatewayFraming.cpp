// Cutting each connection's byte stream into requests, and sending.
#include "NyxGateway.h"

#include <stdlib.h>
#include <string.h>

#include "GatewayDiagnostics.h"
#include "GatewayEvents.h"
#include "GatewayReply.h"
#include "NyxNode.h"
#include "RelayBatch.h"
#include "TraceClient.h"

// The longest request, header and body: what the first receive buffer holds.
static const int MAX_REQUEST_LENGTH = GATEWAY_BUFFER_SIZE - 1;

static const char TEST_PAGE[] = "<TITLE> simple html </TITLE>\n<BODY><H2>The Corvane Gateway Test Page</H2></BODY>\n";

// ASCII case-insensitive search.
static const char* FindNoCase(const char* text, const char* what)
{
    size_t length = strlen(what);
    for (; *text; ++text)
        if (_strnicmp(text, what, length) == 0)
            return text;
    return NULL;
}

// The value of the first "Content-length:" header line between the request line and
// the header end; 0 when there is none.
static long long FindContentLength(const char* text, const char* headerEnd)
{
    static const char NAME[] = "Content-length:";
    const char* line = (const char*)memchr(text, '\n', headerEnd - text);
    while (line && line < headerEnd) {
        ++line;
        if (line >= headerEnd)
            break;
        if (_strnicmp(line, NAME, sizeof NAME - 1) == 0)
            return _atoi64(line + sizeof NAME - 1);
        line = (const char*)memchr(line, '\n', headerEnd - line);
    }
    return 0;
}

// The first end of a header in either form (LF LF, or CR LF CR LF) and where the body
// behind it starts; null while the text holds none. The buffer may hold a raw NC_DATA and
// a POST behind it, whose CR LF header end comes later. The search stops at the first end:
// a search of the whole buffer for each form would cross every request behind the first,
// and those scans cost a lone round trip more time than the relay itself spends.
static const char* FindHeaderEnd(const char* text, int* bodyStart)
{
    for (const char* p = text; (p = strchr(p, '\n')) != NULL; ++p) {
        if (p[1] == '\n') {
            *bodyStart = (int)(p - text) + 2;
            return p;
        }
        if (p > text && p[-1] == '\r' && p[1] == '\r' && p[2] == '\n') {
            *bodyStart = (int)(p - text) + 3;
            return p - 1;
        }
    }
    return NULL;
}

void CNyxGateway::OnAsyncReceive(DWORD byteCount, HBUF* hbuf, DWORD error)
{
    InterlockedDecrement(&m_posted_io);
    GWBUF* buffer = static_cast<GWBUF*>(hbuf);
    CNodeConnection* record = buffer->owner;
    record->SetLastActivity();
    CNetworkConnection* connection = record->GetNetworkConnection();
    if (error != 0) {
        // A receive cut off by our own close is no failure worth a trace.
        if (error != ERROR_NETNAME_DELETED && error != WSAECONNRESET && !connection->IsClosing())
            TracePrintf("CNyxGateway::OnAsyncReceive - I/O operation has failed (%lu)\n", (unsigned long)error);
        CloseNodeConnection(connection);
        delete buffer;
        return;
    }
    if (byteCount == 0) {
        CloseNodeConnection(connection);
        delete buffer;
        return;
    }
    buffer->datalen += (int32_t)byteCount;
    buffer->data[buffer->datalen] = '\0';
    if (buffer->datalen + 1 >= buffer->size)
        buffer->Grow(GATEWAY_STREAM_BUFFER_SIZE);
    m_diagnostics->TraceReceived(buffer, byteCount, record->GetNode() ? record->GetNode()->GetName().c_str() : "");
    ProcessReceivedData(buffer);
}

void CNyxGateway::ProcessReceivedData(GWBUF* buffer)
{
    CNetworkConnection* connection = buffer->owner->GetNetworkConnection();
    CNodeConnection* record = FindNodeConnection(connection);
    if (!record) {
        TracePrintf("ERROR unable to get connection object while processing message. Terminating connection %lx\n",
                    (unsigned long)connection->GetHandle());
        CloseNodeConnection(connection);
        delete buffer;
        return;
    }
    // Session data relayed from this buffer goes out in one send per target.
    RelayBatch batch(this);
    RequestOutcome outcome = RECEIVE_MORE;
    while (buffer->datalen > 3 && (outcome = ProcessNextRequest(buffer, record, batch)) == REQUEST_DONE)
        outcome = RECEIVE_MORE;
    // The relayed data leaves before the next receive is posted.
    batch.Send();
    if (outcome == RECEIVE_MORE) {
        // A request that has filled the longest a request may be can never complete.
        if (buffer->datalen >= MAX_REQUEST_LENGTH || buffer->size - buffer->datalen - 1 <= 0 || !PostReceive(buffer)) {
            CloseNodeConnection(connection);
            delete buffer;
        }
    } else if (outcome == DROP_BUFFER) {
        delete buffer;
    }
    record->Release();
}

CNyxGateway::RequestOutcome CNyxGateway::DropConnection(CNetworkConnection* connection, RelayBatch& batch)
{
    batch.Send();
    CloseNodeConnection(connection);
    return DROP_BUFFER;
}

CNyxGateway::RequestOutcome CNyxGateway::ProcessNextRequest(GWBUF* buffer, CNodeConnection* record, RelayBatch& batch)
{
    CNetworkConnection* connection = buffer->owner->GetNetworkConnection();
    char* text = buffer->data;
    int bodyStart = 0;
    const char* headerEnd = FindHeaderEnd(text, &bodyStart);
    if (!headerEnd)
        return RECEIVE_MORE;
    if (bodyStart > MAX_REQUEST_LENGTH) {
        TracePrintf("ERROR - Request too long from connection %lx. Terminating connection\n",
                    (unsigned long)connection->GetHandle());
        return DropConnection(connection, batch);
    }
    bool post = _strnicmp(text, "POST", 4) == 0;
    bool raw = !post && _strnicmp(text, "NC_DATA", 7) == 0;
    if (!post && !raw) {
        batch.Send();
        ProcessNotPOSTRequest(buffer, record);
        return DropConnection(connection, batch);
    }
    long long contentLength = FindContentLength(text, headerEnd);
    if (contentLength <= 0) {
        TracePrintf("ERROR - Missing content length from connection %lx. Terminating connection\n",
                    (unsigned long)connection->GetHandle());
        return DropConnection(connection, batch);
    }
    if (post && !strstr(text, "User-Agent: Zorbix")) {
        TracePrintf("NOT Zorbix agent (%s). Terminating connection\n", connection->GetPeerAddress().c_str());
        return DropConnection(connection, batch);
    }
    if (bodyStart + contentLength > MAX_REQUEST_LENGTH) {
        TracePrintf("ERROR - Request too long from connection %lx. Terminating connection\n",
                    (unsigned long)connection->GetHandle());
        return DropConnection(connection, batch);
    }
    if (buffer->datalen - bodyStart < contentLength)
        return RECEIVE_MORE;
    int length = (int)contentLength;
    SetCommandResult(COMMAND_PROCESSED);
    bool processed = post ? ProcessHTTPBody(text + bodyStart, length, record, batch)
                          : ProcessNCDataBody(text + bodyStart, length, record, batch);
    if (processed) {
        // A handler that ended the connection ends the requests queued behind it too.
        if (connection->IsClosing())
            return DropConnection(connection, batch);
        int consumed = bodyStart + length;
        memmove(buffer->data, buffer->data + consumed, buffer->datalen - consumed);
        buffer->datalen -= consumed;
        buffer->data[buffer->datalen] = '\0';
        return REQUEST_DONE;
    }
    if (GetCommandResult() == COMMAND_DEFERRED && m_deferral_target) {
        CNyxNode* target = m_deferral_target;
        m_deferral_target = NULL;
        DeferMessage(buffer, target, record->GetNode());
        target->Release();
        return KEEP_BUFFER;
    }
    return DropConnection(connection, batch);
}

bool CNyxGateway::ProcessHTTPBody(const char* body, int length, CNodeConnection* record, RelayBatch& batch)
{
    BodyLines work(body, length);
    const char* verb = NULL;
    for (;;) {
        char* line = HttpBufferNextLine(&work.lines);
        if (!line) {
            TracePrintf("CNyxGateway::ProcessHTTPBody - malformed packet from %s\n",
                        record->GetNetworkConnection()->GetPeerAddress().c_str());
            batch.Send();
            Terminate(record);
            return false;
        }
        if (!*line)
            break;
        if ((verb = HttpMatchField(line, "CMD")) != NULL)
            break;
    }
    if (!verb) {
        TracePrintf("CNyxGateway::ProcessHTTPBody -  cmd is NULL\n");
        m_diagnostics->DumpBadPacket(body, work.length, record->GetNode() ? record->GetNode()->GetName().c_str() : "",
                                     "");
        m_diagnostics->SnapshotTraceFiles();
        batch.Send();
        Terminate(record);
        return false;
    }
    return DispatchCommand(verb, &work.lines, record, batch);
}

void CNyxGateway::ProcessNotPOSTRequest(GWBUF* buffer, CNodeConnection* record)
{
    HBUF lines = {buffer->capacity, buffer->datalen, 0, buffer->data};
    char* requestLine = NULL;
    char* headers[100];
    int headerCount = 0;
    for (;;) {
        char* line = HttpBufferNextLine(&lines);
        if (!line) {
            TracePrintf("CNyxGateway::ProcessNotPOSTRequest - malformed packet from %s\n",
                        record->GetNetworkConnection()->GetPeerAddress().c_str());
            Terminate(record);
            return;
        }
        if (!*line)
            break;
        if (!requestLine)
            requestLine = line;
        else if (headerCount < 100)
            headers[headerCount++] = line;
    }
    if (!requestLine || _strnicmp(requestLine, "GET", 3) != 0) {
        GatewayReply message(record, GatewayReply::BARE);
        message.Append("HTTP/1.1 400\nAllow: POST\nConnection: Close\n\n");
        message.Send(this);
        return;
    }
    char* path = strchr(requestLine, '/');
    if (!path)
        return;
    ++path;
    char* blank = strchr(path, ' ');
    if (blank)
        *blank = '\0';
    if (FindNoCase(path, "testpage.htm")) {
        GatewayReply message(record);
        message.Append(TEST_PAGE);
        message.Send(this);
        return;
    }
    HttpGetFile(path, headers, headerCount, record);
}

bool CNyxGateway::Send(GWBUF* message)
{
    CNetworkConnection* connection = message->owner->GetNetworkConnection();
    CNyxNode* target = message->owner->GetNode();
    m_diagnostics->TraceSent(message, target ? target->GetName().c_str() : "");
    InterlockedIncrement(&m_posted_io);
    if (connection->Send(message->data, (DWORD)message->datalen, this, message))
        return true;
    InterlockedDecrement(&m_posted_io);
    TracePrintf("Send failed. Terminating connection %lx\n", (unsigned long)connection->GetHandle());
    CloseNodeConnection(connection);
    delete message;
    return false;
}

void CNyxGateway::OnAsyncSendComplete(DWORD byteCount, HBUF* hbuf, DWORD error)
{
    InterlockedDecrement(&m_posted_io);
    GWBUF* message = static_cast<GWBUF*>(hbuf);
    message->owner->SetLastActivity();
    // The posted request holds a reference on the connection, so it outlives the buffer.
    CNetworkConnection* connection = message->owner->GetNetworkConnection();
    if (error != 0)
        CloseNodeConnection(connection);
    delete message;
    ProcessDeferredMessages(connection);
}
