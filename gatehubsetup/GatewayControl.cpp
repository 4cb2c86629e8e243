/*
 * Reaches the gateway in two ways: the running object through its moniker name, and the installed
 * service through the service control manager. The service functions open the manager first and
 * then the service, each with just the right it needs, and the handle objects are declared in that
 * order.
 */
#include "GatewayControl.h"

#include <objbase.h>

#include <vector>

#include "Handles.h"
#include "RotMoniker.h"
#include "dbcs.h"

const char GATEWAY_SERVICE_NAME[] = "BrixGateway";
const char AGENT_SERVICE_NAME[] = "deskherald";

bool FindRunningGateway(IUnknown** server)
{
    return SUCCEEDED(FindRunningServer(ServerMonikerDisplayName(), server));
}

HRESULT ReloadRunningGateway()
{
    return ReloadRunningServer(ServerMonikerDisplayName());
}

void StartGatewayService()
{
    ServiceHandle manager(OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_CONNECT));
    ServiceHandle service(manager.IsValid() ? OpenServiceA(manager, GATEWAY_SERVICE_NAME, SERVICE_START) : nullptr);
    if (service.IsValid())
        StartServiceA(service, 0, nullptr);
}

std::string ServiceProgramPath(const char* serviceName)
{
    ServiceHandle manager(OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_CONNECT));
    ServiceHandle service(manager.IsValid() ? OpenServiceA(manager, serviceName, SERVICE_QUERY_CONFIG) : nullptr);
    if (!service.IsValid())
        return std::string();
    DWORD needed = 0;
    // Called without a buffer only to learn the size; needed stays 0 when even that fails. The
    // extra byte below keeps the vector from being empty.
    QueryServiceConfigA(service, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed + 1);
    QUERY_SERVICE_CONFIGA* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    if (needed == 0 || !QueryServiceConfigA(service, config, (DWORD)buffer.size(), &needed) ||
        !config->lpBinaryPathName)
        return std::string();
    std::string command = config->lpBinaryPathName;
    if (!command.empty() && command[0] == '"') {
        // For "C:\GW\gw.exe" -s the closing quote is at 13, so 12 characters from index 1 are the
        // path. Without a closing quote the rest of the text is taken.
        size_t end = command.find('"', 1);
        return command.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    // Unquoted: the path ends with the first ".exe" (the arguments follow it).
    for (size_t at = 0; at + 4 <= command.size(); ++at) {
        if (DbcsStrNICmp(command.c_str() + at, ".exe", 4) == 0)
            return command.substr(0, at + 4);
    }
    // Without any ".exe" the first blank ends the path; with no blank either, the whole command is
    // the path.
    return command.substr(0, command.find(' '));
}
