// The gateway facade: one gateway per process, created and ended by its host.
#pragma once

#include <windows.h>

#include "GatewayConnectionInfo.h"

class EventManager;

// False when a gateway exists already; otherwise creates one and returns its Start
// result. A gateway whose start failed stays until GatewayStop.
bool GatewayStart();
void GatewayStop();
void GatewayReloadConfig();
// False when no gateway exists.
bool GatewayAttachEventManager(EventManager* manager, DWORD* cookie);
bool GatewayDetachEventManager(DWORD cookie);
// Empty lists when no gateway exists; each record holds one reference for the list.
void GatewayGetClientConnections(NyxClientConnectionList& list);
void GatewayGetControlConnections(NyxControlConnectionList& list);
