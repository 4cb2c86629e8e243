// A fixture that starts the real gatehub.exe on a free loopback port for each test and
// stops it by its stop event, with raw-socket helpers and the test's own gateway keys.
//
// Tests run in parallel and share one registry. Everything a gateway reads at its start
// (the listen address, settings a test changes, the keys) is written while the test holds
// the named mutex "GatehubTestSettingsLock", and shared settings are put back before the
// lock is released, once the gateway listens (it has read them by then). Every test's keys
// are new GUID ids with random texts, deleted again in TearDown.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "GatewayRegistry.h"

const char GATEHUB_SETTINGS_KEY[] = GATEWAY_ROOT_KEY "\\" GATEWAY_SETTINGS_SUBKEY;

// The gateway's reply header for a body of the given length.
inline std::string ReplyHeader(size_t bodyLength)
{
    char length[16];
    snprintf(length, sizeof length, "%5d", (int)bodyLength);
    return std::string("HTTP/1.1 200 OK\nServer: Corvane Gateway/1.1 (Windows NT)\n"
                       "Content-Type: application/x-www-form-urlencoded\nContent-Length: ") +
           length + "\nConnection: Keep-Alive\n\n";
}

// A whole reply of the gateway: header and body.
inline std::string Reply(const std::string& body)
{
    return ReplyHeader(body.size()) + body;
}

inline std::string Post(const std::string& body, const char* agent = "User-Agent: Zorbix\r\n")
{
    return "POST /gateway HTTP/1.1\r\n" + std::string(agent) + "Content-length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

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
        HANDLE settingsLock = CreateMutexA(NULL, FALSE, "GatehubTestSettingsLock");
        ASSERT_TRUE(settingsLock != NULL);
        ASSERT_NE(WAIT_TIMEOUT, WaitForSingleObject(settingsLock, 60000));
        bool listening = false;
        m_port = FindFreePort();
        if (m_port != 0) {
            WriteListenAddress();
            BeforeStart();
            if (!HasFatalFailure()) {
                m_cmpi = ReadCmpiSetting();
                StartGateway();
                listening = m_process.hProcess && WaitUntilListening();
            }
        }
        RestoreSettings();
        ReleaseMutex(settingsLock);
        CloseHandle(settingsLock);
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

    // Writes an operator entry with a fresh subkey, deleted again in TearDown.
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
        SavedSetting saved;
        saved.name = name;
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, GATEHUB_SETTINGS_KEY, 0, NULL, 0,
                                                 KEY_ALL_ACCESS, NULL, &key, NULL));
        char old[1024];
        DWORD size = sizeof old - 1, type = 0;
        if (RegQueryValueExA(key, name, NULL, &type, (BYTE*)old, &size) == ERROR_SUCCESS) {
            saved.existed = true;
            saved.type = type;
            saved.value.assign(old, size);
        }
        m_savedSettings.push_back(saved);
        LONG error = RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)value, (DWORD)strlen(value) + 1);
        RegCloseKey(key);
        ASSERT_EQ(ERROR_SUCCESS, error);
    }

    // The CMPI that this test's gateway announces, as the settings held it at its start.
    int ExpectedCmpi() const { return m_cmpi; }

    // The CMPI setting: at least 5, 60 when absent.
    static int ReadCmpiSetting()
    {
        char value[32] = "";
        DWORD size = sizeof value - 1, type = 0;
        HKEY key;
        int cmpi = 60;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, GATEHUB_SETTINGS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return cmpi;
        if (RegQueryValueExA(key, "Gateway\\CMPI", NULL, &type, (BYTE*)value, &size) == ERROR_SUCCESS) {
            if (type == REG_DWORD)
                cmpi = (int)*(DWORD*)value;
            else
                cmpi = atoi(value);
            if (cmpi < 5)
                cmpi = 5;
        }
        RegCloseKey(key);
        return cmpi;
    }

    static int FindFreePort()
    {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        int length = sizeof address;
        int port = 0;
        if (bind(s, (sockaddr*)&address, sizeof address) == 0 &&
            getsockname(s, (sockaddr*)&address, &length) == 0)
            port = ntohs(address.sin_port);
        closesocket(s);
        return port;
    }

    void WriteListenAddress()
    {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, GATEHUB_SETTINGS_KEY, 0, NULL, 0,
                                                 KEY_ALL_ACCESS, NULL, &key, NULL));
        std::string address = "127.0.0.1:" + std::to_string(m_port);
        RegSetValueExA(key, "Gateway\\ListenMode", 0, REG_SZ, (const BYTE*)"1", 2);
        RegSetValueExA(key, "Gateway\\ListenIPs", 0, REG_SZ, (const BYTE*)address.c_str(),
                       (DWORD)address.size() + 1);
        RegCloseKey(key);
    }

    void StartGateway()
    {
        // A gateway refuses to start beside another of the same instance name: each test's
        // gateway gets its own, through the environment it inherits.
        char instance[64];
        snprintf(instance, sizeof instance, "gwtest-%lu-%d", (unsigned long)GetCurrentProcessId(), m_port);
        SetEnvironmentVariableA("GATEHUB_INSTANCE", instance);
        char commandLine[] = "gatehub.exe /RunAsApp";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        ASSERT_TRUE(CreateProcessA("gatehub.exe", commandLine, NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL,
                                   &startup, &m_process))
            << GetLastError();
    }

    bool WaitUntilListening()
    {
        for (int attempt = 0; attempt < 200; ++attempt) {
            SOCKET s = Connect();
            if (s != INVALID_SOCKET) {
                closesocket(s);
                return true;
            }
            if (WaitForSingleObject(m_process.hProcess, 50) == WAIT_OBJECT_0)
                return false;
        }
        return false;
    }

    // Sets the gateway's stop event; the gateway then ends every connection and exits.
    void SignalStop()
    {
        char name[64];
        snprintf(name, sizeof name, "GatehubStop.%lu", (unsigned long)m_process.dwProcessId);
        HANDLE stop = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
        EXPECT_TRUE(stop != NULL);
        if (stop) {
            SetEvent(stop);
            CloseHandle(stop);
        }
    }

    void StopGateway()
    {
        if (!m_process.hProcess)
            return;
        SignalStop();
        if (WaitForSingleObject(m_process.hProcess, 20000) == WAIT_OBJECT_0) {
            DWORD code = 1;
            GetExitCodeProcess(m_process.hProcess, &code);
            EXPECT_EQ(0u, code);
        } else {
            ADD_FAILURE() << "gatehub did not stop";
            TerminateProcess(m_process.hProcess, 99);
            WaitForSingleObject(m_process.hProcess, 10000);
        }
        CloseHandle(m_process.hProcess);
        CloseHandle(m_process.hThread);
        m_process = PROCESS_INFORMATION();
    }

    SOCKET Connect()
    {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        address.sin_port = htons((u_short)m_port);
        if (connect(s, (sockaddr*)&address, sizeof address) != 0) {
            closesocket(s);
            return INVALID_SOCKET;
        }
        DWORD timeout = 15000;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&timeout, sizeof timeout);
        return s;
    }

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
        SOCKET s = Connect();
        EXPECT_NE(INVALID_SOCKET, s);
        if (s == INVALID_SOCKET)
            return Received();
        SendText(s, request);
        Received result = ReadUntilClosed(s);
        closesocket(s);
        return result;
    }

    int m_port = 0;
    PROCESS_INFORMATION m_process = {};

