// A fixture that starts the real gatehub.exe (GatehubProcess) on a free loopback port for
// each test and stops it by its stop event, with raw-socket helpers and the test's own
// gateway keys. The keys, like the settings, are written under the settings lock before the
// start; they are new GUID ids with random texts, deleted again in TearDown.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "GatehubProcess.h"
#include "GatewayRegistry.h"
#include "Handles.h"
#include "RegKey.h"
#include "WirePeer.h"

struct Received {
    std::string data;
    bool closed = false;  // the peer ended the connection (orderly or by reset)
};

// A gateway key of one test: its registry id, its text and the digest that peers send.
struct TestKey {
    std::string id;
    std::string text;
    std::string digest;
};

// A random byte, from a new GUID.
inline unsigned RandomByte()
{
    GUID guid = {};
    CoCreateGuid(&guid);
    return guid.Data4[7];
}

// Random text of letters and digits, from the bytes of new GUIDs.
inline std::string RandomText(size_t length)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    while (text.size() < length) {
        GUID guid;
        if (FAILED(CoCreateGuid(&guid)))
            break;
        const unsigned char* bytes = (const unsigned char*)&guid;
        for (size_t i = 0; i < sizeof guid && text.size() < length; ++i)
            text += kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
    }
    return text;
}

class GatehubFixture : public testing::Test {
protected:
    static constexpr DWORD kWineDidNotStart = 0xC0000142;  // STATUS_DLL_INIT_FAILED

