/*
 * Keeps the process's gateway object in one file-level pointer and passes the host's calls on to
 * it while it exists.
 */
#include "GatewayFacade.h"

#include "NyxGateway.h"

static CNyxGateway* s_gateway = NULL;

bool GatewayStart()
{
    if (s_gateway)
        return false;
    s_gateway = new CNyxGateway();
    return s_gateway->Start();
}

void GatewayStop()
{
    if (!s_gateway)
        return;
    // Stop has to come first, because the object is not touched again after Release. Clearing the
    // pointer lets a later GatewayStart create a new gateway.
    s_gateway->Stop();
    s_gateway->Release();
    s_gateway = NULL;
}

void GatewayReloadConfig()
{
    if (s_gateway)
        s_gateway->ReloadConfig();
}

bool GatewayAttachEventManager(EventManager* manager, DWORD* cookie)
{
    return s_gateway && s_gateway->AttachEventManager(manager, cookie);
}

bool GatewayDetachEventManager(DWORD cookie)
{
    return s_gateway && s_gateway->DetachEventManager(cookie);
}

void GatewayGetClientConnections(NyxClientConnectionList& list)
{
    if (s_gateway)
        s_gateway->GetClientConnections(list);
}

void GatewayGetControlConnections(NyxControlConnectionList& list)
{
    if (s_gateway)
        s_gateway->GetControlConnections(list);
}
