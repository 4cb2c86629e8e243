// Helpers of the host's tests beside the running gateway (GatehubProcess.h): what gatehub.exe
// registered, the service's state, and the registration put back as it was found.
//
// The host's tests change what every gateway test shares (COM and service registrations,
// the global single-instance names), so they run one at a time under GATEHUB_HOST_TEST_LOCK;
// each change of a shared setting or registration is also made under GATEHUB_SETTINGS_LOCK,
// which the gateway fixture holds while a gateway starts.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "GatehubProcess.h"
#include "Handles.h"
#include "RegKey.h"
#include "TempFolder.h"

const char APPID_KEY[] = "AppID\\{891B0D7C-8308-4F33-83FA-AC6F183FF5FF}";
const char CLASS_KEY[] = "CLSID\\{6637C2BE-703E-40E8-BA89-F47735430626}";
const char TYPELIB_KEY[] = "TypeLib\\{EC44C497-7756-46B4-B578-E209265F09A7}";
const char SERVICE_NAME[] = "BrixGateway";

// Runs a program of the system folder (net.exe) to its end; its exit code.
inline DWORD RunSystemProgram(const std::string& commandLine, DWORD timeoutMs = 60000)
{
    ChildOptions options;
    options.output = ChildOutput::None;
    options.creationFlags = CREATE_NO_WINDOW;
    return RunProgram(commandLine, options, timeoutMs).exitCode;
}

inline bool ClassesKeyExists(const std::string& path)
{
    RegistryKey key;
    return key.Open(HKEY_CLASSES_ROOT, path.c_str()) == ERROR_SUCCESS;
}

// A text value under HKEY_CLASSES_ROOT; "<none>" when absent. Null name: the default value.
inline std::string ClassesValue(const std::string& path, const char* name)
{
    RegistryKey key;
    if (key.Open(HKEY_CLASSES_ROOT, path.c_str()) != ERROR_SUCCESS)
        return "<none>";
    char value[1024];
    DWORD size = sizeof value - 1, type = 0;
    if (key.QueryValue(name, &type, value, &size) != ERROR_SUCCESS)
        return "<none>";
    value[size] = '\0';
    return value;
}

// The service's state, 0 when it is not installed.
inline DWORD ServiceState(SERVICE_STATUS* statusOut = NULL)
{
    SERVICE_STATUS status = {};
    DWORD state = 0;
    ServiceHandle manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT));
    if (!manager.IsValid())
        return 0;
    ServiceHandle service(OpenServiceA(manager, SERVICE_NAME, SERVICE_QUERY_STATUS));
    if (service.IsValid() && QueryServiceStatus(service, &status))
        state = status.dwCurrentState;
    if (statusOut)
        *statusOut = status;
    return state;
}

inline bool WaitForServiceState(DWORD wanted, DWORD timeoutMs)
{
    for (DWORD waited = 0; waited < timeoutMs; waited += 100) {
        if (ServiceState() == wanted)
            return true;
        Sleep(100);
    }
    return ServiceState() == wanted;
}

// A new name for GATEHUB_INSTANCE, unique among the tests running now.
inline std::string NewInstanceTag()
{
    static int s_count = 0;
    return "hosttest." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(++s_count);
}

// Whether the program is registered now, and the switch that registers it that way again.
struct RegistrationState {
    bool registered;
    bool asService;

    static RegistrationState Read()
    {
        RegistrationState state;
        state.registered = ClassesKeyExists(CLASS_KEY);
        state.asService = ClassesValue(APPID_KEY, "LocalService") != "<none>";
        return state;
    }
    // Puts the registration back as it was found, under the settings lock.
    void Restore() const
    {
        NamedLock settings(GATEHUB_SETTINGS_LOCK);
        if (registered)
            RunGatehub(asService ? "-Service" : "/RegServer");
        else
            RunGatehub("/UnregServer");
    }
};
