// Helpers of the host's tests: the locks that keep them apart from each other and from the
// other gateway tests, running gatehub.exe, and reading what it registered.
//
// The host's tests change what every gateway test shares (COM and service registrations,
// the global single-instance names), so they run one at a time under the named mutex
// "GatehubHostTestLock"; each change of a shared setting or registration is also made
// under "GatehubTestSettingsLock", which the gateway fixture holds while a gateway starts.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

class NamedLock {
public:
    explicit NamedLock(const char* name, DWORD timeoutMs = 300000)
    {
        m_mutex = CreateMutexA(NULL, FALSE, name);
        if (m_mutex && WaitForSingleObject(m_mutex, timeoutMs) == WAIT_TIMEOUT) {
            CloseHandle(m_mutex);
            m_mutex = NULL;
        }
    }
    ~NamedLock()
    {
        if (m_mutex) {
            ReleaseMutex(m_mutex);
            CloseHandle(m_mutex);
        }
    }
    bool Held() const { return m_mutex != NULL; }

private:
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    HANDLE m_mutex;
};

const char HOST_TEST_LOCK[] = "GatehubHostTestLock";
const char SETTINGS_LOCK[] = "GatehubTestSettingsLock";

const char APPID_KEY[] = "AppID\\{891B0D7C-8308-4F33-83FA-AC6F183FF5FF}";
const char CLASS_KEY[] = "CLSID\\{6637C2BE-703E-40E8-BA89-F47735430626}";
const char TYPELIB_KEY[] = "TypeLib\\{EC44C497-7756-46B4-B578-E209265F09A7}";
const char SERVICE_NAME[] = "BrixGateway";

inline std::string ProgramFolder()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

inline std::string GatehubPath()
{
    return ProgramFolder() + "gatehub.exe";
}

// Starts gatehub.exe with the arguments; the environment is this process's.
inline bool StartGatehub(const std::string& arguments, PROCESS_INFORMATION* process)
{
    std::string command = "\"" + GatehubPath() + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    *process = PROCESS_INFORMATION();
    return CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL, &startup,
                          process) != FALSE;
}

// The exit code, or 259 (STILL_ACTIVE) when it did not end in time (it is then ended).
inline DWORD WaitForExit(PROCESS_INFORMATION& process, DWORD timeoutMs)
{
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    process = PROCESS_INFORMATION();
    return code;
}

// Runs gatehub.exe with the arguments to its end; its exit code.
inline DWORD RunGatehub(const std::string& arguments, DWORD timeoutMs = 60000)
{
    PROCESS_INFORMATION process;
    if (!StartGatehub(arguments, &process))
        return (DWORD)-1;
    return WaitForExit(process, timeoutMs);
}

// Runs a program of the system folder (net.exe) to its end; its exit code.
inline DWORD RunSystemProgram(const std::string& commandLine, DWORD timeoutMs = 60000)
{
    std::string command = commandLine;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL, &startup, &process))
        return (DWORD)-1;
    return WaitForExit(process, timeoutMs);
}

inline bool ClassesKeyExists(const std::string& path)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A text value under HKEY_CLASSES_ROOT; "<none>" when absent. Null name: the default value.
inline std::string ClassesValue(const std::string& path, const char* name)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<none>";
    char value[1024];
    DWORD size = sizeof value - 1, type = 0;
    LONG error = RegQueryValueExA(key, name, NULL, &type, (BYTE*)value, &size);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS)
        return "<none>";
    value[size] = '\0';
    return value;
}

// The service's state, 0 when it is not installed.
inline DWORD ServiceState(SERVICE_STATUS* statusOut = NULL)
{
    SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT);
    if (!manager)
        return 0;
    SC_HANDLE service = OpenServiceA(manager, SERVICE_NAME, SERVICE_QUERY_STATUS);
    DWORD state = 0;
    SERVICE_STATUS status = {};
    if (service && QueryServiceStatus(service, &status))
        state = status.dwCurrentState;
    if (service)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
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

