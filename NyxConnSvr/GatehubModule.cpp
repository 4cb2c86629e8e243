/*
 * Prepares the service's identity and decides from the command line, or else from the registry,
 * what this process does. Init must come first, since registration uses the program file name it
 * derives. WinMain then either registers or unregisters and ends, or starts the host.
 */
#include "GatehubModule.h"

#include "HostCommandLine.h"
#include "HostRegistration.h"
#include "RegKey.h"

namespace {

const UINT kServiceNameId = 12020;
const UINT kDisplayNameId = 12023;
// The explicit NUL and the literal's own form the double NUL that ends a service dependency list.
const char kServiceDependencies[] = "RPCSS\0";

std::string LoadText(HINSTANCE instance, UINT id, const char* fallback)
{
    char text[256];
    // LoadStringA returns 0 for a missing string, and the fallback then takes its place. Either
    // text is cut to 255 characters and a terminator.
    if (!LoadStringA(instance, id, text, sizeof text))
        lstrcpynA(text, fallback, sizeof text);
    return text;
}

}  // namespace

void CGatehubModule::Init(const ComClassEntry* classes, HINSTANCE instance, const GUID& libid)
{
    ServiceDescription description;
    description.name = LoadText(instance, kServiceNameId, "BrixGateway");
    description.displayName = LoadText(instance, kDisplayNameId, "gatehub");
    description.dependencies = kServiceDependencies;
    // No message file: the gateway's registration has never written an event source.
    ServiceModule::Init(classes, instance, libid, description);
    const std::string& path = GetModulePath();
    size_t slash = path.find_last_of('\\');
    // A path ending in "\gatehub.exe" gives "gatehub.exe"; AppIdScript later chooses the AppID's
    // name by it.
    m_programFileName = slash == std::string::npos ? std::string("NyxConnSvr.exe") : path.substr(slash + 1);
}

int CGatehubModule::WinMain(const char* commandLine)
{
    switch (ParseHostSwitch(commandLine)) {
    case HOST_SWITCH_UNREGSERVER:
        return (int)UnregisterServer();
    case HOST_SWITCH_REGSERVER:
        return (int)RegisterServer(true, false);
    case HOST_SWITCH_SERVICE:
        return (int)RegisterServer(true, true);
    case HOST_SWITCH_RUNASAPP:
        return RunAsApplication();
    case HOST_SWITCH_NONE:
        break;
    }
    // The registration says how to run: as the service when the AppID names one.
    RegistryKey appId;
    // Without a switch the program must already be registered: a missing AppID key ends it with
    // the registry error as exit code.
    LONG error = appId.Open(HKEY_CLASSES_ROOT, GATEHUB_APPID_KEY, KEY_READ);
    if (error != ERROR_SUCCESS)
        return (int)error;
    // Only the presence of LocalService counts, so its content is not fetched.
    SetServiceMode(appId.QueryValue("LocalService", NULL, NULL, NULL) == ERROR_SUCCESS);
    appId.Close();
    return Start();
}
