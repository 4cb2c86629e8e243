/*
 * Carries one verb's conversation with a gateway: a request is gathered as NAME=value lines, sent
 * as a post over a socket, and answered by frames that are parsed into field lists.
 * CGatewayRequest remembers its first error instead of returning it, and Send checks that before
 * anything goes out. An exchange must be opened before it sends or receives, and it can carry
 * several requests on the same connection. CallForResult and CallList wrap the whole sequence for
 * verbs that need a single request. Failures pass through Failed, which traces them with the verb
 * and address.
 */
#include "GatewayExchange.h"

#include <ws2tcpip.h>

#include <stdlib.h>
#include <string.h>

#include "TraceClient.h"
#include "keydigest.h"

CGatewayRequest::CGatewayRequest(const char* verb) : m_verb(verb), m_body(std::string("CMD=") + verb + "\n")
{
}

CGatewayRequest& CGatewayRequest::Text(const char* name, const std::string& value)
{
    // A line end inside a value would end the field early and let the rest pass as another field.
    // The length 3 is needed for the search set to include the NUL, which would otherwise end the
    // literal.
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos && SUCCEEDED(m_status)) {
        TracePrintf("NyxGatewayAgent %s - %s holds a line end: not sent\n", m_verb.c_str(), name);
        // The chain of calls goes on and the body still grows, but this first error stays and Send
        // refuses the request.
        m_status = E_INVALIDARG;
    }
    m_body += std::string(name) + "=" + value + "\n";
    return *this;
}

CGatewayRequest& CGatewayRequest::Number(const char* name, long value)
{
    return Text(name, std::to_string(value));
}

// Only the digest of the secret enters the body. The line is written directly because Text would
// trace and check a value, while here the one failure to record is a missing digest.
CGatewayRequest& CGatewayRequest::Digest(const char* name, const std::string& secret)
{
    char* digest = HashKeyText(secret.c_str());
    if (!digest && SUCCEEDED(m_status))
        m_status = AGENT_E_NO_DIGEST;
    m_body += std::string(name) + "=" + (digest ? digest : "") + "\n";
    free(digest);
    return *this;
}

CGatewayRequest& CGatewayRequest::Key(const std::string& key)
{
    return Digest("GSK", key);
}

CGatewayRequest& CGatewayRequest::Login(const GatewayLogin& login)
{
    Key(login.key);
    Text("ON", login.operatorName);
    return Digest("PWD", login.password);
}

// The whole list is searched, so the last field of a repeated name wins. The pointer refers into
// the caller's list and is valid only while that list is unchanged.
const std::string* FindReplyField(const WireFieldList& fields, const char* name)
{
    const std::string* value = nullptr;
    for (const auto& field : fields)
        if (_stricmp(field.first.c_str(), name) == 0)
            value = &field.second;
    return value;
}

std::string ReplyText(const WireFieldList& fields, const char* name)
{
    const std::string* value = FindReplyField(fields, name);
    return value ? *value : std::string();
}

// The fallback stands for an absent field only: a field that is present but holds no number gives
// 0.
long ReplyNumber(const WireFieldList& fields, const char* name, long fallback)
{
    const std::string* value = FindReplyField(fields, name);
    return value ? strtol(value->c_str(), nullptr, 10) : fallback;
}