private:
    int m_cmpi = 60;
    struct SavedSetting {
        std::string name;
        bool existed = false;
        DWORD type = REG_SZ;
        std::string value;
    };

    void RestoreSettings()
    {
        HKEY key;
        if (m_savedSettings.empty() ||
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, GATEHUB_SETTINGS_KEY, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return;
        for (const SavedSetting& saved : m_savedSettings) {
            if (saved.existed)
                RegSetValueExA(key, saved.name.c_str(), 0, saved.type, (const BYTE*)saved.value.data(),
                               (DWORD)saved.value.size());
            else
                RegDeleteValueA(key, saved.name.c_str());
        }
        RegCloseKey(key);
        m_savedSettings.clear();
    }

    void RemoveTestRegistryEntries()
    {
        for (const std::string& id : m_keyIds)
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, GatewayListPath(GATEWAY_ROOT_KEY "\\" GATEWAY_KEYS_SUBKEY, id.c_str()).c_str());
        for (const std::string& id : m_operatorIds)
            RegDeleteKeyA(HKEY_LOCAL_MACHINE,
                          GatewayListPath(GATEWAY_ROOT_KEY "\\" GATEWAY_USERS_SUBKEY, id.c_str()).c_str());
        m_keyIds.clear();
        m_operatorIds.clear();
    }

    std::vector<std::string> m_keyIds;
    std::vector<std::string> m_operatorIds;
    std::vector<SavedSetting> m_savedSettings;
};
