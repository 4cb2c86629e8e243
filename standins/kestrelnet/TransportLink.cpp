#include "TransportLink.h"

#include <iphlpapi.h>
#include <stdio.h>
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
const ULONGLONG kShortLinkMs = 10000;
// Beyond the gateway's heartbeat interval and its 5-second tick, before a silent link
// counts as dead.
const DWORD kDeadLinkMarginMs = 5000;
const char kVersion[] = "kestrelnet 1.0";
// The gateway's own bounds of CMPI: at least 5 seconds, at most the seconds whose
// milliseconds fit 31 bits.
const long kMinCmpi = 5;
const long kMaxCmpi = 0x7FFFFFFF / 1000;

int ClampCmpi(long seconds)
{
    return (int)(seconds < kMinCmpi ? kMinCmpi : seconds > kMaxCmpi ? kMaxCmpi : seconds);
}

// The dotted IPv4 address of this end of the connected socket; empty when unknown.
std::string LocalAddress(SOCKET s)
{
    sockaddr_in local = {};
    int size = sizeof local;
    if (getsockname(s, (sockaddr*)&local, &size) != 0 || local.sin_family != AF_INET)
        return std::string();
    const unsigned char* b = (const unsigned char*)&local.sin_addr;
    char text[16];
    snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

std::string DnsHostName()
{
    char name[256] = "";
    DWORD size = sizeof name;
    return GetComputerNameExA(ComputerNameDnsHostname, name, &size) ? name : "";
}

// The address of the first physical adapter as 12 upper-case hex digits: an Ethernet or
// wireless one first, else any with a six-byte address that is not all zero.
std::string FirstAdapterMac()
{
    ULONG size = 0;
    if (GetAdaptersInfo(NULL, &size) != ERROR_BUFFER_OVERFLOW || size == 0)
        return std::string();
    std::vector<BYTE> buffer(size);
    IP_ADAPTER_INFO* adapters = (IP_ADAPTER_INFO*)buffer.data();
    if (GetAdaptersInfo(adapters, &size) != NO_ERROR)
        return std::string();
    const IP_ADAPTER_INFO* chosen = nullptr;
    for (int pass = 0; pass < 2 && !chosen; ++pass) {
        for (const IP_ADAPTER_INFO* a = adapters; a && !chosen; a = a->Next) {
            bool physical = a->Type == MIB_IF_TYPE_ETHERNET || a->Type == IF_TYPE_IEEE80211;
            bool zero = true;
            for (UINT i = 0; i < a->AddressLength && i < sizeof a->Address; ++i)
                zero = zero && a->Address[i] == 0;
            if (a->AddressLength == 6 && !zero && (physical || pass == 1))
                chosen = a;
        }
    }
    if (!chosen)
        return std::string();
    char text[13];
    const BYTE* m = chosen->Address;
    snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return text;
}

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
      m_wake(CreateEventA(NULL, FALSE, FALSE, NULL)),
      m_courier(CourierProc, this),
      m_courierWake(CreateEventA(NULL, FALSE, FALSE, NULL)),
      m_primaryBack(CreateEventA(NULL, FALSE, FALSE, NULL)),
      m_callbackEnded(CreateEventA(NULL, FALSE, FALSE, NULL))
{
}

// Runs once no thread holds a reference: the threads are gone or on their way out.
CTransportLink::~CTransportLink()
{
    for (int gateway = 0; gateway < 3; ++gateway)
        TraceGivenUp(gateway);
}

void CTransportLink::AddRef()
{
    InterlockedIncrement(&m_refs);
}

void CTransportLink::Release()
{
    if (InterlockedDecrement(&m_refs) == 0)
        delete this;
}

bool CTransportLink::StartThread(zorb2::zorbthread& thread)
{
    // The thread's own reference of this library: code of it runs until the thread ends.
    HMODULE module = NULL;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&ThreadProc), &module))
        return false;
    AddRef();
    if (thread.Start() == 0)
        return true;
    Release();
    FreeLibrary(module);
    return false;
}

void CTransportLink::ExitLinkThread(CTransportLink* link)
{
    HMODULE module = NULL;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ThreadProc), &module);
    link->Release();
    FreeLibraryAndExitThread(module, 0);
}

bool CTransportLink::Start()
{
    if (!m_wake.IsValid() || !m_courierWake.IsValid() || !m_primaryBack.IsValid() || !m_callbackEnded.IsValid() ||
        !StartThread(m_courier))
        return false;
    if (StartThread(m_thread))
        return true;
    m_courier.SignalStop();
    m_courier.WaitForExit();
    return false;
}

