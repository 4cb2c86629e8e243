/*
 * Writes and removes the registry entries through which COM finds and starts the gateway. Two
 * script builders describe the AppID and the class, and registration and removal both use them, so
 * the two cover the same keys. RegisterServer stops at the first error, while UnregisterServer
 * carries on through its steps.
 */
#include "HostRegistration.h"

#include <windows.h>

#include "GatehubModule.h"
#include "RegKey.h"

const char GATEHUB_APPID[] = "{891B0D7C-8308-4F33-83FA-AC6F183FF5FF}";
// Repeats the GUID of GATEHUB_APPID; the two must change together, or the class would refer to an
// AppID whose key is elsewhere.
const char GATEHUB_APPID_KEY[] = "AppID\\{891B0D7C-8308-4F33-83FA-AC6F183FF5FF}";
const char SERVER_CLSID_TEXT[] = "{6637C2BE-703E-40E8-BA89-F47735430626}";
const char SERVER_PROGID[] = "NyxConnSvr.NyxConnectivityServer.1";
const char SERVER_VERSIONLESS_PROGID[] = "NyxConnSvr.NyxConnectivityServer";
const char GATEHUB_ROT_FLAGS_VALUE[] = "ROTFlags";

namespace {

const char kClassDescription[] = "NyxConnectivityServer Class";
const char kLibIdText[] = "{EC44C497-7756-46B4-B578-E209265F09A7}";

}  // namespace

RegistryScript AppIdScript(const std::string& moduleFileName)
{
    // The comparison ignores case, so "GateHub.EXE" also selects "gatehub" and the key
    // "AppID\gatehub.EXE". Removal rebuilds the name from the current file name, so it finds that
    // key only if the file has not been renamed since.
    bool gatehub = lstrcmpiA(moduleFileName.c_str(), "gatehub.exe") == 0;
    const char* name = gatehub ? "gatehub" : "NyxConnSvr";
    RegistryScript script;
    script.OwnedKey(GATEHUB_APPID_KEY, name);
    script.OwnedKey(std::string("AppID\\") + name + ".EXE")
        .Value(std::string("AppID\\") + name + ".EXE", "AppID", GATEHUB_APPID);
    return script;
}

RegistryScript ClassScript(const std::string& modulePath)
{
    std::string clsidKey = std::string("CLSID\\") + SERVER_CLSID_TEXT;
    RegistryScript script;
    script.OwnedKey(SERVER_PROGID, kClassDescription).Key(std::string(SERVER_PROGID) + "\\CLSID", SERVER_CLSID_TEXT);
    // The versionless ProgID leads to the class directly through CLSID and to the current
    // versioned name through CurVer.
    script.OwnedKey(SERVER_VERSIONLESS_PROGID, kClassDescription)
        .Key(std::string(SERVER_VERSIONLESS_PROGID) + "\\CLSID", SERVER_CLSID_TEXT)
        .Key(std::string(SERVER_VERSIONLESS_PROGID) + "\\CurVer", SERVER_PROGID);
    script.OwnedKey(clsidKey, kClassDescription)
        .Key(clsidKey + "\\ProgID", SERVER_PROGID)
        .Key(clsidKey + "\\VersionIndependentProgID", SERVER_VERSIONLESS_PROGID)
        .Key(clsidKey + "\\Programmable")
        .Key(clsidKey + "\\LocalServer32", modulePath.c_str())
        .Value(clsidKey, "AppID", GATEHUB_APPID)
        .Key(clsidKey + "\\TypeLib", kLibIdText);
    return script;
}

// The control object registers in the Running Object Table for any client (the utility
// may run as another administrator). Windows grants that to a service, but to a server
// started as a plain program (RunAsApp) only when its AppID allows it (ROTFlags 1); the
// table would otherwise hold an entry its own user alone sees.
LONG SetRotFlags()
{
    RegistryKey appId;
    // Opening does not create the key, so RegisterAppId has to run first.
    LONG error = appId.Open(HKEY_CLASSES_ROOT, GATEHUB_APPID_KEY, KEY_SET_VALUE);
    return error == ERROR_SUCCESS ? appId.SetDword(GATEHUB_ROT_FLAGS_VALUE, GATEHUB_ROT_ALLOW_ANY_CLIENT) : error;
}

HRESULT CGatehubModule::RegisterServer(bool registerTypeLib, bool asService)
{
    HRESULT hr = CoInitialize(NULL);
    // Every return after a successful CoInitialize must pass a CoUninitialize, also when the
    // result was S_FALSE.
    if (FAILED(hr))
        return hr;
    LONG error = RegisterAppId(AppIdScript(GetProgramFileName()), GATEHUB_APPID_KEY, asService);
    if (error == ERROR_SUCCESS)
        error = SetRotFlags();
    if (error != ERROR_SUCCESS) {
        CoUninitialize();
        return HRESULT_FROM_WIN32(error);
    }
    error = ClassScript(GetModulePath()).Register(HKEY_CLASSES_ROOT);
    // ERROR_SUCCESS converts to S_OK, so the type library is registered only once the class
    // entries are written.
    hr = HRESULT_FROM_WIN32(error);
    if (SUCCEEDED(hr) && registerTypeLib)
        hr = RegisterTypeLib();
    CoUninitialize();
    return hr;
}

HRESULT CGatehubModule::UnregisterServer()
{
    HRESULT hr = CoInitialize(NULL);
    if (FAILED(hr))
        return hr;
    // The results of the removals are not examined, so a partly registered program still goes
    // through each of them and the call returns S_OK.
    AppIdScript(GetProgramFileName()).Unregister(HKEY_CLASSES_ROOT);
    UninstallService();
    ClassScript(GetModulePath()).Unregister(HKEY_CLASSES_ROOT);
    UnregisterTypeLib();
    CoUninitialize();
    return S_OK;
}
