// What tests of a service program look at: the programs of the system folder (net.exe),
// the registry entries under HKEY_CLASSES_ROOT, and a service's state.
#pragma once

#include <windows.h>

#include <string>

#include "ChildProcess.h"
#include "Handles.h"
#include "RegKey.h"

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

// The service's status with its process id; all zero when it is not installed.
inline SERVICE_STATUS_PROCESS QueryNamedService(const char* serviceName)
{
    SERVICE_STATUS_PROCESS status = {};
    ServiceHandle manager(OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT));
    ServiceHandle service(manager.IsValid() ? OpenServiceA(manager, serviceName, SERVICE_QUERY_STATUS) : NULL);
    DWORD needed = 0;
    if (service.IsValid() &&
        !QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, (BYTE*)&status, sizeof status, &needed))
        status = SERVICE_STATUS_PROCESS{};
    return status;
}

inline bool WaitForNamedServiceState(const char* serviceName, DWORD wanted, DWORD timeoutMs)
{
    for (DWORD waited = 0; waited < timeoutMs; waited += 100) {
        if (QueryNamedService(serviceName).dwCurrentState == wanted)
            return true;
        Sleep(100);
    }
    return QueryNamedService(serviceName).dwCurrentState == wanted;
}

// Makes the running process fault as a fault of its own would, with nothing of the test in
// the program: a thread started in it at a system function that writes through the bad
// pointer it is handed, so that the process's unhandled-exception filter sees an access
// violation. The system's libraries lie at one address in every process, which makes the
// test's own address of the function good in the other process. Whether the thread started.
inline bool FaultInProcess(DWORD processId)
{
    KernelHandle process(OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                                         PROCESS_VM_READ | PROCESS_VM_WRITE,
                                     FALSE, processId));
    FARPROC writer = GetProcAddress(GetModuleHandleA("kernel32.dll"), "InitializeCriticalSection");
    if (!process.IsValid() || !writer)
        return false;
    KernelHandle thread(CreateRemoteThread(process, NULL, 0,
                                           reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(writer)),
                                           reinterpret_cast<void*>(8), 0, NULL));
    return thread.IsValid();
}
