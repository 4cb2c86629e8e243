// kestrelnet.dll: our stand-in for the outside transport library of the agent. It exports
// every function the agent's binding looks up; those the agent never calls do nothing and
// return 0. The link itself is CTransportLink.
#include <winsock2.h>
#include <windows.h>

#include "CtlRecords.h"
#include "RefPtr.h"
#include "TransportLink.h"
#include "zorbthread.h"

namespace {

const char kReceivedVerb[] = "MESSAGERECEIVED";
const char kAcknowledgedVerb[] = "MESSAGEACK";

zorb2::CCriticalSection g_lock;
RefPtr<CTransportLink> g_link;

// Runs a report on the open link under the lock; -1 without a link or a record.
template <class Record, class Report> int OnLink(const Record* record, Report report)
{
    CSingleLock lock(&g_lock, true);
    if (!g_link || !record)
        return -1;
    report(*g_link.Get(), *record);
    return 0;
}

}  // namespace

extern "C" {

int __cdecl ctl_open(const char* computerName, int unit, int appType, const char* bridge, int retries, int port,
                     CtlCallback callback, void* context, int flags, void* out32, void* out8, void* out4)
{
    CSingleLock lock(&g_lock, true);
    if (g_link || !callback)
        return -1;
    RefPtr<CTransportLink> link = RefPtr<CTransportLink>::Adopt(new CTransportLink(computerName, callback, context));
    if (!link->Start())
        return -1;
    g_link = std::move(link);
    return 0;
}

// No callback starts after this returns. The link's threads are joined before it returns;
// called from inside a callback, the caller's thread ends once that callback has returned,
// and the link is freed by the last of its threads, whose references also keep this
// library loaded until they are gone.
int __cdecl ctl_close()
{
    RefPtr<CTransportLink> link;
    {
        CSingleLock lock(&g_lock, true);
        link = std::move(g_link);
    }
    // Closed outside the lock: a callback in progress may still call a report function.
    if (link)
        link->Close();
    return 0;
}

int __cdecl ctl_messagereceived(const CtlReceiptRecord* record)
{
    return OnLink(record, [](CTransportLink& link, const CtlReceiptRecord& r) {
        link.QueueReport(kReceivedVerb, r.messageId, r.value, r.userName, 0);
    });
}

int __cdecl ctl_messageacknowledged(const CtlReceiptRecord* record)
{
    return OnLink(record, [](CTransportLink& link, const CtlReceiptRecord& r) {
        link.QueueReport(kAcknowledgedVerb, r.messageId, r.value, r.userName, 0);
    });
}

// Either report with the gateway that delivered its notification.
int __cdecl ctl_messagereport(const CtlGatewayReportRecord* record)
{
    if (record && record->kind != CTL_REPORT_RECEIVED && record->kind != CTL_REPORT_ACKNOWLEDGED)
        return -1;
    return OnLink(record, [](CTransportLink& link, const CtlGatewayReportRecord& r) {
        link.QueueReport(r.kind == CTL_REPORT_RECEIVED ? kReceivedVerb : kAcknowledgedVerb, r.messageId, r.value,
                         r.userName, r.gateway);
    });
}

int __cdecl ctl_getfileinfo(const CtlFileInfoRequest* request)
{
    return OnLink(request, [](CTransportLink& link, const CtlFileInfoRequest& r) { link.QueueFileInfo(r.linkName); });
}

int __cdecl ctl_userstatus(const CtlUserStatusRecord* record)
{
    return OnLink(record, [](CTransportLink& link, const CtlUserStatusRecord& r) { link.SetUserStatus(r); });
}

#define CTL_UNUSED(name)                                                                                               \
    int __cdecl name()                                                                                                 \
    {                                                                                                                  \
        return 0;                                                                                                      \
    }
CTL_UNUSED(ctl_version)
CTL_UNUSED(ctl_installed)
CTL_UNUSED(ctl_netname)
CTL_UNUSED(ctl_remotename)
CTL_UNUSED(ctl_bridgename)
CTL_UNUSED(ctl_networks)
CTL_UNUSED(ctl_pingnet)
CTL_UNUSED(ctl_findslaves)
CTL_UNUSED(ctl_getsession)
CTL_UNUSED(ctl_call)
CTL_UNUSED(ctl_hangup)
CTL_UNUSED(ctl_nsessions)
CTL_UNUSED(ctl_connected)
CTL_UNUSED(ctl_send)
CTL_UNUSED(ctl_sendex)
CTL_UNUSED(ctl_sendif)
CTL_UNUSED(ctl_sendto)
CTL_UNUSED(ctl_subset)
CTL_UNUSED(ctl_pause)
CTL_UNUSED(ctl_helpreq)
CTL_UNUSED(ctl_maxpacket)
CTL_UNUSED(ctl_openremote)
CTL_UNUSED(ctl_closeremote)
CTL_UNUSED(ctl_callremote)
CTL_UNUSED(ctl_myaddr)
CTL_UNUSED(ctl_loadbridge)
CTL_UNUSED(ctl_getfailedreason)
CTL_UNUSED(ctl_escape)
}