    static void SetUpTestSuite()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }

    void SetUp() override
    {
        // Held from choosing the port and writing what the gateway reads at its start until
        // the gateway listens: no two tests are handed the same free port before either
        // gateway has bound it, and no gateway starts with another test's settings.
        NamedLock settingsLock(GATEHUB_SETTINGS_LOCK, 60000);
        ASSERT_TRUE(settingsLock.Held());
        bool listening = false;
        m_settings.reset(new SavedSettings);
        if (m_gateway.ChoosePort(*m_settings)) {
            m_port = m_gateway.Port();
            BeforeStart();
            if (!HasFatalFailure()) {
                m_cmpi = ReadCmpiSetting();
                // Under load Wine now and then fails to start a program at all: it ends at
                // once with STATUS_DLL_INIT_FAILED, before any of its own code ran. That
                // gateway is started again, at most twice, as the test runner does with a
                // test program Wine did not start.
                for (int attempt = 1; attempt <= 3 && !HasFatalFailure(); ++attempt) {
                    StartGateway();
                    listening = m_gateway.IsStarted() && WaitUntilListening();
                    if (listening || m_gateway.Process().ExitCode() != kWineDidNotStart)
                        break;
                    m_gateway.Process().Close();
                }
            }
        }
        m_settings.reset();
        ASSERT_NE(0, m_port) << "no free loopback port";
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(listening) << "gatehub does not listen on port " << m_port;
    }

    void TearDown() override
    {
        StopGateway();
        RemoveTestRegistryEntries();
    }

    // Called under the settings lock before the gateway starts: the place to add keys and
    // operators (AddKey, AddOperator) and to change settings (SetSettingForStart).
    virtual void BeforeStart() {}

    // Writes a new gateway key into the registry, deleted again in TearDown. The gateway
    // loads keys at its start, so keys for it are added in BeforeStart; a key added later
    // shows what the registry alone does not do.
    TestKey AddKey()
    {
        TestKey key;
        key.id = NewGuidText(true);
        key.text = RandomText(GATEWAY_KEY_MIN_LENGTH + RandomByte() % 8);  // 8 to 15 characters
        key.digest = DigestOf(key.text.c_str());
        EXPECT_FALSE(key.digest.empty()) << "hashvault.dll must be beside the tests";
        EXPECT_EQ(ERROR_SUCCESS,
                  WriteGatewayKeyEntry(GATEWAY_ROOT_KEY, key.id.c_str(), "gateway test key", key.text.c_str()));
        m_keyIds.push_back(key.id);
        return key;
    }

    // A key id that the gateway itself may write (ADDDOMAIN): deleted in TearDown too.
    void RemoveKeyAfterTest(const std::string& id) { m_keyIds.push_back(id); }

    // Writes an operator entry with a fresh subkey, deleted again in TearDown. Every gateway
    // of the tests' prefix reads the same list, where the first entry of a name in any letter
    // case stands for the operator, and entries of a test that was stopped stay behind: a
    // name that another test gives another password must not be used.
    void AddOperator(const std::string& name, const std::string& password, DWORD permissions = 0)
    {
        std::string subKey = NewGuidText(false);
        EXPECT_EQ(ERROR_SUCCESS, WriteOperatorEntry(GATEWAY_ROOT_KEY, subKey.c_str(), name.c_str(), "gateway test",
                                                    password.c_str(), permissions));
        m_operatorIds.push_back(subKey);
    }

    // Sets a shared setting ("Gateway\..." value) for this test's gateway only: the old
    // value is put back once the gateway listens, still under the settings lock.
    void SetSettingForStart(const char* name, const char* value)
    {
        ASSERT_TRUE(m_settings) << "settings for the start are set in BeforeStart";
        ASSERT_EQ(ERROR_SUCCESS, m_settings->Set(name, value));
    }

    // The CMPI that this test's gateway announces, as the settings held it at its start.
    int ExpectedCmpi() const { return m_cmpi; }

    // The CMPI setting: at least 5, at most the seconds whose milliseconds fit 31 bits, 60
    // when absent.
    static int ReadCmpiSetting()
    {
        RegistryKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, GATEHUB_SETTINGS_KEY) != ERROR_SUCCESS)
            return 60;
        int cmpi = key.GetInt("Gateway\\CMPI", 60);
        const int maxCmpi = 0x7FFFFFFF / 1000;
        return cmpi < 5 ? 5 : cmpi > maxCmpi ? maxCmpi : cmpi;
    }

    void StartGateway()
    {
        // A gateway refuses to start beside another of the same instance name: each test's
        // gateway gets its own, through the environment it inherits.
        char instance[64];
        snprintf(instance, sizeof instance, "gwtest-%lu-%d", (unsigned long)GetCurrentProcessId(), m_port);
        SetEnvironmentVariableA("GATEHUB_INSTANCE", instance);
        ASSERT_TRUE(m_gateway.Start("/RunAsApp")) << GetLastError();
    }

    bool WaitUntilListening() { return m_gateway.WaitUntilListening(10000); }

    // Sets the gateway's stop event; the gateway then ends every connection and exits.
    void SignalStop() { EXPECT_TRUE(m_gateway.SignalStop()); }

    void StopGateway()
    {
        if (!m_gateway.IsStarted())
            return;
        DWORD code = m_gateway.Stop(20000);
        if (code == STILL_ACTIVE)
            ADD_FAILURE() << "gatehub did not stop";
        else
            EXPECT_EQ(0u, code);
    }

    SOCKET Connect() { return ConnectLoopback(m_port); }

    static void SendText(SOCKET s, const std::string& text)
    {
        ASSERT_EQ((int)text.size(), send(s, text.data(), (int)text.size(), 0));
    }

    // Reads until the gateway closes (or the bounded receive time-out passes). A heartbeat
    // that the 5-second tick may slip in before the first request is not part of a reply.
    static Received ReadUntilClosed(SOCKET s)
    {
        Received result;
        char buffer[4096];
        for (;;) {
            int count = recv(s, buffer, sizeof buffer, 0);
            if (count > 0) {
                result.data.append(buffer, count);
                continue;
            }
            result.closed = count == 0 || WSAGetLastError() == WSAECONNRESET;
            break;
        }
        std::string heartbeat = ReplyHeader(14) + "CMD=HEARTBEAT\n";
        while (result.data.compare(0, heartbeat.size(), heartbeat) == 0)
            result.data.erase(0, heartbeat.size());
        return result;
    }

    Received Exchange(const std::string& request)
    {
        SocketHandle s(Connect());
        EXPECT_TRUE(s.IsValid());
        if (!s.IsValid())
            return Received();
        SendText(s, request);
        return ReadUntilClosed(s);
    }

    int m_port = 0;
    GatehubProcess m_gateway;

private:
    int m_cmpi = 60;
    // The settings changed for the start, put back once the gateway listens.
    std::unique_ptr<SavedSettings> m_settings;

    void RemoveTestRegistryEntries()
    {
        for (const std::string& id : m_keyIds)
            RegDeleteKeyA(HKEY_LOCAL_MACHINE,
                          GatewayListPath(GATEWAY_ROOT_KEY "\\" GATEWAY_KEYS_SUBKEY, id.c_str()).c_str());
        for (const std::string& id : m_operatorIds)
            RegDeleteKeyA(HKEY_LOCAL_MACHINE,
                          GatewayListPath(GATEWAY_ROOT_KEY "\\" GATEWAY_USERS_SUBKEY, id.c_str()).c_str());
        m_keyIds.clear();
        m_operatorIds.clear();
    }

    std::vector<std::string> m_keyIds;
    std::vector<std::string> m_operatorIds;
};
