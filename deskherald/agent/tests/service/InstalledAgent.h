// deskherald.exe installed in a folder of its own with the libraries it loads (the
// transport and the key digest it uses), as the service tests need it: its folder then
// holds its config.dat, its reports and the bundle it fetched. The shipped program by
// default; the test build where a test reads the event reports or the pop-up's sounds,
// which Wine keeps nothing of, from the test build's event file. The service has one
// registration: the tests take turns.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ServiceTestSupport.h"
#include "TempFolder.h"
#include "TestFiles.h"

const char kAgentServiceName[] = "deskherald";

inline SERVICE_STATUS_PROCESS QueryAgentService()
{
    return QueryNamedService(kAgentServiceName);
}

inline bool WaitForAgentState(DWORD state, DWORD timeoutMs)
{
    return WaitForNamedServiceState(kAgentServiceName, state, timeoutMs);
}

// A test's config.dat: the gateway on the loopback port (and a secondary on another, when
// given), the scrambled key and the department; the status socket on a free port and no
// customisation check.
inline std::string TestAgentConfig(int port, const std::string& scrambledKey, const std::string& department,
                                   int secondaryPort = 0)
{
    std::string secondary =
        secondaryPort ? "secondgw=127.0.0.1\r\nsecondport=" + std::to_string(secondaryPort) + "\r\n" : "";
    return "[gateway]\r\ngatewayip=127.0.0.1\r\ngatewayport=" + std::to_string(port) + "\r\n" + secondary +
           "gatewaykey=" + scrambledKey + "\r\nDepartment=" + department +
           "\r\n[agent]\r\nport=0\r\nUpdateInterval=0\r\n";
}

class InstalledAgent {
public:
    // Installs it, with no registration left from an earlier run, and registers it as the
    // service with the config.dat given; false when a step failed.
    bool Register(const std::string& config)
    {
        if (!Install())
            return false;
        Remove();
        return m_folder.Write("config.dat", config) && Run("-Service") == 0;
    }

    // Called before Install: the test build, which writes its event reports and the
    // pop-up's sounds to its event file.
    void UseTestBuild(bool testBuild = true) { m_testBuild = testBuild; }
    // Called before Install: another build of the transport, by its path in the program
    // folder, installed as kestrelnet.dll.
    void UseTransport(const std::string& path) { m_transport = path; }

    // False when a file could not be put in place.
    bool Install()
    {
        for (const char* library : {"labelpack.dll", "eventtexts.dll", "hashvault.dll"})
            if (!CopyBeside(library, m_folder.File(library)))
                return false;
        if (!CopyBeside(m_transport, m_folder.File("kestrelnet.dll")))
            return false;
        return CopyBeside(m_testBuild ? "deskherald_testbuild.exe" : "deskherald.exe", Program());
    }

    // Stops and removes what this or an earlier run left: the registrations have fixed names.
    void Remove()
    {
        DWORD state = QueryAgentService().dwCurrentState;  // 0: not installed
        if (state == SERVICE_RUNNING || state == SERVICE_START_PENDING)
            RunSystemProgram("net.exe stop deskherald", 90000);
        if (state != 0)
            WaitForAgentState(SERVICE_STOPPED, 30000);
        Run("/UnregServer");
    }

    std::string Program() const { return m_folder.File("deskherald.exe"); }
    TempFolder& Folder() { return m_folder; }

    DWORD Run(const std::string& arguments, DWORD timeoutMs = 60000)
    {
        ChildOptions options;
        options.output = ChildOutput::None;
        options.folder = m_folder.Path();
        return RunProgram("\"" + Program() + "\" " + arguments, options, timeoutMs).exitCode;
    }

    // The events the test build wrote, one vector of id and strings each (a sound: id 0,
    // "SOUND", its kind and its size).
    std::vector<std::vector<std::string>> Events() const
    {
        std::vector<std::vector<std::string>> events;
        std::string text = m_folder.Read("agent-events.txt");
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            std::vector<std::string> fields;
            std::string line = text.substr(start, end - start);
            size_t from = 0;
            for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
                fields.push_back(line.substr(from, tab - from));
            fields.push_back(line.substr(from));
            events.push_back(fields);
        }
        return events;
    }
    size_t CountEvents(const std::string& id) const
    {
        size_t count = 0;
        for (const auto& event : Events())
            count += event[0] == id;
        return count;
    }

private:
    static bool CopyBeside(const std::string& from, const std::string& to)
    {
        return CopyFileA((ProgramFolder() + from).c_str(), to.c_str(), FALSE) != FALSE;
    }

    TempFolder m_folder{"agentsvc"};
    bool m_testBuild = false;
    std::string m_transport = "kestrelnet.dll";
};
