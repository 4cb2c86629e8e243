#include "TransportLink.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "TextSanitize.h"
#include "TraceClient.h"
#include "WireCodec.h"
#include "keydigest.h"
#include "uuencode.h"

namespace {

const DWORD kConnectTimeoutMs = 10000;
const DWORD kOpenReplyTimeoutMs = 15000;
const DWORD kFirstRetryDelayMs = 1000;
const DWORD kMaxRetryDelayMs = 16000;
const ULONGLONG kShortLinkMs = 10000;
// Beyond the gateway's heartbeat interval and its 5-second tick, before a silent link
// counts as dead.
const DWORD kDeadLinkMarginMs = 5000;
const char kVersion[] = "kestrelnet 1.0";

// "host:port" into an address; false when the text names no host or it does not resolve.
bool ResolveGateway(const std::string& text, sockaddr_in* address)
{
    size_t colon = text.rfind(':');
    std::string host = text.substr(0, colon);
    long port = colon == std::string::npos ? 443 : strtol(text.c_str() + colon + 1, NULL, 10);
    if (host.empty() || port < 1 || port > 65535)
        return false;
    memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_port = htons((u_short)port);
    unsigned long ip = inet_addr(host.c_str());
    if (ip != INADDR_NONE) {
        address->sin_addr.s_addr = ip;
        return true;
    }
    hostent* entry = gethostbyname(host.c_str());
    if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list || !entry->h_addr_list[0])
        return false;
    memcpy(&address->sin_addr, entry->h_addr_list[0], sizeof address->sin_addr);
    return true;
}

// The digest the gateway compares: of the key as the configuration tool scrambled it.
std::string KeyDigest(const std::string& scrambled)
{
    char plain[64];
    UnscrambleText(SCRAMBLE_SEED_STORED_KEY, scrambled.c_str(), plain, sizeof plain);
    char* digest = HashKeyText(plain);
    SecureZeroMemory(plain, sizeof plain);
    std::string text = digest ? digest : "";
    free(digest);
    return text;
}

// A field value from outside stays one line of its request.
std::string Value(const char* text)
{
    return ReplaceControlCharacters(text);
}

// The packed message text of MESSAGE's MSG behind the payload's type word and 16 bytes.
// The decoding comes back in whole groups of three; the text ends at its third NUL.
std::vector<unsigned char> NotificationPayload(const std::string& packed)
{
    int count = 0;
    char* bytes = UUDecode(packed.c_str(), &count);
    int end = 0;
    for (int nuls = 0; end < count && nuls < 3; ++end)
        if (bytes[end] == '\0')
            ++nuls;
    std::vector<unsigned char> payload(CTL_PAYLOAD_HEADER, 0);
    payload[0] = (unsigned char)(CTL_PAYLOAD_NOTIFICATION & 0xFF);
    payload[1] = (unsigned char)(CTL_PAYLOAD_NOTIFICATION >> 8);
    payload.insert(payload.end(), bytes, bytes + end);
    if (payload.back() != '\0')
        payload.push_back('\0');
    free(bytes);
    return payload;
}

}  // namespace

CTransportLink::CTransportLink(const char* computerName, CtlCallback callback, void* context)
    : m_computerName(computerName ? computerName : ""),
      m_callback(callback),
      m_context(context),
      m_thread(ThreadProc, this),
      m_wake(CreateEventA(NULL, FALSE, FALSE, NULL))
{
}

CTransportLink::~CTransportLink()
{
    Stop();
}

bool CTransportLink::Start()
{
    return m_wake.IsValid() && m_thread.Start() == 0;
}

void CTransportLink::Stop()
{
    m_thread.SignalStop();
    if (GetCurrentThreadId() != m_thread.GetThreadId())
        m_thread.WaitForExit();
}

int CTransportLink::ThreadProc(void* self)
{
    return static_cast<CTransportLink*>(self)->Run();
}

int CTransportLink::Call(int event, void* data)
{
    // Once asked to stop, the agent hears nothing more.
    if (Stopping() || !m_callback)
        return 0;
    return m_callback(event, m_context, data);
}

void CTransportLink::ReportLink(int first, int second)
{
    CtlLinkStatusEvent status = {0, first, second};
    Call(CTL_LINKSTATUS, &status);
}

