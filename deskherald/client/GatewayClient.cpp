/*
 * Connects the agent to its transport library in both directions. Connect stores the gateway
 * settings and opens the transport, which then calls back through TransportCallback with this
 * object as its context. OnTransportEvent answers the transport's setting requests from the
 * settings cache and hands messages, link changes and file answers to the owner. Reports go the
 * other way, through the table of bound functions, so Connect has to run before them: until then
 * the table is zeroed and the report methods return without sending.
 */
#include "GatewayClient.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "PackedMessage.h"
#include "TraceClient.h"

namespace {

std::string HostAndPort(const char* host, int port)
{
    char text[300];
    snprintf(text, sizeof text, "%s:%d", host ? host : "", port);
    return text;
}

}  // namespace

CGatewayClient::CGatewayClient(IGatewayClientCallback* owner) : m_owner(owner)
{
    memset(&m_api, 0, sizeof m_api);
}

CGatewayClient::~CGatewayClient()
{
    // The order matters: ctl_close is code inside the library, so it has to run before
    // FreeLibrary, while the settings and the owner pointer that callbacks use still exist.
    if (m_bound) {
        m_api.ctl_close();
        m_bound = false;
        memset(&m_api, 0, sizeof m_api);
    }
    if (m_library)
        FreeLibrary(m_library);
}