int CTransportLink::LinkThreadIndex() const
{
    DWORD self = GetCurrentThreadId();
    return self == m_thread.GetThreadId() ? 0 : self == m_courier.GetThreadId() ? 1 : -1;
}

void CTransportLink::Close()
{
    {
        CSingleLock lock(&m_gate, true);
        m_closed = true;
    }
    m_thread.SignalStop();
    m_courier.SignalStop();
    int self = LinkThreadIndex();
    if (self < 0) {
        m_thread.WaitForExit();
        m_courier.WaitForExit();
        return;
    }
    // Inside a callback of one link thread: the other thread's callback, begun before the
    // gate closed, ends before the caller goes on. This thread cannot be waited for, and
    // neither can the other one when its callback is closing too: each would wait for the
    // other's callback for ever.
    int other = 1 - self;
    {
        CSingleLock lock(&m_gate, true);
        m_closingIn[self] = true;
    }
    for (;;) {
        {
            CSingleLock lock(&m_gate, true);
            if (m_inCallback[other] == 0 || m_closingIn[other]) {
                m_closingIn[self] = false;
                return;
            }
        }
        WaitForSingleObject(m_callbackEnded, 50);
    }
}

const char* CTransportLink::AddressKey(int gateway)
{
    return gateway == CTL_GATEWAY_SECONDARY ? "*SecondaryGateway" : "*GatewayAddress";
}

void CTransportLink::SetAttached(int gateway)
{
    {
        CSingleLock lock(&m_lock, true);
        m_attached = gateway;
        // The courier's clock for the other gateway starts with this link: the primary is
        // tried again a minute after the link went to the secondary.
        if (gateway) {
            int other = gateway == CTL_GATEWAY_PRIMARY ? CTL_GATEWAY_SECONDARY : CTL_GATEWAY_PRIMARY;
            m_lastTry[other] = GetTickCount64();
            m_retryDelay[other] = 0;
        }
    }
    SetEvent(m_courierWake);
}

int CTransportLink::ThreadProc(void* self)
{
    CTransportLink* link = static_cast<CTransportLink*>(self);
    link->Run();
    ExitLinkThread(link);
}

