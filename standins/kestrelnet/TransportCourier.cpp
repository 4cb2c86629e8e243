// The courier of the link: reports owed to the gateway the link is not attached to reach it
// on short connections of their own (OPEN, the reports, CLOSE), tried at once and then with
// back-off until it answers; and while the link is on the secondary, the primary is tried
// once a minute, so that the link goes back to it when it returns.
#include "TransportLink.h"

#include "TraceClient.h"
#include "WireCodec.h"

namespace {

// After CLOSE, how long a short connection waits for the gateway to end it.
const DWORD kCloseWaitMs = 2000;

}  // namespace

int CTransportLink::CourierProc(void* self)
{
    CTransportLink* link = static_cast<CTransportLink*>(self);
    link->RunCourier();
    ExitLinkThread(link);
}

std::vector<CTransportLink::Outbound> CTransportLink::TakeQueued(int gateway, bool alsoAnyLink)
{
    std::vector<Outbound> taken;
    CSingleLock lock(&m_lock, true);
    for (auto item = m_queue.begin(); item != m_queue.end();) {
        if (item->gateway == gateway || (alsoAnyLink && item->gateway == 0)) {
            --(item->owed ? m_owedQueued : m_otherQueued);
            taken.push_back(std::move(*item));
            item = m_queue.erase(item);
        } else {
            ++item;
        }
    }
    return taken;
}

void CTransportLink::PutBack(std::vector<Outbound>& taken, size_t from)
{
    // What did not go out waits for the next connection, in its order.
    CSingleLock lock(&m_lock, true);
    for (size_t i = from; i < taken.size(); ++i)
        ++(taken[i].owed ? m_owedQueued : m_otherQueued);
    m_queue.insert(m_queue.begin(), std::make_move_iterator(taken.begin() + from),
                   std::make_move_iterator(taken.end()));
}

int CTransportLink::NextCourierTry(ULONGLONG* due)
{
    CSingleLock lock(&m_lock, true);
    // Without a link the connection thread tries both gateways itself and sends what is
    // owed to the one it reaches.
    if (!m_attached)
        return 0;
    int other = m_attached == CTL_GATEWAY_PRIMARY ? CTL_GATEWAY_SECONDARY : CTL_GATEWAY_PRIMARY;
    bool owed = false;
    for (const Outbound& item : m_queue)
        owed = owed || item.gateway == other;
    const ULONGLONG never = ~0ULL;
    ULONGLONG when = owed ? m_lastTry[other] + m_retryDelay[other] : never;
    if (other == CTL_GATEWAY_PRIMARY && m_lastTry[other] + kPrimaryRetryMs < when)
        when = m_lastTry[other] + kPrimaryRetryMs;
    if (when == never)
        return 0;
    *due = when;
    return other;
}

int CTransportLink::RunCourier()
{
    WSADATA data;
    bool sockets = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    WireSocket socket(m_courier.GetStopEvent());
    socket.SetMaxFrame(kMaxFrameBytes);
    HANDLE handles[2] = {m_courier.GetStopEvent(), m_courierWake};
    while (!Stopping()) {
        ULONGLONG due = 0;
        int gateway = NextCourierTry(&due);
        ULONGLONG now = GetTickCount64();
        if (!gateway || due > now) {
            ULONGLONG left = gateway ? due - now : INFINITE;
            DWORD wait = left >= INFINITE ? INFINITE : (DWORD)left;
            if (WaitForMultipleObjects(2, handles, FALSE, wait) == WAIT_OBJECT_0)
                break;
            continue;
        }
        bool reached = CourierDeliver(socket, gateway);
        socket.Close();
        CSingleLock lock(&m_lock, true);
        m_lastTry[gateway] = GetTickCount64();
        DWORD delay = m_retryDelay[gateway];
        m_retryDelay[gateway] =
            reached ? 0 : delay == 0 ? kFirstRetryDelayMs : delay * 2 > kMaxRetryDelayMs ? kMaxRetryDelayMs : delay * 2;
    }
    socket.Close();
    if (sockets)
        WSACleanup();
    return 0;
}

bool CTransportLink::CourierDeliver(WireSocket& socket, int gateway)
{
    std::string address = Setting(AddressKey(gateway));
    if (address.empty()) {
        // Nothing can take what is owed to a gateway without an address.
        std::vector<Outbound> owed = TakeQueued(gateway, false);
        if (!owed.empty())
            TracePrintf("CTransportLink - %u reports for gateway %d dropped: it has no address\n",
                        (unsigned)owed.size(), gateway);
        return false;
    }
    int status = 0, detail = 0, cmpi = 0;
    if (OpenLink(socket, address, &status, &detail, &cmpi) != 1)
        return false;
    std::vector<Outbound> owed = TakeQueued(gateway, false);
    size_t sent = 0;
    while (sent < owed.size() && socket.Send(owed[sent].request))
        ++sent;
    if (sent < owed.size()) {
        PutBack(owed, sent);
        return false;
    }
    if (!owed.empty())
        TracePrintf("CTransportLink - %u reports delivered to gateway %d on a connection of their own\n",
                    (unsigned)owed.size(), gateway);
    TraceGivenUp(gateway);
    bool primaryBack;
    {
        CSingleLock lock(&m_lock, true);
        primaryBack = gateway == CTL_GATEWAY_PRIMARY && m_attached == CTL_GATEWAY_SECONDARY;
    }
    if (primaryBack)
        SetEvent(m_primaryBack);
    // A notification the gateway sent to this connection meanwhile is still the agent's.
    socket.Send(WireRequest("CLOSE", {}));
    socket.ShutdownSend();
    WireFrame frame;
    for (ULONGLONG deadline = GetTickCount64() + kCloseWaitMs; socket.NextBefore(frame, deadline);)
        if (frame.IsVerb("MESSAGE"))
            HandleMessage(gateway, frame);
    return true;
}
