// What the agent and its transport library kestrelnet.dll hand each other: the records
// the agent passes to the report functions and the data of every callback event. Both
// sides include this header, so the structures are natural ones on either architecture;
// each record's size field holds sizeof of its own structure.
#pragma once

#include <windows.h>

// The transport calls back with the event number, the context given to ctl_open and the
// event's data; it returns what the event asks for (0 for most).
typedef int(__cdecl* CtlCallback)(int event, void* context, void* data);

enum CtlEvent {
    CTL_DATA = 1,
    CTL_ERROR = 2,
    CTL_HUNGUP = 3,
    CTL_NETDIED = 6,
    CTL_CONFIGSTR = 7,
    CTL_CONFIGINT = 8,
    CTL_CALLED = 10,
    CTL_CALLED_CONTROL = 11,
    CTL_LINKSTATUS = 14,
    CTL_DATAEX = 15,
    CTL_FILEINFO = 16,
};

// The application type the agent opens with and reports.
const int APPTYPE_AGENT = 256;

// Error reasons of CTL_ERROR that the agent names.
enum : int {
    CTL_ERR_NO_BRIDGE = 0xFFFD,
    CTL_ERR_NO_UDP_RESPONSE = 0xFFF7,
    CTL_ERR_NO_UDP_RESPONSE2 = 0xFFF6,
};

// The payload of a notification: a type word, 16 bytes the agent does not read, then the
// packed message text (text, NUL, "timeout|caption", NUL, flags, NUL).
const unsigned short CTL_PAYLOAD_NOTIFICATION = 12;
const int CTL_PAYLOAD_HEADER = 18;
const int CTL_PAYLOAD_MAX = 2048;

// Which gateway delivered a notification: the second value of CTL_DATAEX.
enum : int {
    CTL_GATEWAY_PRIMARY = 1,
    CTL_GATEWAY_SECONDARY = 2,
};

// The link-status pair of CTL_LINKSTATUS: (0, 0) when a gateway accepted the link,
// otherwise what failed and a detail (the socket error or the gateway's FAILED_REASON).
enum : int {
    CTL_LINK_UP = 0,
    CTL_LINK_NO_GATEWAY = 1,   // no configured gateway could be reached; detail: socket error
    CTL_LINK_REFUSED = 2,      // a gateway refused OPEN; detail: its FAILED_REASON
    CTL_LINK_LOST = 3,         // an accepted link ended; detail: socket error, 0 when closed
    CTL_LINK_DEAD = 4,         // an accepted link went silent for too long
    CTL_LINK_NO_SETTINGS = 5,  // no gateway address is configured
};

// ---- Records the agent passes ---------------------------------------------------------

// ctl_messagereceived and ctl_messageacknowledged.
struct CtlReceiptRecord {
    int size;
    int messageId;
    int value;  // 0 receipt; 1 acknowledged by the user, 2 timed out
    const char* userName;
};

// ctl_messagereport: a receipt or an acknowledgement with the gateway that delivered the
// notification it reports, the second value of its CTL_DATAEX; 0 leaves the choice to the
// transport (the gateway that last delivered the id).
enum : int {
    CTL_REPORT_RECEIVED = 1,      // as ctl_messagereceived
    CTL_REPORT_ACKNOWLEDGED = 2,  // as ctl_messageacknowledged
};
struct CtlGatewayReportRecord {
    int size;
    int kind;  // CTL_REPORT_RECEIVED or CTL_REPORT_ACKNOWLEDGED
    int messageId;
    int value;
    const char* userName;
    int gateway;  // CTL_GATEWAY_PRIMARY or CTL_GATEWAY_SECONDARY, 0 when not known
};

// ctl_getfileinfo.
struct CtlFileInfoRequest {
    int size;
    const char* linkName;
};

// ctl_userstatus.
struct CtlUserStatusRecord {
    int size;
    const char* userName;
    const char* departments;
    int appType;  // always APPTYPE_AGENT
};

// ---- Event data the transport passes ---------------------------------------------------

// CTL_DATA and CTL_DATAEX (CTL_DATA leaves the last two unread).
struct CtlDataEvent {
    int reserved[3];
    const unsigned char* payload;
    int length;
    int messageId;
    int secondValue;  // CTL_GATEWAY_PRIMARY or CTL_GATEWAY_SECONDARY
};

struct CtlErrorEvent {
    int reserved[2];
    int reason;
};

struct CtlConfigStringEvent {
    const char* section;
    const char* key;
    char* buffer;
    int size;
};

struct CtlConfigIntEvent {
    const char* section;
    const char* key;
    int defaultValue;
};

struct CtlLinkStatusEvent {
    int reserved;
    int first;
    int second;
};

struct CtlFileInfoEvent {
    const char* linkName;
    const char* fileName;
    const char* subfolder;
    DWORD sizeLow;
    DWORD sizeHigh;
    DWORD timeLow;
    DWORD timeHigh;
    const char* server;  // host and port joined by ":"
};

// ---- The functions ----------------------------------------------------------------------

// ctl_open: computer name, -1, the application type, an empty text, 10, -1, the callback,
// its context, 0, and three output areas of 32, 8 and 4 bytes. 0 when the link thread runs.
typedef int(__cdecl* CtlOpenFunc)(const char* computerName, int unit, int appType, const char* bridge, int retries,
                                  int port, CtlCallback callback, void* context, int flags, void* out32, void* out8,
                                  void* out4);
typedef int(__cdecl* CtlCloseFunc)();
typedef int(__cdecl* CtlReceiptFunc)(const CtlReceiptRecord* record);
typedef int(__cdecl* CtlGatewayReportFunc)(const CtlGatewayReportRecord* record);
typedef int(__cdecl* CtlFileInfoFunc)(const CtlFileInfoRequest* request);
typedef int(__cdecl* CtlUserStatusFunc)(const CtlUserStatusRecord* record);
// Every other function of the binding: the agent never calls them.
typedef int(__cdecl* CtlOtherFunc)();
