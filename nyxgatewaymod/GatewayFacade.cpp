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
    s_gateway->Stop();
    s_gateway->Release();
    s_gateway = NULL;
}

// Reloading the settings comes with the settings unit; the listen addresses stay until then.
void GatewayReloadConfig()
{
}
