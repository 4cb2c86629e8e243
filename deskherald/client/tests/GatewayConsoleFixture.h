// A gateway of its own for each test, and what a test asks it as a console and a browser
// would: notifications sent to departments, a notification's counters, the agents it has
// attached and their users. The gateway client's tests and the agent service's use it.
#pragma once

#include <gtest/gtest.h>

#include <ctype.h>

#include <map>
#include <string>

#include "NotificationFixture.h"
#include "keydigest.h"

inline std::string ComputerName()
{
    char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof name;
    GetComputerNameA(name, &size);
    return name;
}

class GatewayConsoleFixture : public NotificationFixture {
protected:
    // The key as the configuration tool stores it.
    static std::string Scrambled(const std::string& key)
    {
        char text[64];
        ScrambleText(SCRAMBLE_SEED_STORED_KEY, key.c_str(), text, 32);
        return text;
    }

    // A notification sent now through the gateway on port; its id.
    int Send(int port, const std::string& department, const std::string& text)
    {
        WirePeer console(port);
        WireMessage reply =
            Request(console, "BROADCAST",
                    {"UID=uid-" + text, "DATA=" + Packed(text, "Cap " + text, 30, 0x44), "DEPT=" + department});
        EXPECT_EQ("0", reply.Field("RESULT")) << testing::PrintToString(reply);
        return reply.Number("ID");
    }
    int Send(const std::string& department, const std::string& text) { return Send(m_port, department, text); }

    // "RC/AC" of a message on the gateway on port, polled until it shows expected.
    std::string WaitForCounters(int port, int id, const std::string& expected, DWORD timeoutMs = 10000)
    {
        std::string counters;
        for (DWORD waited = 0; waited <= timeoutMs; waited += 250) {
            WirePeer console(port);
            WireMessage reply = Request(console, "GETMESSAGECOUNTERS", {"ID=" + std::to_string(id)});
            counters = reply.Field("RC") + "/" + reply.Field("AC");
            if (counters == expected)
                break;
            Sleep(250);
        }
        return counters;
    }

    // The USER of every agent the gateway on port has attached, by CLIENT_NAME.
    std::map<std::string, std::string> AgentUsers(int port)
    {
        WirePeer browser(port);
        std::map<std::string, std::string> users;
        std::string name;
        for (const WireMessage& page : Browse(browser, {"APPTYPE=256"})) {
            for (const auto& field : page.fields) {
                if (field.first == "CLIENT_NAME")
                    name = field.second;
                else if (field.first == "USER")
                    users[name] = field.second;
            }
        }
        return users;
    }

    // Polls until the agent's user on the gateway is the expected one.
    std::string WaitForAgentUser(int port, const std::string& expected)
    {
        std::string user;
        for (int i = 0; i < 40 && user != expected; ++i) {
            auto users = AgentUsers(port);
            user = users.count(m_computer) ? users[m_computer] : "<no agent>";
            if (user != expected)
                Sleep(250);
        }
        return user;
    }

    // Starts the gateway again on the same port and database.
    void RestartGateway()
    {
        NamedLock lock(GATEHUB_SETTINGS_LOCK, 60000);
        ASSERT_TRUE(lock.Held());
        SavedSettings settings;
        settings.Set("Gateway\\ListenMode", "1");
        settings.Set("Gateway\\ListenIPs", "127.0.0.1:" + std::to_string(m_port));
        settings.Set("Gateway\\DatabaseFile", m_dbPath);
        StartGateway();
        ASSERT_TRUE(WaitUntilListening()) << "gatehub did not listen again on " << m_port;
    }

    std::string m_computer = UpperCase(ComputerName());

    static std::string UpperCase(std::string text)
    {
        for (char& c : text)
            c = (char)toupper((unsigned char)c);
        return text;
    }
};
