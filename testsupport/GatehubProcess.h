// A real gatehub.exe started by a test: the locks that keep gateway tests apart, the shared
// settings changed for one gateway's start, a free loopback port, the start, the wait until
// it answers, and the stop by its stop event with its exit code.
//
// Tests run in parallel and share one registry. Everything a gateway reads at its start
// (the listen address, settings a test changes) is written while the test holds the named
// mutex "GatehubTestSettingsLock", and put back once the gateway listens (it has read them
// by then). The host's tests change what every gateway test shares (registrations, the
// single-instance names), so they also run one at a time under "GatehubHostTestLock".
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "GatewayRegistry.h"
#include "Handles.h"
#include "RegKey.h"
#include "TestFiles.h"

const char GATEHUB_SETTINGS_LOCK[] = "GatehubTestSettingsLock";
const char GATEHUB_HOST_TEST_LOCK[] = "GatehubHostTestLock";
const char GATEHUB_SETTINGS_KEY[] = GATEWAY_ROOT_KEY "\\" GATEWAY_SETTINGS_SUBKEY;

// A named mutex held for the holder's life (or not at all when the time-out passed).
class NamedLock {
public:
    explicit NamedLock(const char* name, DWORD timeoutMs = 300000) : m_mutex(CreateMutexA(NULL, FALSE, name))
    {
        if (m_mutex.IsValid() && WaitForSingleObject(m_mutex, timeoutMs) == WAIT_TIMEOUT)
            m_mutex.Close();
    }
    ~NamedLock()
    {
        if (m_mutex.IsValid())
            ReleaseMutex(m_mutex);
    }
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    bool Held() const { return m_mutex.IsValid(); }

private:
    KernelHandle m_mutex;
};

// Values of the gateway's settings key changed for one gateway's start and put back, in the
// reverse order, by Restore or at the latest when it goes (hold the settings lock for both).
class SavedSettings {
public:
    ~SavedSettings() { Restore(); }

    LONG Set(const char* name, const std::string& value)
    {
        RegistryKey key;
        LONG error = key.Create(HKEY_LOCAL_MACHINE, GATEHUB_SETTINGS_KEY);
        if (error != ERROR_SUCCESS)
            return error;
        Saved saved;
        saved.name = name;
        char old[2048];
        DWORD size = sizeof old, type = 0;
        if (key.QueryValue(name, &type, old, &size) == ERROR_SUCCESS) {
            saved.existed = true;
            saved.type = type;
            saved.value.assign(old, size);
        }
        m_saved.push_back(saved);
        return key.SetString(name, value.c_str());
    }

    void Restore()
    {
        RegistryKey key;
        if (m_saved.empty() || key.Open(HKEY_LOCAL_MACHINE, GATEHUB_SETTINGS_KEY, KEY_ALL_ACCESS) != ERROR_SUCCESS)
            return;
        for (auto saved = m_saved.rbegin(); saved != m_saved.rend(); ++saved) {
            if (saved->existed)
                key.SetValue(saved->name.c_str(), saved->type, saved->value.data(), (DWORD)saved->value.size());
            else
                key.DeleteValue(saved->name.c_str());
        }
        m_saved.clear();
    }

private:
    struct Saved {
        std::string name;
        bool existed = false;
        DWORD type = REG_SZ;
        std::string value;
    };
    std::vector<Saved> m_saved;
};

inline std::string GatehubPath()
{
    return ProgramFolder() + "gatehub.exe";
}

// Copies gatehub.exe and the libraries it loads into the folder (with its trailing
// backslash), so that a gateway runs from there: the files it keeps in its program folder
// (brix.ini, connections.csv, badpacket.log, its log and database by default) are then
// the test's own. False when one could not be copied.
inline bool CopyGatehubProgram(const std::string& folder)
{
    static const char* const kFiles[] = {"gatehub.exe", "BrixGwmsg.dll", "hashvault.dll", "zorbtrace.dll",
                                         "sqlite3.dll"};
    for (const char* file : kFiles)
        if (!CopyFileA((ProgramFolder() + file).c_str(), (folder + file).c_str(), FALSE))
            return false;
    return true;
}