int CTransportLink::Call(int event, void* data)
{
    // Once closed, the agent hears nothing more: a callback starts only through the open
    // gate, and Close waits for the ones inside.
    int index = LinkThreadIndex();
    {
        CSingleLock lock(&m_gate, true);
        if (m_closed || !m_callback || index < 0)
            return 0;
        ++m_inCallback[index];
    }
    int result = m_callback(event, m_context, data);
    {
        CSingleLock lock(&m_gate, true);
        --m_inCallback[index];
    }
    SetEvent(m_callbackEnded);
    return result;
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

int CTransportLink::DropOldest(bool owed)
{
    for (auto item = m_queue.begin(); item != m_queue.end(); ++item) {
        if (item->owed != owed)
            continue;
        int gateway = item->gateway;
        m_queue.erase(item);
        --(owed ? m_owedQueued : m_otherQueued);
        return gateway;
    }
    return 0;
}

void CTransportLink::Push(int gateway, std::string request, bool owed, ReportKey key)
{
    if (request.size() > kMaxRequest) {
        TracePrintf("CTransportLink::Push - request of %u bytes dropped\n", (unsigned)request.size());
        return;
    }
    {
        CSingleLock lock(&m_lock, true);
        if ((owed ? m_owedQueued >= kMaxOwedReports : m_otherQueued >= kMaxQueued))
            ++m_givenUp[DropOldest(owed)];
        m_queue.push_back(Outbound{gateway, std::move(request), owed, std::move(key)});
        ++(owed ? m_owedQueued : m_otherQueued);
    }
    SetEvent(m_wake);
    if (gateway)
        SetEvent(m_courierWake);
}

void CTransportLink::TraceGivenUp(int gateway)
{
    size_t count;
    {
        CSingleLock lock(&m_lock, true);
        count = m_givenUp[gateway];
        m_givenUp[gateway] = 0;
    }
    if (count)
        TracePrintf("CTransportLink - %u requests for gateway %d given up while it was away: more were waiting "
                    "than the %u owed reports and %u other requests kept\n",
                    (unsigned)count, gateway, (unsigned)kMaxOwedReports, (unsigned)kMaxQueued);
}

void CTransportLink::QueueReport(const char* verb, int messageId, int value, const char* userName, int gateway)
{
    std::string user = Value(userName ? userName : "");
    std::string request = WireNotificationRequest(
        verb, {{"ID", std::to_string(messageId)}, {"UF", std::to_string(value)}, {"UN", user}});
    bool owed = false;
    {
        CSingleLock lock(&m_lock, true);
        if (gateway != CTL_GATEWAY_PRIMARY && gateway != CTL_GATEWAY_SECONDARY) {
            auto found = m_deliveredBy.find(messageId);
            gateway = found != m_deliveredBy.end() ? found->second : 0;
        }
        owed = m_delivered.count(std::make_pair(gateway, messageId)) != 0;
        if (owed) {
            auto taken = m_reported.emplace(ReportKey(gateway, messageId, verb, user), value);
            if (!taken.second && taken.first->second == value) {
                TracePrintf("CTransportLink - a repeated %s of %d for gateway %d dropped\n", verb, messageId, gateway);
                return;
            }
            if (!taken.second) {
                // The same report with another value: the newer word stands where the older
                // one still waits, and goes out beside it when that one has already gone.
                taken.first->second = value;
                for (Outbound& item : m_queue) {
                    if (item.owed && item.key == taken.first->first) {
                        item.request = request;
                        return;
                    }
                }
            }
        }
    }
    Push(gateway, std::move(request), owed, ReportKey(gateway, messageId, verb, user));
}

void CTransportLink::QueueFileInfo(const char* linkName)
{
    Push(0, WireNotificationRequest("GETFILEINFO", {{"LINK", Value(linkName)}}), false);
}

void CTransportLink::RememberDelivery(int gateway, int messageId)
{
    m_deliveredBy[messageId] = gateway;
    if (!m_delivered.insert(std::make_pair(gateway, messageId)).second)
        return;
    m_deliveries.push_back(std::make_pair(gateway, messageId));
    if (m_deliveries.size() <= kMaxRemembered)
        return;
    std::pair<int, int> oldest = m_deliveries.front();
    m_deliveries.pop_front();
    m_delivered.erase(oldest);
    auto by = m_deliveredBy.find(oldest.second);
    if (by != m_deliveredBy.end() && by->second == oldest.first)
        m_deliveredBy.erase(by);
    m_reported.erase(m_reported.lower_bound(ReportKey(oldest.first, oldest.second, "", "")),
                     m_reported.lower_bound(ReportKey(oldest.first, oldest.second + 1, "", "")));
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
    socket.SetMaxFrame(kMaxFrameBytes);
    m_socket = &socket;
    DWORD delay = kFirstRetryDelayMs;
    while (!Stopping()) {
        const int gateways[2] = {CTL_GATEWAY_PRIMARY, CTL_GATEWAY_SECONDARY};
        int status = CTL_LINK_NO_SETTINGS, detail = 0;
        bool linked = false, served = false;
        for (int i = 0; i < 2 && !Stopping() && !linked; ++i) {
            std::string address = Setting(AddressKey(gateways[i]));
            if (address.empty())
                continue;
            int opened = OpenLink(socket, address, &status, &detail, &m_cmpi);
            if (opened < 0)
                break;
            if (opened == 0) {
                ReportLink(status, detail);
                continue;
            }
            linked = true;
            m_server = address;
            ULONGLONG start = GetTickCount64();
            SetAttached(gateways[i]);
            ServeEnd end = Serve(gateways[i]);
            SetAttached(0);
            if (end == SERVE_STOPPED)
                break;
            // A gateway that ends each link at once is not asked again without a pause;
            // the primary that is back is asked at once.
            served = end == SERVE_MOVED || GetTickCount64() - start >= kShortLinkMs;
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

int CTransportLink::OpenLink(WireSocket& socket, const std::string& address, int* status, int* detail, int* cmpi)
{
    *status = CTL_LINK_NO_GATEWAY;
    *detail = 0;
    sockaddr_in target;
    if (!ResolveGateway(address, &target)) {
        *detail = WSAGetLastError();
        return 0;
    }
    if (!socket.Connect(target, kConnectTimeoutMs)) {
        *detail = socket.LastError();
        return Stopping() ? -1 : 0;
    }
    // The PC's own identity texts: a receipt's exact match and an acknowledgement's loose
    // match of the gateway find the same recipient row only with all of them.
    std::string open = WireRequest("OPEN", {{"CLIENT_VERSION", kVersion},
                                            {"CLIENT_NAME", Value(m_computerName.c_str())},
                                            {"CLIENT_ADDR", LocalAddress(socket.Get())},
                                            {"HOSTNAME", Value(DnsHostName().c_str())},
                                            {"MACADDRESS", FirstAdapterMac()},
                                            {"GSK", KeyDigest(Setting("*Gsk"))},
                                            {"PROTOCOL_VER", "1.1"},
                                            {"APPTYPE", std::to_string(APPTYPE_AGENT)},
                                            {"DEPT", Value(Setting("*Dept").c_str())}});
    *status = CTL_LINK_LOST;
    if (open.size() > kMaxRequest || !socket.Send(open)) {
        *detail = socket.LastError();
        socket.Close();
        return Stopping() ? -1 : 0;
    }
    WireFrame frame;
    while (socket.NextSkippingHeartbeats(frame, kOpenReplyTimeoutMs)) {
        if (!frame.IsVerb("OPEN_REPLY"))
            continue;
        if (frame.Number("RESULT", -1) != 0) {
            *status = CTL_LINK_REFUSED;
            *detail = (int)frame.Number("FAILED_REASON");
            socket.Close();
            return 0;
        }
        *cmpi = ClampCmpi(frame.Number("CMPI", 60));
        return 1;
    }
    *detail = socket.LastError();
    socket.Close();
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
    {
        CSingleLock lock(&m_lock, true);
        if (m_userStatusChanged)
            userStatus = m_userStatus;
        m_userStatusChanged = false;
    }
    std::vector<Outbound> due = TakeQueued(gateway, true);
    bool sent = userStatus.empty() || SendRequest(userStatus);
    size_t done = 0;
    while (sent && done < due.size() && SendRequest(due[done].request))
        ++done;
    if (done == due.size() && sent) {
        TraceGivenUp(gateway);
        TraceGivenUp(0);
        return true;
    }
    if (!sent) {
        CSingleLock lock(&m_lock, true);
        m_userStatusChanged = true;
    }
    PutBack(due, done);
    return false;
}

void CTransportLink::HandleMessage(int gateway, const WireFrame& frame)
{
    long id = frame.Number("ID");
    std::vector<unsigned char> payload = NotificationPayload(frame.Text("MSG"));
    {
        CSingleLock lock(&m_lock, true);
        RememberDelivery(gateway, (int)id);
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
    return last + (ULONGLONG)m_cmpi * 5 / 4 * 1000 + 5000 + kDeadLinkMarginMs;
}

CTransportLink::ServeEnd CTransportLink::Serve(int gateway)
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
        return Stopping() ? SERVE_STOPPED : SERVE_ENDED;
    }
    // Only a link on the secondary gives way to the primary; a signal from before this
    // link is stale.
    ResetEvent(m_primaryBack);
    HANDLE handles[4] = {m_thread.GetStopEvent(), m_wake, m_socket->NetworkEvent(), m_primaryBack};
    DWORD count = gateway == CTL_GATEWAY_SECONDARY ? 4 : 3;
    for (;;) {
        ULONGLONG deadline = LinkDeadline();
        ULONGLONG now = GetTickCount64();
        DWORD wait = now >= deadline ? 0 : (DWORD)(deadline - now);
        DWORD woken = WaitForMultipleObjects(count, handles, FALSE, wait);
        if (woken == WAIT_OBJECT_0 || Stopping())
            return SERVE_STOPPED;
        if (woken == WAIT_OBJECT_0 + 3) {
            // What is owed to the secondary goes out before its link closes; what comes
            // later reaches it through the courier.
            Flush(gateway);
            SendRequest(WireRequest("CLOSE", {}));
            m_socket->ShutdownSend();
            TracePrintf("CTransportLink::Serve - the primary is back: the secondary's link is closed\n");
            return Stopping() ? SERVE_STOPPED : SERVE_MOVED;
        }
        WireFrame frame;
        while (m_socket->Next(frame, 0)) {
            m_lastReceive = GetTickCount64();
            if (frame.IsVerb("MESSAGE")) {
                HandleMessage(gateway, frame);
            } else if (frame.IsVerb("CONFIG_UPDATE")) {
                m_cmpi = ClampCmpi(frame.Number("CMPI", m_cmpi));
            } else if (frame.IsVerb("CONNECT")) {
                // No session is ever taken: the gateway hears at once that there is none.
                Call(CTL_CALLED, NULL);
                if (!SendRequest(WireRequest("HANGUP", {{"CONNECTION_ID", frame.Text("CONNECTION_ID")}}))) {
                    ReportLink(CTL_LINK_LOST, m_socket->LastError());
                    return Stopping() ? SERVE_STOPPED : SERVE_ENDED;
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
                return SERVE_STOPPED;
        }
        if (Stopping())
            return SERVE_STOPPED;
        int error = m_socket->LastError();
        if (error != WSAETIMEDOUT) {
            ReportLink(CTL_LINK_LOST, error);
            return SERVE_ENDED;
        }
        if (!Flush(gateway)) {
            ReportLink(CTL_LINK_LOST, m_socket->LastError());
            return SERVE_ENDED;
        }
        if (GetTickCount64() >= LinkDeadline()) {
            ReportLink(CTL_LINK_DEAD, 0);
            return SERVE_ENDED;
        }
    }
}
