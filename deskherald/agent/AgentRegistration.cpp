// Registering and removing the agent: its AppID, the type library and the service.
#include "AgentServiceModule.h"

#include "RegKey.h"
#include "RegistryScript.h"

namespace {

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
    // A service left from an earlier registration is stopped and deleted.
    UninstallService();
    LONG error = AppIdScript().Register(HKEY_CLASSES_ROOT);
    RegistryKey appId;
    if (error == ERROR_SUCCESS)
        error = appId.Open(HKEY_CLASSES_ROOT, AGENT_APPID_KEY, KEY_READ | KEY_WRITE);
    if (error != ERROR_SUCCESS) {
        CoUninitialize();
        return HRESULT_FROM_WIN32(error);
    }
    // A registration as a local server keeps nothing of a service registration.
    appId.DeleteValue("LocalService");
    appId.DeleteValue("ServiceParameters");
    if (asService) {
        appId.SetString("LocalService", GetServiceName());
        appId.SetString("ServiceParameters", "-Service");
        if (!InstallService())
            hr = E_FAIL;
    }
    appId.Close();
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
    AppIdScript().Unregister(HKEY_CLASSES_ROOT);
    UninstallService();
    UnregisterTypeLib();
    CoUninitialize();
    return S_OK;
}