bool CGatewayClient::Connect(const char* keyText, const char* primary, const char* departments, const char* secondary,
                             int primaryPort, int secondaryPort)
{
    if (!m_library)
        m_library = LoadTransportLibrary();
    // A later Connect keeps the library and table it already has, and goes on to store the new
    // settings and call ctl_open again.
    if (!m_bound) {
        BindCtlApi(m_library, &m_api);
        m_bound = true;
    }
    // Stored before ctl_open, because the transport fetches these values through CTL_CONFIGSTR
    // callbacks and could ask as soon as it is opened.
    m_settings.SetString(CTL_SECTION_HTTP, CTL_KEY_GATEWAY, HostAndPort(primary, primaryPort).c_str());
    m_settings.SetString(CTL_SECTION_HTTP, CTL_KEY_GSK, keyText);
    m_settings.SetString(CTL_SECTION_HTTP, CTL_KEY_DEPT, departments);
    if (secondary)
        m_settings.SetString(CTL_SECTION_HTTP, CTL_KEY_SECONDARY, HostAndPort(secondary, secondaryPort).c_str());

    char computerName[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof computerName;
    // If the name cannot be read, the transport is opened with an empty one rather than with
    // whatever the failed call left in the buffer.
    if (!GetComputerNameA(computerName, &size))
        computerName[0] = '\0';
    char out32[32], out8[8], out4[4];
    // The transport gets this object's address as its callback context, so the object must stay
    // alive and in place until ctl_close.
    m_api.ctl_open(computerName, -1, APPTYPE_AGENT, "", 10, -1, TransportCallback, this, 0, out32, out8, out4);
    return true;
}

// Common path of both reports. It prefers the newer ctl_messagereport, which takes kind and
// gateway in one record, and otherwise picks one of the two older functions by kind; their record
// has no field for the gateway, so that value is dropped.
void CGatewayClient::SendReceipt(int kind, int messageId, int value, const char* userName, int gateway)
{
    // OnData hands out -1 for a plain CTL_DATA message, so an owner can pass the id back unchanged
    // and nothing is sent for it.
    if (messageId == -1)
        return;
    userName = userName ? userName : "";
    if (m_api.ctl_messagereport) {
        CtlGatewayReportRecord record = {(int)sizeof record, kind, messageId, value, userName, gateway};
        m_api.ctl_messagereport(&record);
        return;
    }
    CtlReceiptFunc function =
        kind == CTL_REPORT_RECEIVED ? m_api.ctl_messagereceived : m_api.ctl_messageacknowledged;
    if (!function)
        return;
    CtlReceiptRecord record = {(int)sizeof record, messageId, value, userName};
    function(&record);
}

void CGatewayClient::MessageReceived(int messageId, int value, const char* userName, int gateway)
{
    SendReceipt(CTL_REPORT_RECEIVED, messageId, value, userName, gateway);
}

void CGatewayClient::MessageAcknowledged(int messageId, int value, const char* userName, int gateway)
{
    SendReceipt(CTL_REPORT_ACKNOWLEDGED, messageId, value, userName, gateway);
}

void CGatewayClient::GetFileInfo(const char* linkName)
{
    if (!m_api.ctl_getfileinfo)
        return;
    CtlFileInfoRequest request = {(int)sizeof request, linkName ? linkName : ""};
    m_api.ctl_getfileinfo(&request);
}

void CGatewayClient::UserStatus(const char* userName, const char* departments)
{
    if (!m_api.ctl_userstatus)
        return;
    CtlUserStatusRecord record = {(int)sizeof record, userName ? userName : "", departments ? departments : "",
                                  APPTYPE_AGENT};
    m_api.ctl_userstatus(&record);
}

// The transport takes a plain function, so the object comes back as the context pointer given to
// ctl_open. The virtual call lets a derived class see the events first.
int __cdecl CGatewayClient::TransportCallback(int event, void* client, void* data)
{
    return client ? static_cast<CGatewayClient*>(client)->OnTransportEvent(event, data) : 0;
}

void CGatewayClient::OnData(int event, const CtlDataEvent* data)
{
    if (!data || !data->payload || data->length < 2)
        return;
    const unsigned char* payload = data->payload;
    // The payload type is in the first two bytes, low byte first: 0x34 0x12 reads as 0x1234. The
    // length test above makes both bytes readable.
    if ((payload[0] | (payload[1] << 8)) != CTL_PAYLOAD_NOTIFICATION)
        return;
    int length = data->length;
    if (length > CTL_PAYLOAD_MAX) {
        TracePrintf("ERROR!! Message received too big\n");
        return;
    }
    // At least one byte must follow the header and the last byte must be NUL, so the text ends
    // inside the payload. A lone NUL passes as an empty message.
    if (length < CTL_PAYLOAD_HEADER + 1 || payload[length - 1] != '\0') {
        TracePrintf("ERROR!! badly formatted message received\n");
        return;
    }
    // A second part without "|" gives no time-out and no caption.
    MessageParts parts = SplitMessageText((const char*)payload + CTL_PAYLOAD_HEADER, length - CTL_PAYLOAD_HEADER,
                                          TimingWithoutBar::NoTimeoutNoCaption);
    // These pointers refer to strings in parts, which end with this call, so the owner must copy
    // what it wants to keep.
    const char* text = parts.text.c_str();
    const char* caption = parts.caption.c_str();
    int timeout = parts.timeout, flags = parts.flags;
    // The id and second value are read for CTL_DATAEX alone. A CTL_DATA message gets -1, which
    // suppresses its reports, and 0 for a gateway that is not known.
    int messageId = event == CTL_DATAEX ? data->messageId : -1;
    int secondValue = event == CTL_DATAEX ? data->secondValue : 0;
    TracePrintf("Message received:[%s] caption:[%s] timeout:[%d] flags: [%d]\n", text, caption, timeout, flags);
    if (m_owner)
        m_owner->OnMessage(text, caption, flags, timeout, messageId, secondValue);
}

// The return value carries an answer for the two configuration events; the other events return 0,
// including unknown ones.
int CGatewayClient::OnTransportEvent(int event, void* data)
{
    switch (event) {
    case CTL_DATA:
    case CTL_DATAEX:
        OnData(event, static_cast<const CtlDataEvent*>(data));
        return 0;
    case CTL_ERROR: {
        int reason = data ? static_cast<const CtlErrorEvent*>(data)->reason : 0;
        if (reason == CTL_ERR_NO_BRIDGE)
            TracePrintf("ERR: NO_BRIDGE\n");
        else if (reason == CTL_ERR_NO_UDP_RESPONSE || reason == CTL_ERR_NO_UDP_RESPONSE2)
            TracePrintf("ERR: NO_UDP_RESPONSE\n");
        return 0;
    }
    case CTL_HUNGUP:
        TracePrintf("CTL_HUNGUP\n");
        return 0;
    case CTL_NETDIED:
        TracePrintf("CTL_NETDIED\n");
        return 0;
    case CTL_CALLED:
        TracePrintf("CTL_CALLED\n");
        return 0;
    case CTL_CALLED_CONTROL:
        TracePrintf("CTL_CALLED_CONTROL\n");
        return 0;
    case CTL_CONFIGSTR: {
        const CtlConfigStringEvent* request = static_cast<const CtlConfigStringEvent*>(data);
        if (!request)
            return 0;
        // A copy made under the cache's lock, so filling the buffer below needs no lock even if a
        // setting is replaced meanwhile.
        std::string text = m_settings.GetString(request->section, request->key);
        if (request->buffer && request->size > 0) {
            // Always ends with a NUL inside the buffer; the rest is NULs too.
            size_t copied = text.size() < (size_t)request->size ? text.size() : (size_t)request->size - 1;
            memset(request->buffer, 0, request->size);
            memcpy(request->buffer, text.data(), copied);
        }
        // The full length, even when the text was cut or no buffer was given: a 13-character text
        // and a size of 8 copy 7 characters and return 13.
        return (int)text.size();
    }
    case CTL_CONFIGINT: {
        const CtlConfigIntEvent* request = static_cast<const CtlConfigIntEvent*>(data);
        if (!request)
            return 0;
        // This class stores no numbers itself, so the transport gets its own default back unless a
        // number was set through Settings().
        int value = m_settings.GetInt(request->section, request->key, request->defaultValue);
        TracePrintf("CTL_CONFIGINT [%s] %s - returned: %d\n", request->section ? request->section : "",
                    request->key ? request->key : "", value);
        return value;
    }
    case CTL_LINKSTATUS:
        if (data && m_owner) {
            const CtlLinkStatusEvent* status = static_cast<const CtlLinkStatusEvent*>(data);
            m_owner->OnLinkStatus(status->first, status->second);
        }
        return 0;
    case CTL_FILEINFO:
        if (data && m_owner) {
            const CtlFileInfoEvent* info = static_cast<const CtlFileInfoEvent*>(data);
            m_owner->OnFileInfo(info->linkName, info->fileName, info->subfolder, info->sizeLow, info->sizeHigh,
                                info->timeLow, info->timeHigh, info->server);
        }
        return 0;
    default:
        return 0;
    }
}
