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

#include <string.h>

#include <string>

#include "GatehubProcess.h"
#include "Handles.h"
#include "RegKey.h"
#include "ServiceTestSupport.h"
#include "TempFolder.h"

const char APPID_KEY[] = "AppID\\{891B0D7C-8308-4F33-83FA-AC6F183FF5FF}";
const char CLASS_KEY[] = "CLSID\\{6637C2BE-703E-40E8-BA89-F47735430626}";
const char TYPELIB_KEY[] = "TypeLib\\{EC44C497-7756-46B4-B578-E209265F09A7}";
const char SERVICE_NAME[] = "BrixGateway";

// The service's state, 0 when it is not installed.
inline DWORD ServiceState(SERVICE_STATUS* statusOut = NULL)
{
    SERVICE_STATUS_PROCESS status = QueryNamedService(SERVICE_NAME);
    // The first members of the two records are the same.
    if (statusOut)
        memcpy(statusOut, &status, sizeof *statusOut);
    return status.dwCurrentState;
}

inline bool WaitForServiceState(DWORD wanted, DWORD timeoutMs)
{
    return WaitForNamedServiceState(SERVICE_NAME, wanted, timeoutMs);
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