CGatewayExchange::CGatewayExchange(const char* verb) : m_verb(verb)
{
    WSADATA data;
    // A constructor cannot return the failure, so it is kept for Open to report and for the
    // destructor to balance WSACleanup.
    m_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

CGatewayExchange::~CGatewayExchange()
{
    // Closed by hand because the member's own destructor runs after this body, when WSACleanup has
    // already ended the use of sockets.
    m_socket.Close();
    if (m_started)
        WSACleanup();
}

HRESULT CGatewayExchange::Failed(const char* what, HRESULT hr)
{
    TracePrintf("NyxGatewayAgent %s - %s %s (0x%08lx)\n", m_verb.c_str(), what, m_address.c_str(), (unsigned long)hr);
    return hr;
}

HRESULT CGatewayExchange::Open(const std::string& address)
{
    m_address = address;
    if (!m_started)
        return Failed("no sockets for", HRESULT_FROM_WIN32(WSASYSNOTREADY));
    // "gw:8443" gives host gw and port 8443, and "gw" alone gets 443. "gw:", "gw:80x" and
    // "gw:70000" are refused before any lookup.
    size_t colon = address.find(':');
    std::string host = address.substr(0, colon);
    std::string port = colon == std::string::npos ? "443" : address.substr(colon + 1);
    char* end = nullptr;
    unsigned long number = strtoul(port.c_str(), &end, 10);
    if (host.empty() || port.empty() || *end || number == 0 || number > 65535)
        return Failed("no host and port in", E_INVALIDARG);
    addrinfo hints = {};
    // Asking for IPv4 alone is what makes the cast to sockaddr_in below valid. Only the first
    // address found is tried.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int error = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (error != 0 || !found)
        return Failed("cannot resolve", HRESULT_FROM_WIN32(error ? error : WSAHOST_NOT_FOUND));
    // Copied out, since freeaddrinfo releases the memory that it points into.
    sockaddr_in target = *(const sockaddr_in*)found->ai_addr;
    freeaddrinfo(found);
    if (!m_socket.Connect(target, kConnectTimeoutMs))
        return Failed("cannot connect to", HRESULT_FROM_WIN32(m_socket.LastError()));
    // A gateway that stops reading must not hold the caller's thread either.
    DWORD sendTimeout = kReplyTimeoutMs;
    setsockopt(m_socket.Get(), SOL_SOCKET, SO_SNDTIMEO, (const char*)&sendTimeout, sizeof sendTimeout);
    return S_OK;
}

HRESULT CGatewayExchange::Send(const CGatewayRequest& request)
{
    if (FAILED(request.Status()))
        return Failed("request not made for", request.Status());
    std::string post = request.Post();
    // The limit applies to the complete post, headers included, which is why CPutFile measures its
    // overhead with Post as well.
    if (post.size() > kRequestLimit)
        return Failed("request too long for", AGENT_E_TOO_LONG);
    if (!m_socket.Send(post))
        return Failed("cannot send to", HRESULT_FROM_WIN32(m_socket.LastError()));
    return S_OK;
}

HRESULT CGatewayExchange::OpenAndSend(const std::string& address, const CGatewayRequest& request)
{
    HRESULT hr = Open(address);
    return SUCCEEDED(hr) ? Send(request) : hr;
}

HRESULT CGatewayExchange::Receive(const char* replyVerb, WireFieldList* reply)
{
    return ReceiveBefore(replyVerb, GetTickCount64() + kReplyTimeoutMs, reply, nullptr);
}

// *result changes only on success, so callers set their own default first. *reply is filled either
// way: it is empty when sending failed, and still holds the fields when the key was refused.
HRESULT CGatewayExchange::Ask(const CGatewayRequest& request, const char* replyVerb, long* result, WireFieldList* reply)
{
    WireFieldList fields;
    HRESULT hr = Send(request);
    if (SUCCEEDED(hr))
        hr = Receive(replyVerb, &fields);
    if (SUCCEEDED(hr))
        *result = ReplyNumber(fields, "RESULT", -1);
    if (reply)
        *reply = fields;
    return hr;
}

HRESULT CGatewayExchange::ReceiveBefore(const char* replyVerb, ULONGLONG deadline, WireFieldList* reply, size_t* bytes)
{
    reply->clear();
    WireFrame frame;
    for (;;) {
        // LastError tells three cases apart: 0 for a connection that was closed, a negative value
        // for data that is no proper frame, and a positive one for a socket error.
        if (!m_socket.NextBefore(frame, deadline)) {
            int error = m_socket.LastError();
            return Failed("no reply from", error == 0  ? AGENT_E_CLOSED
                                           : error < 0 ? AGENT_E_BAD_REPLY
                                                       : HRESULT_FROM_WIN32(error));
        }
        // Heartbeats are skipped without moving the deadline, so a gateway that sends nothing else
        // cannot prolong the wait.
        if (!frame.IsHeartbeat())
            break;
    }
    if (!frame.IsVerb(replyVerb))
        return Failed("another reply from", AGENT_E_BAD_REPLY);
    *reply = ParseWireFields(frame.body, frame.length);
    if (bytes)
        *bytes = frame.length;
    // A refused key is recognised by the shape of the reply: exactly two fields, with RESULT 1. A
    // longer reply with RESULT 1 is passed on as the verb's own result.
    if (reply->size() == 2 && ReplyText(*reply, "RESULT") == "1")
        return Failed("key refused by", AGENT_E_KEY_REFUSED);
    return S_OK;
}

HRESULT CGatewayExchange::ReceiveList(const char* replyVerb, std::vector<WireFieldList>* pieces)
{
    pieces->clear();
    // Each piece has its own time limit, cut short by the limit for the whole list, so many slow
    // pieces cannot add up without bound.
    ULONGLONG listDeadline = GetTickCount64() + kListTimeoutMs;
    size_t total = 0;
    for (;;) {
        ULONGLONG pieceDeadline = GetTickCount64() + kReplyTimeoutMs;
        WireFieldList piece;
        size_t bytes = 0;
        HRESULT hr =
            ReceiveBefore(replyVerb, pieceDeadline < listDeadline ? pieceDeadline : listDeadline, &piece, &bytes);
        if (FAILED(hr)) {
            // A list is delivered whole or not at all: pieces already received are dropped on
            // failure.
            pieces->clear();
            return hr;
        }
        total += bytes;
        if (total > kListByteLimit) {
            pieces->clear();
            return Failed("list beyond its bound from", AGENT_E_TOO_LONG);
        }
        pieces->push_back(piece);
        // A missing MORE ends the list just as 0 does. The piece is stored before this test, so
        // success means at least one piece, which CFindClientsQuery relies on when it takes the
        // first.
        if (ReplyText(piece, "MORE") != "1")
            return S_OK;
    }
}

HRESULT CGatewayExchange::CallForResult(const std::string& address, const CGatewayRequest& request,
                                        const char* replyVerb, long* result, WireFieldList* reply)
{
    if (!result)
        return E_POINTER;
    *result = -1;
    CGatewayExchange exchange(request.Verb());
    HRESULT hr = exchange.Open(address);
    if (SUCCEEDED(hr))
        return exchange.Ask(request, replyVerb, result, reply);
    // Ask was not reached to fill the reply, so fields from an earlier call are removed here.
    if (reply)
        reply->clear();
    return hr;
}

HRESULT CGatewayExchange::CallList(const std::string& address, const CGatewayRequest& request, const char* replyVerb,
                                   std::vector<WireFieldList>* pieces)
{
    CGatewayExchange exchange(request.Verb());
    HRESULT hr = exchange.OpenAndSend(address, request);
    return SUCCEEDED(hr) ? exchange.ReceiveList(replyVerb, pieces) : hr;
}

// Within a piece, the fields up to and including MORE are its header and the rest are records,
// each closed by endLine. The fields MORE, A, END_CLIENT, B give one record holding A: B has no
// closing line and is dropped, as a record does not continue into the next piece. A piece without
// MORE adds none.
std::vector<WireFieldList> ListRecords(const std::vector<WireFieldList>& pieces, const char* endLine)
{
    std::vector<WireFieldList> records;
    for (const WireFieldList& piece : pieces) {
        bool inRecords = false;
        WireFieldList record;
        for (const auto& field : piece) {
            if (!inRecords) {
                inRecords = _stricmp(field.first.c_str(), "MORE") == 0;
                continue;
            }
            if (_stricmp(field.first.c_str(), endLine) == 0) {
                records.push_back(record);
                record.clear();
            } else {
                record.push_back(field);
            }
        }
    }
    return records;
}
