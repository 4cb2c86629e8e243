// The component's side of the gateway's wire: one request body built field by field, and
// one connection that carries it and reads the replies. The console calls on its window
// thread, so connecting and every reply have short time-outs. Request bodies, keys,
// passwords and their digests never reach a trace: only the verb, the address and why a
// call failed do.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "NyxGatewayAgent_idl.h"
#include "WireCodec.h"
#include "WireSocket.h"

// Failures of a call, besides the socket's own errors (HRESULT_FROM_WIN32 of a Winsock
// code: refused, timed out, reset).
const HRESULT AGENT_E_KEY_REFUSED = NYXAGENT_E_KEY_REFUSED;                    // the gateway refused the key
const HRESULT AGENT_E_BAD_REPLY = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);      // not the reply of the verb
const HRESULT AGENT_E_CLOSED = HRESULT_FROM_WIN32(ERROR_GRACEFUL_DISCONNECT);  // closed before replying
const HRESULT AGENT_E_TOO_LONG = HRESULT_FROM_WIN32(ERROR_BUFFER_OVERFLOW);    // beyond the gateway's limit
const HRESULT AGENT_E_NO_DIGEST = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);     // hashvault.dll missing

const DWORD kConnectTimeoutMs = 5000;
// The whole of one reply, however its bytes arrive.
const DWORD kReplyTimeoutMs = 15000;
// Every piece of one list together: a gateway that never ends a list, or drips it, fails
// the call instead of holding the console's thread and growing its memory. A recipient
// list of 10,000 rows takes a small part of either.
const DWORD kListTimeoutMs = 60000;
const size_t kListByteLimit = 64 * 1024 * 1024;
// The gateway reads a request into a buffer of 2048 bytes with a NUL behind it: header
// and body together must stay within this.
const size_t kRequestLimit = 2047;
// The operator's own app type: the notification agents.
const long APPTYPE_AGENT = 256;

// The connection texts of a verb object.
struct GatewayLogin {
    std::string address;  // host ":" port
    std::string key;
    std::string operatorName;
    std::string password;
};

// The body of one request: "CMD=verb", then NAME=value lines in the order added. A value
// holding CR, LF or NUL would end its line and start a field of its own choosing, so it is
// refused (E_INVALIDARG) rather than sent.
class CGatewayRequest {
public:
    explicit CGatewayRequest(const char* verb);

    CGatewayRequest& Text(const char* name, const std::string& value);
    CGatewayRequest& Number(const char* name, long value);
    // GSK, the digest of the key.
    CGatewayRequest& Key(const std::string& key);
    // GSK, ON and PWD (the digest of the password).
    CGatewayRequest& Login(const GatewayLogin& login);

    // S_OK, or the first failure while it was built.
    HRESULT Status() const { return m_status; }
    const char* Verb() const { return m_verb.c_str(); }
    const std::string& Body() const { return m_body; }
    // The whole POST request as it goes on the wire.
    std::string Post() const { return WireNotificationPost(m_body); }

private:
    CGatewayRequest& Digest(const char* name, const std::string& secret);

    std::string m_verb;
    std::string m_body;
    HRESULT m_status = S_OK;
};

// The last value of a field (names without regard to case), or null.
const std::string* FindReplyField(const WireFieldList& fields, const char* name);
std::string ReplyText(const WireFieldList& fields, const char* name);
long ReplyNumber(const WireFieldList& fields, const char* name, long fallback = 0);

// One connection to a gateway, for the requests of one call.
class CGatewayExchange {
public:
    // verb: the request's verb, for traces.
    explicit CGatewayExchange(const char* verb);
    ~CGatewayExchange();
    CGatewayExchange(const CGatewayExchange&) = delete;
    CGatewayExchange& operator=(const CGatewayExchange&) = delete;

    // Connects to "host:port" (an address without a port: 443).
    HRESULT Open(const std::string& address);
    HRESULT Send(const CGatewayRequest& request);
    HRESULT OpenAndSend(const std::string& address, const CGatewayRequest& request);
    // The next message other than a heartbeat, which must be replyVerb. A reply that holds
    // nothing but RESULT=1 is the gateway refusing the key: AGENT_E_KEY_REFUSED.
    HRESULT Receive(const char* replyVerb, WireFieldList* reply);
    // Send and Receive of a request whose answer is its RESULT, which goes to *result (left
    // as it was when the call fails); the whole reply to *reply when given.
    HRESULT Ask(const CGatewayRequest& request, const char* replyVerb, long* result, WireFieldList* reply = nullptr);
    // The pieces of a list, up to the first without MORE=1, within the list's bounds of
    // time and bytes. A refusal is one piece without MORE (its RESULT tells why).
    HRESULT ReceiveList(const char* replyVerb, std::vector<WireFieldList>* pieces);

    // Open and Ask of a verb whose answer is its RESULT, which goes to *result (-1 when the
    // call failed); the whole reply to *reply when given.
    static HRESULT CallForResult(const std::string& address, const CGatewayRequest& request, const char* replyVerb,
                                 long* result, WireFieldList* reply = nullptr);
    // Open, Send and ReceiveList of a list request.
    static HRESULT CallList(const std::string& address, const CGatewayRequest& request, const char* replyVerb,
                            std::vector<WireFieldList>* pieces);

private:
    HRESULT Failed(const char* what, HRESULT hr);
    // Receive with the whole reply due before deadline (GetTickCount64); *bytes, when
    // given, takes the length of its body.
    HRESULT ReceiveBefore(const char* replyVerb, ULONGLONG deadline, WireFieldList* reply, size_t* bytes);

    bool m_started = false;
    std::string m_address;
    std::string m_verb;
    WireSocket m_socket;
};

// The records of list pieces: the lines from each record's first line to its end line
// (END_REC, END_CLIENT), the CMD and MORE lines left out.
std::vector<WireFieldList> ListRecords(const std::vector<WireFieldList>& pieces, const char* endLine);
