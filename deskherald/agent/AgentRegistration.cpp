// Registering and removing the agent: its AppID, the type library and the service.
#include "AgentServiceModule.h"

#include "RegistryScript.h"

namespace {

// Registration and removal share this script, so a key added here is also covered by
// UnregisterServer.
RegistryScript AppIdScript()
{
    RegistryScript script;
    script.OwnedKey(AGENT_APPID_KEY, "deskherald");
    script.OwnedKey("AppID\\larkspurclient.EXE").Value("AppID\\larkspurclient.EXE", "AppID", AGENT_APPID);
    return script;
}

}  // namespace

HRESULT CAgentServiceModule::RegisterServer(bool registerTypeLib, bool asService)
{
    HRESULT hr = CoInitialize(NULL);
    if (FAILED(hr))
        return hr;
    LONG error = RegisterAppId(AppIdScript(), AGENT_APPID_KEY, asService);
    if (error != ERROR_SUCCESS) {
        CoUninitialize();
        return HRESULT_FROM_WIN32(error);
    }
    // When the service is not installed, E_FAIL also skips the type library, but the AppID step
    // above is not rolled back.
    if (asService && !IsInstalled())
        hr = E_FAIL;
    if (SUCCEEDED(hr) && registerTypeLib)
        hr = RegisterTypeLib();
    CoUninitialize();
    return hr;
}

HRESULT CAgentServiceModule::UnregisterServer()
{
    HRESULT hr = CoInitialize(NULL);
    if (FAILED(hr))
        return hr;
    // The results of these steps are not checked: a failed one does not stop the next, and the
    // caller still gets S_OK.
    AppIdScript().Unregister(HKEY_CLASSES_ROOT);
    UninstallService();
    UnregisterTypeLib();
    CoUninitialize();
    return S_OK;
}
