// A real backup gateway of a test's primary: it waits, without listening, while the
// primary answers its probes, and takes over when it does not. It probes 20 seconds after
// its start and then once a minute (its shortest period). Or, started as an ordinary
// gateway, a secondary that serves all the time. The gateway client's and the agent
// service's failover tests use it.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "GatehubFixture.h"
#include "TempFolder.h"
#include "TestFiles.h"

class BackupGateway {
public:
    // Starts the backup of the primary on primaryPort, its log and database in the folder,
    // and waits until its log names its role. It listens on the port given, else on a free one.
    void Start(int primaryPort, const TempFolder& folder, int port = 0)
    {
        NamedLock lock(GATEHUB_SETTINGS_LOCK, 60000);
        ASSERT_TRUE(lock.Held());
        SavedSettings settings;
        settings.Set("Gateway\\IsSecondaryGateway", "1");
        settings.Set("Gateway\\PrimaryGateway", "127.0.0.1:" + std::to_string(primaryPort));
        settings.Set("Gateway\\MonitorPeriod", "1");
        ASSERT_NO_FATAL_FAILURE(Launch(settings, folder, port));
        // A loaded machine can take tens of seconds to start a second Wine process.
        std::string log;
        for (int i = 0; i < 900 && log.find("backup (secondary)") == std::string::npos; ++i) {
            Sleep(50);
            log = ReadWholeFile(folder.File("GW001.log"));
        }
        ASSERT_NE(std::string::npos, log.find("backup (secondary)")) << log;
    }

    // Starts an ordinary gateway instead, one that serves whatever the primary does (a
    // branch office's, named as an agent's secondary), and waits until it listens.
    void StartOrdinary(const TempFolder& folder, int port = 0)
    {
        NamedLock lock(GATEHUB_SETTINGS_LOCK, 60000);
        ASSERT_TRUE(lock.Held());
        SavedSettings settings;
        ASSERT_NO_FATAL_FAILURE(Launch(settings, folder, port));
        ASSERT_TRUE(WaitUntilListening(m_port, m_process.Handle(), 60000)) << "the second gateway listens";
    }

    // Its exit code; 0 when it was not started.
    DWORD Stop(DWORD timeoutMs = 20000) { return m_process.IsStarted() ? m_process.Stop(timeoutMs) : 0; }
    bool IsStarted() const { return m_process.IsStarted(); }
    int Port() const { return m_port; }

private:
    // Under the settings lock: the settings every second gateway has, and its start.
    void Launch(SavedSettings& settings, const TempFolder& folder, int port)
    {
        m_port = port ? port : FreeLoopbackPort();
        ASSERT_NE(0, m_port);
        settings.Set("Gateway\\ListenMode", "1");
        settings.Set("Gateway\\ListenIPs", "127.0.0.1:" + std::to_string(m_port));
        settings.Set("Gateway\\DatabaseFile", folder.File("backup.db"));
        settings.Set("Gateway\\LogFilePath", folder.Path());
        // The log goes on in the file an earlier gateway of this prefix left as current.
        settings.Set("Gateway\\CurrentLogFile", "1");
        char instance[64];
        snprintf(instance, sizeof instance, "gwbackup-%lu-%d", (unsigned long)GetCurrentProcessId(), m_port);
        SetEnvironmentVariableA("GATEHUB_INSTANCE", instance);
        ASSERT_TRUE(m_process.Start("/RunAsApp"));
    }

    GatehubProcess m_process;
    int m_port = 0;
};