// A loopback port nobody listens on now; 0 when none could be found.
inline int FreeLoopbackPort()
{
    SocketHandle s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    int length = sizeof address;
    if (bind(s, (sockaddr*)&address, sizeof address) == 0 && getsockname(s, (sockaddr*)&address, &length) == 0)
        return ntohs(address.sin_port);
    return 0;
}

// A connection to the loopback port with a bounded receive time-out, or INVALID_SOCKET.
inline SOCKET ConnectLoopback(int port, DWORD receiveTimeoutMs = 15000)
{
    SocketHandle s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    address.sin_port = htons((u_short)port);
    if (!s.IsValid() || connect(s, (sockaddr*)&address, sizeof address) != 0)
        return INVALID_SOCKET;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&receiveTimeoutMs, sizeof receiveTimeoutMs);
    return s.Detach();
}

inline bool CanConnect(int port)
{
    SocketHandle s(ConnectLoopback(port));
    return s.IsValid();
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

// Sets the stop event of the gatehub.exe with that process id; false when it has none.
inline bool SignalGatehubStop(DWORD processId)
{
    char name[64];
    snprintf(name, sizeof name, "GatehubStop.%lu", (unsigned long)processId);
    KernelHandle stop(OpenEventA(EVENT_MODIFY_STATE, FALSE, name));
    return stop.IsValid() && SetEvent(stop);
}

// Runs gatehub.exe with the arguments to its end; its exit code (STILL_ACTIVE when it had to
// be ended, -1 when it did not start).
inline DWORD RunGatehub(const std::string& arguments, DWORD timeoutMs = 60000)
{
    ChildOptions options;
    options.output = ChildOutput::None;
    options.creationFlags = CREATE_NO_WINDOW;
    return RunProgram("\"" + GatehubPath() + "\" " + arguments, options, timeoutMs).exitCode;
}

class GatehubProcess {
public:
    // Chooses a free loopback port and sets the listen address to it for this start; call
    // under the settings lock and start before the settings go back. False when no port.
    bool ChoosePort(SavedSettings& settings)
    {
        m_port = FreeLoopbackPort();
        if (m_port == 0)
            return false;
        settings.Set("Gateway\\ListenMode", "1");
        settings.Set("Gateway\\ListenIPs", "127.0.0.1:" + std::to_string(m_port));
        return true;
    }

    // Starts gatehub.exe with the arguments; the environment is this process's.
    bool Start(const std::string& arguments)
    {
        ChildOptions options;
        options.output = ChildOutput::None;
        options.creationFlags = CREATE_NO_WINDOW;
        std::string program = m_programFolder.empty() ? GatehubPath() : m_programFolder + "gatehub.exe";
        return m_process.Start("\"" + program + "\" " + arguments, options);
    }

    // Starts the gatehub.exe of that folder (see CopyGatehubProgram) from now on; empty: the
    // one beside the tests.
    void SetProgramFolder(const std::string& folder) { m_programFolder = folder; }

    // Until the chosen port accepts; false when the gateway ended first or the time passed.
    bool WaitUntilListening(DWORD timeoutMs = 20000) const
    {
        return m_process.IsStarted() && ::WaitUntilListening(m_port, m_process.Handle(), timeoutMs);
    }

    bool SignalStop() const { return SignalGatehubStop(m_process.Id()); }

    // Signals the stop and waits for the end: the exit code, or STILL_ACTIVE when it did not
    // end in time (it is then ended).
    // The gateway is forgotten afterwards: IsStarted is false again.
    DWORD Stop(DWORD timeoutMs = 20000)
    {
        SignalStop();
        DWORD code = m_process.Finish(timeoutMs);
        m_process.Close();
        return code;
    }

    bool IsStarted() const { return m_process.IsStarted(); }
    bool IsRunning() const { return m_process.IsRunning(); }
    HANDLE Handle() const { return m_process.Handle(); }
    DWORD Id() const { return m_process.Id(); }
    int Port() const { return m_port; }
    // A gateway told to listen elsewhere (a reload) is waited for there.
    void SetPort(int port) { m_port = port; }
    ChildProcess& Process() { return m_process; }

private:
    ChildProcess m_process;
    int m_port = 0;
    std::string m_programFolder;
};