inline bool CanConnect(int port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    address.sin_port = htons((u_short)port);
    bool connected = connect(s, (sockaddr*)&address, sizeof address) == 0;
    closesocket(s);
    return connected;
}

// Polls until the port accepts or the process (when given) ends.
inline bool WaitUntilListening(int port, HANDLE process = NULL, DWORD timeoutMs = 20000)
{
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        if (CanConnect(port))
            return true;
        if (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
            return false;
        Sleep(50);
    }
    return false;
}

inline void SignalGatehubStop(DWORD processId)
{
    char name[64];
    snprintf(name, sizeof name, "GatehubStop.%lu", (unsigned long)processId);
    HANDLE stop = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (stop) {
        SetEvent(stop);
        CloseHandle(stop);
    }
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
        NamedLock settings(SETTINGS_LOCK);
        if (registered)
            RunGatehub(asService ? "-Service" : "/RegServer");
        else
            RunGatehub("/UnregServer");
    }
};

// Settings of HKLM\SOFTWARE\Halvorn\Gateway\ConfigList\Standard changed for one gateway's
// start and put back afterwards (call both under the settings lock).
class SavedSettings {
public:
    ~SavedSettings() { Restore(); }

    void Set(const char* name, const std::string& value)
    {
        HKEY key;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) !=
            ERROR_SUCCESS)
            return;
        Saved saved;
        saved.name = name;
        char old[2048];
        DWORD size = sizeof old, type = 0;
        if (RegQueryValueExA(key, name, NULL, &type, (BYTE*)old, &size) == ERROR_SUCCESS) {
            saved.existed = true;
            saved.type = type;
            saved.value.assign(old, size);
        }
        m_saved.push_back(saved);
        RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)value.c_str(), (DWORD)value.size() + 1);
        RegCloseKey(key);
    }

    void Restore()
    {
        HKEY key;
        if (m_saved.empty() || RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return;
        for (auto saved = m_saved.rbegin(); saved != m_saved.rend(); ++saved) {
            if (saved->existed)
                RegSetValueExA(key, saved->name.c_str(), 0, saved->type, (const BYTE*)saved->value.data(),
                               (DWORD)saved->value.size());
            else
                RegDeleteValueA(key, saved->name.c_str());
        }
        RegCloseKey(key);
        m_saved.clear();
    }

private:
    struct Saved {
        std::string name;
        bool existed = false;
        DWORD type = REG_SZ;
        std::string value;
    };
    static constexpr const char* kSettingsKey = "SOFTWARE\\Halvorn\\Gateway\\ConfigList\\Standard";
    std::vector<Saved> m_saved;
};

inline int FreeLoopbackPort()
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    int length = sizeof address;
    int port = 0;
    if (bind(s, (sockaddr*)&address, sizeof address) == 0 && getsockname(s, (sockaddr*)&address, &length) == 0)
        port = ntohs(address.sin_port);
    closesocket(s);
    return port;
}

inline std::string NewTempFolder(const char* prefix)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string folder = std::string(temp) + prefix + std::to_string(GetCurrentProcessId()) + "." +
                         std::to_string(GetTickCount64()) + "\\";
    CreateDirectoryA(folder.c_str(), NULL);
    return folder;
}

// Every file of the folder matching the pattern, concatenated.
inline std::string ReadFiles(const std::string& folder, const char* pattern)
{
    std::string text;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + pattern).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return text;
    do {
        HANDLE file = CreateFileA((folder + found.cFileName).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0, NULL);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        char buffer[8192];
        DWORD count = 0;
        while (ReadFile(file, buffer, sizeof buffer, &count, NULL) && count > 0)
            text.append(buffer, count);
        CloseHandle(file);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return text;
}

inline void RemoveFolder(const std::string& folder)
{
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((folder + found.cFileName).c_str());
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    RemoveDirectoryA(folder.c_str());
}