std::string CTransportLink::Setting(const char* key)
{
    char buffer[1024] = "";
    CtlConfigStringEvent request = {"HTTP", key, buffer, (int)sizeof buffer};
    Call(CTL_CONFIGSTR, &request);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

void CTransportLink::Push(int gateway, std::string request)
{
    if (request.size() > kMaxRequest) {
        TracePrintf("CTransportLink::Push - request of %u bytes dropped\n", (unsigned)request.size());
        return;
    }
    {
        CSingleLock lock(&m_lock, true);
        if (m_queue.size() >= kMaxQueued)
            m_queue.pop_front();
        m_queue.push_back(Outbound{gateway, std::move(request)});
    }
    SetEvent(m_wake);
}

void CTransportLink::QueueReport(const char* verb, const CtlReceiptRecord& record)
{
    int gateway = 0;
    {
        CSingleLock lock(&m_lock, true);
        auto found = m_deliveredBy.find(record.messageId);
        if (found != m_deliveredBy.end())
            gateway = found->second;
    }
    Push(gateway, WireNotificationRequest(verb, {{"ID", std::to_string(record.messageId)},
                                                 {"UF", std::to_string(record.value)},
                                                 {"UN", Value(record.userName)}}));
}

void CTransportLink::QueueFileInfo(const char* linkName)
{
    Push(0, WireNotificationRequest("GETFILEINFO", {{"LINK", Value(linkName)}}));
}

void CTransportLink::SetUserStatus(const CtlUserStatusRecord& record)
{
    std::string request = WireNotificationRequest("USERSTATUS", {{"USER", Value(record.userName)},
                                                                 {"DEPT", Value(record.departments)},
                                                                 {"APPTYPE", std::to_string(record.appType)}});
    if (request.size() > kMaxRequest)
        return;
    {
        CSingleLock lock(&m_lock, true);
        m_userStatus = request;
        m_userStatusChanged = true;
    }
    SetEvent(m_wake);
}

int CTransportLink::Run()
{
    WSADATA data;
    bool sockets = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    // Every wait of the socket also ends at the stop; the stop event exists once started.
    WireSocket socket(m_thread.GetStopEvent());
    m_socket = &socket;
    DWORD delay = kFirstRetryDelayMs;
    while (!Stopping()) {
        const char* const keys[2] = {"*GatewayAddress", "*SecondaryGateway"};
        const int gateways[2] = {CTL_GATEWAY_PRIMARY, CTL_GATEWAY_SECONDARY};
        int status = CTL_LINK_NO_SETTINGS, detail = 0;
        bool linked = false, served = false;
        for (int i = 0; i < 2 && !Stopping() && !linked; ++i) {
            std::string address = Setting(keys[i]);
            if (address.empty())
                continue;
            int opened = OpenLink(gateways[i], address, &status, &detail);
            if (opened < 0)
                break;
            if (opened == 0) {
                ReportLink(status, detail);
                continue;
            }
            linked = true;
            ULONGLONG start = GetTickCount64();
            if (Serve(gateways[i]))
                break;
            // A gateway that ends each link at once is not asked again without a pause.
            served = GetTickCount64() - start >= kShortLinkMs;
            if (served)
                delay = kFirstRetryDelayMs;
        }
        m_socket->Close();
        m_server.clear();
        // A link that was up is tried again at once; a round that found no gateway waits.
        if (!served && !Stopping()) {
            if (!linked && status == CTL_LINK_NO_SETTINGS)
                ReportLink(status, 0);
            WaitForSingleObject(m_thread.GetStopEvent(), delay);
            delay = delay * 2 > kMaxRetryDelayMs ? kMaxRetryDelayMs : delay * 2;
        }
    }
    m_socket->Close();
    m_socket = nullptr;
    if (sockets)
        WSACleanup();
    return 0;
}

int CTransportLink::OpenLink(int gateway, const std::string& address, int* status, int* detail)
{
    *status = CTL_LINK_NO_GATEWAY;
    *detail = 0;
    sockaddr_in target;
    if (!ResolveGateway(address, &target)) {
        *detail = WSAGetLastError();
        return 0;
    }
    if (!m_socket->Connect(target, kConnectTimeoutMs)) {
        *detail = m_socket->LastError();
        return Stopping() ? -1 : 0;
    }
    std::string open = WireRequest("OPEN", {{"CLIENT_VERSION", kVersion},
                                            {"CLIENT_NAME", Value(m_computerName.c_str())},
                                            {"GSK", KeyDigest(Setting("*Gsk"))},
                                            {"PROTOCOL_VER", "1.1"},
                                            {"APPTYPE", std::to_string(APPTYPE_AGENT)},
                                            {"DEPT", Value(Setting("*Dept").c_str())}});
    *status = CTL_LINK_LOST;
    if (open.size() > kMaxRequest || !m_socket->Send(open)) {
        *detail = m_socket->LastError();
        m_socket->Close();
        return Stopping() ? -1 : 0;
    }
    WireFrame frame;
    while (m_socket->NextSkippingHeartbeats(frame, kOpenReplyTimeoutMs)) {
        if (!frame.IsVerb("OPEN_REPLY"))
            continue;
        if (frame.Number("RESULT", -1) != 0) {
            *status = CTL_LINK_REFUSED;
            *detail = (int)frame.Number("FAILED_REASON");
            m_socket->Close();
            return 0;
        }
        long cmpi = frame.Number("CMPI", 60);
        m_cmpi = cmpi >= 5 ? (int)cmpi : 5;
        m_server = address;
        return 1;
    }
    *detail = m_socket->LastError();
    m_socket->Close();
    return Stopping() ? -1 : 0;
}

bool CTransportLink::SendRequest(const std::string& request)
{
    if (!m_socket->Send(request))
        return false;
    m_lastSend = GetTickCount64();
    return true;
}

bool CTransportLink::Flush(int gateway)
{
    std::string userStatus;
    std::vector<Outbound> due;
    {
        CSingleLock lock(&m_lock, true);
        if (m_userStatusChanged)
            userStatus = m_userStatus;
        m_userStatusChanged = false;
        for (auto item = m_queue.begin(); item != m_queue.end();) {
            if (item->gateway == 0 || item->gateway == gateway) {
                due.push_back(std::move(*item));
                item = m_queue.erase(item);
            } else {
                ++item;
            }
        }
    }
    bool sent = userStatus.empty() || SendRequest(userStatus);
    size_t done = 0;
    while (sent && done < due.size() && SendRequest(due[done].request))
        ++done;
    if (done == due.size() && sent)
        return true;
    // What did not go out waits for the next link, in its order.
    CSingleLock lock(&m_lock, true);
    if (!sent)
        m_userStatusChanged = true;
    m_queue.insert(m_queue.begin(), std::make_move_iterator(due.begin() + done), std::make_move_iterator(due.end()));
    return false;
}

void CTransportLink::HandleMessage(int gateway, const WireFrame& frame)
{
    long id = frame.Number("ID");
    std::vector<unsigned char> payload = NotificationPayload(frame.Text("MSG"));
    {
        CSingleLock lock(&m_lock, true);
        m_deliveredBy[(int)id] = gateway;
    }
    CtlDataEvent data = {};
    data.payload = payload.data();
    data.length = (int)payload.size();
    data.messageId = (int)id;
    data.secondValue = gateway;
    Call(CTL_DATAEX, &data);
}

ULONGLONG CTransportLink::LinkDeadline() const
{
    // The gateway heartbeats a link idle both ways for CMPI * 5 / 4 seconds, on its
    // 5-second tick.
    ULONGLONG last = m_lastReceive > m_lastSend ? m_lastReceive : m_lastSend;
    return last + (ULONGLONG)(m_cmpi * 5 / 4) * 1000 + 5000 + kDeadLinkMarginMs;
}

bool CTransportLink::Serve(int gateway)
{
    {
        // The gateway of a new link has not heard the logged-on user yet.
        CSingleLock lock(&m_lock, true);
        m_userStatusChanged = !m_userStatus.empty();
    }
    m_lastReceive = m_lastSend = GetTickCount64();
    ReportLink(CTL_LINK_UP, 0);
    if (!Flush(gateway)) {
        ReportLink(CTL_LINK_LOST, m_socket->LastError());
        return Stopping();
    }
    HANDLE handles[3] = {m_thread.GetStopEvent(), m_wake, m_socket->NetworkEvent()};
    for (;;) {
        ULONGLONG deadline = LinkDeadline();
        ULONGLONG now = GetTickCount64();
        DWORD wait = now >= deadline ? 0 : (DWORD)(deadline - now);
        if (WaitForMultipleObjects(3, handles, FALSE, wait) == WAIT_OBJECT_0 || Stopping())
            return true;
        WireFrame frame;
        while (m_socket->Next(frame, 0)) {
            m_lastReceive = GetTickCount64();
            if (frame.IsVerb("MESSAGE")) {
                HandleMessage(gateway, frame);
            } else if (frame.IsVerb("CONFIG_UPDATE")) {
                long cmpi = frame.Number("CMPI", m_cmpi);
                m_cmpi = cmpi >= 5 ? (int)cmpi : 5;
            } else if (frame.IsVerb("CONNECT")) {
                // No session is ever taken: the gateway hears at once that there is none.
                Call(CTL_CALLED, NULL);
                if (!SendRequest(WireRequest("HANGUP", {{"CONNECTION_ID", frame.Text("CONNECTION_ID")}}))) {
                    ReportLink(CTL_LINK_LOST, m_socket->LastError());
                    return Stopping();
                }
            } else if (frame.IsVerb("HANGUP")) {
                Call(CTL_HUNGUP, NULL);
            } else if (frame.IsVerb("GETFILEINFO_REPLY")) {
                std::string link = frame.Text("LINK"), name = frame.Text("FNAME"), sub = frame.Text("SUB");
                unsigned long long size = _strtoui64(frame.Text("FSIZE").c_str(), NULL, 10);
                unsigned long long time = _strtoui64(frame.Text("LWT").c_str(), NULL, 10);
                CtlFileInfoEvent info = {link.c_str(),        name.c_str(), sub.c_str(),         (DWORD)size,
                                         (DWORD)(size >> 32), (DWORD)time,  (DWORD)(time >> 32), m_server.c_str()};
                if (frame.Number("RESULT", -1) == 0)
                    Call(CTL_FILEINFO, &info);
            }
            // HEARTBEAT, ACK and the rest only show that the link lives.
            if (Stopping())
                return true;
        }
        if (Stopping())
            return true;
        int error = m_socket->LastError();
        if (error != WSAETIMEDOUT) {
            ReportLink(CTL_LINK_LOST, error);
            return false;
        }
        if (!Flush(gateway)) {
            ReportLink(CTL_LINK_LOST, m_socket->LastError());
            return false;
        }
        if (GetTickCount64() >= LinkDeadline()) {
            ReportLink(CTL_LINK_DEAD, 0);
            return false;
        }
    }
}
