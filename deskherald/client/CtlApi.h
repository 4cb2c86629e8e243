// The agent's binding to its transport library kestrelnet.dll: the functions looked up
// by name, in the library's order. The first 26 but ctl_sendex and ctl_sendto must be
// there; a missing ctl_sendex is served by ctl_send, the others may be missing. The last,
// ctl_messagereport, is newer than the rest: without it the agent reports through
// ctl_messagereceived and ctl_messageacknowledged and the transport picks the gateway.
#pragma once

#include <windows.h>

#include "CtlRecords.h"

struct CtlApi {
    CtlOtherFunc ctl_version;
    CtlOtherFunc ctl_installed;
    CtlOtherFunc ctl_netname;
    CtlOtherFunc ctl_remotename;
    CtlOtherFunc ctl_bridgename;
    CtlOtherFunc ctl_networks;
    CtlOtherFunc ctl_pingnet;
    CtlOpenFunc ctl_open;
    CtlCloseFunc ctl_close;
    CtlOtherFunc ctl_findslaves;
    CtlOtherFunc ctl_getsession;
    CtlOtherFunc ctl_call;
    CtlOtherFunc ctl_hangup;
    CtlOtherFunc ctl_nsessions;
    CtlOtherFunc ctl_connected;
    CtlOtherFunc ctl_send;
    CtlOtherFunc ctl_sendex;
    CtlOtherFunc ctl_sendif;
    CtlOtherFunc ctl_sendto;
    CtlOtherFunc ctl_subset;
    CtlOtherFunc ctl_pause;
    CtlOtherFunc ctl_helpreq;
    CtlOtherFunc ctl_maxpacket;
    CtlOtherFunc ctl_openremote;
    CtlOtherFunc ctl_closeremote;
    CtlOtherFunc ctl_callremote;
    CtlOtherFunc ctl_myaddr;
    CtlOtherFunc ctl_loadbridge;
    CtlOtherFunc ctl_getfailedreason;
    CtlOtherFunc ctl_escape;
    CtlReceiptFunc ctl_messagereceived;
    CtlReceiptFunc ctl_messageacknowledged;
    CtlFileInfoFunc ctl_getfileinfo;
    CtlUserStatusFunc ctl_userstatus;
    CtlGatewayReportFunc ctl_messagereport;
};

// The library's full path in the program's own folder: it is never searched for.
const char KESTRELNET_DLL[] = "kestrelnet.dll";
// Loads the library from the program folder; null when it cannot be loaded.
HMODULE LoadTransportLibrary();

// Fills the table from the module (null finds nothing). A required function that is
// missing is an assertion failure that names it.
void BindCtlApi(HMODULE module, CtlApi* api);
