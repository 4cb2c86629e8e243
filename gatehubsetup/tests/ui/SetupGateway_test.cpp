// The utility beside a real gateway run as the Windows service: a key and an operator
// added and applied with Apply Now reach the running gateway at once, and deleted with OK
// and Yes are refused at once, as a peer sees it (OPEN and VALIDATEOPERATOR). The
// gateway's own registry root is shared with every gateway test: the values the utility
// writes there are put back under the settings lock right after each apply, and the
// service registration is put back as it was found.
#include "HostTestSupport.h"

#include <shlwapi.h>

#include <memory>
#include <string>

#include "GatehubFixture.h"
#include "SetupProgram.h"
#include "SetupTestRoot.h"
#include "WirePeer.h"

namespace {

// The settings the utility's pages write, saved and put back around an apply.
const char* const kWrittenSettings[] = {"Gateway\\ListenMode",       "Gateway\\WebPort",
                                        "Gateway\\ListenIPs",        "Gateway\\CMPI",
                                        "Gateway\\LogFilePath",      "Gateway\\LogFileSize",
                                        "Gateway\\EnableUserPolicy", "Gateway\\EnableUserPolicyForTidewell"};

std::string StoredSetting(const char* name)
{
    RegistryKey key;
    char value[4096] = "";
    DWORD size = sizeof value - 1, type = 0;
    if (key.Open(HKEY_LOCAL_MACHINE, GATEHUB_SETTINGS_KEY) != ERROR_SUCCESS ||
        key.QueryValue(name, &type, value, &size) != ERROR_SUCCESS)
        return std::string();
    value[size] = '\0';
    return value;
}

// Saves every setting the pages write (kept as they are), so that Restore puts them back;
// the gateway rereads its listen address on the reload, so it finds its own port there.
void SaveWrittenSettings(SavedSettings& saved, int port)
{
    for (const char* name : kWrittenSettings)
        saved.Set(name, StoredSetting(name));
    saved.Set("Gateway\\ListenMode", "1");
    saved.Set("Gateway\\ListenIPs", "127.0.0.1:" + std::to_string(port));
}

class SetupGatewayTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_hostLock.Held()) << "another host test holds the lock for too long";
        SetEnvironmentVariableA("GATEHUB_INSTANCE", nullptr);
        SetEnvironmentVariableA("GATEHUBSETUP_ROOT", nullptr);
        m_registration = RegistrationState::Read();
        NamedLock settings(GATEHUB_SETTINGS_LOCK);
        ASSERT_EQ(0u, RunGatehub("-Service"));
        SavedSettings saved;
        m_port = FreeLoopbackPort();
        ASSERT_NE(0, m_port);
        saved.Set("Gateway\\ListenMode", "1");
        saved.Set("Gateway\\ListenIPs", "127.0.0.1:" + std::to_string(m_port));
        saved.Set("Gateway\\LogFilePath", m_logFolder.PathWithoutSlash());
        ASSERT_EQ(0u, RunSystemProgram("net.exe start BrixGateway"));
        ASSERT_TRUE(WaitUntilListening(m_port)) << "the service does not listen on " << m_port;
    }

    void TearDown() override
    {
        RunSystemProgram("net.exe stop BrixGateway");
        WaitForServiceState(SERVICE_STOPPED, 30000);
        RemoveLeftovers();
        SetEnvironmentVariableA("GATEHUBSETUP_FIREWALL_RECORD", nullptr);
        m_registration.Restore();
    }

    // OPEN as a Client with the key: its RESULT.
    std::string Open(const std::string& keyText)
    {
        WirePeer peer(m_port);
        EXPECT_TRUE(peer.IsConnected());
        peer.SendPost(Body({"CMD=OPEN", "CLIENT_VERSION=setuptest", "CLIENT_NAME=SETUP-TEST", "CLIENT_ADDR=127.0.0.1",
                            "GSK=" + DigestOf(keyText.c_str()), "PROTOCOL_VER=1.1", "APPTYPE=0"}));
        return peer.Next().Field("RESULT");
    }
    // VALIDATEOPERATOR of a console: its RESULT (0 valid, 6 refused).
    std::string Validate(const std::string& keyText, const std::string& name, const std::string& password)
    {
        WirePeer peer(m_port);
        peer.SendPost(Body({"CMD=VALIDATEOPERATOR", "GSK=" + DigestOf(keyText.c_str()), "ON=" + name,
                            "PWD=" + DigestOf(password.c_str())}));
        return peer.Next().Field("RESULT");
    }
    // Waits until OPEN with the key gives the result (a reload is done when it does).
    bool WaitForOpen(const std::string& keyText, const std::string& result)
    {
        for (int waited = 0; waited < 15000; waited += 200) {
            if (Open(keyText) == result)
                return true;
            Sleep(200);
        }
        return false;
    }

    // Keys and operators this test added, should it have ended before deleting them.
    void RemoveLeftovers()
    {
        for (const char* list : {GATEWAY_KEYS_SUBKEY, GATEWAY_USERS_SUBKEY}) {
            std::vector<std::string> ids;
            ForEachListEntry(GATEWAY_ROOT_KEY, list, [&](const char* id, RegistryKey& entry) {
                char text[256] = "";
                DWORD size = sizeof text - 1, type = 0;
                entry.QueryValue(list == std::string(GATEWAY_KEYS_SUBKEY) ? "Description" : "Username", &type, text,
                                 &size);
                std::string value = text;
                if (value.compare(0, m_description.size(), m_description) == 0 ||
                    value.compare(0, m_operator.size(), m_operator) == 0)
                    ids.push_back(id);
            });
            for (const std::string& id : ids)
                SHDeleteKeyA(HKEY_LOCAL_MACHINE, (GATEWAY_ROOT_KEY "\\" + std::string(list) + "\\" + id).c_str());
        }
    }

    NamedLock m_hostLock{GATEHUB_HOST_TEST_LOCK};
    RegistrationState m_registration = {};
    TempFolder m_logFolder{"gwsetuplog"};
    int m_port = 0;
    std::string m_description = "setup test " + std::to_string(GetCurrentProcessId());
    std::string m_operator = "setupop" + std::to_string(GetCurrentProcessId());
};

TEST_F(SetupGatewayTest, AppliedKeysAndOperatorsReachTheRunningServiceAtOnce)
{
    // Typed in lower case, the keys and the password are stored in capitals.
    const std::string key = "k" + RandomText(11), kept = "k" + RandomText(11);
    std::string upperKey = key, upperKept = kept;
    CharUpperBuffA(&upperKey[0], (DWORD)upperKey.size());
    CharUpperBuffA(&upperKept[0], (DWORD)upperKept.size());
    ASSERT_EQ("-1", Open(upperKey)) << "a new key is refused before the utility adds it";

    TempFolder records("gwsetupfw");
    SetEnvironmentVariableA("GATEHUBSETUP_FIREWALL_RECORD", records.File("firewall.txt").c_str());
    // The General page loads this gateway's listen address, so that it has nothing to write
    // (the gateway would listen elsewhere after the reload); the shared settings go back once
    // the page has read them.
    std::unique_ptr<SetupProgram> started;
    {
        NamedLock startLock(GATEHUB_SETTINGS_LOCK, 60000);
        SavedSettings listen;
        listen.Set("Gateway\\ListenMode", "1");
        listen.Set("Gateway\\ListenIPs", "127.0.0.1:" + std::to_string(m_port));
        started.reset(new SetupProgram);
        ASSERT_NE(nullptr, started->Sheet());
    }
    SetupProgram& program = *started;
    program.AddKey(m_description, key);
    program.AddKey(m_description + " kept", kept);
    HWND operators = program.ShowPage(2, "Operators");
    // The shared registry may hold either policy already; the list follows the boxes.
    bool remote = uidriver::GetState(program.Control(operators, 1014)).checked == BST_CHECKED;
    bool notify = uidriver::GetState(program.Control(operators, 1015)).checked == BST_CHECKED;
    EXPECT_EQ(remote || notify, uidriver::GetState(program.Control(operators, 1011)).enabled);
    if (!remote)
        program.Tick(operators, 1014);
    EXPECT_TRUE(uidriver::GetState(program.Control(operators, 1011)).enabled);
    program.AddOperator(m_operator, "Setup Test", "oppass1");
    program.AddOperator(m_operator + "kept", "Setup Test Kept", "oppass2");
    // The kept operator may add operators.
    int row = program.SelectRow(operators, 1013, m_operator + "kept");
    ASSERT_LE(0, row);
    program.Press(operators, 1016);
    HWND permissions = program.Window("Permissions");
    ASSERT_NE(nullptr, permissions);
    EXPECT_EQ("Set permissions for operator " + m_operator + "kept",
              uidriver::GetText(program.Control(permissions, 1041)));
    program.Tick(permissions, 1040);
    program.Press(permissions, IDOK);
    ASSERT_TRUE(program.Gone(permissions));
    EXPECT_EQ(m_operator + "kept\tSetup Test Kept\tAdd Operators", program.Items(operators, 1013)[row]);
    program.Picture("gatehubsetup-operators");
    {
        NamedLock settings(GATEHUB_SETTINGS_LOCK, 60000);
        SavedSettings saved;
        SaveWrittenSettings(saved, m_port);
        program.ApplyNow();
        EXPECT_TRUE(WaitForOpen(upperKey, "0")) << "the running gateway does not take the new key";
        EXPECT_EQ("", program.AnswerBox(SetupProduct(), IDOK, 1000)) << "Apply Now asks nothing, reports nothing";
        EXPECT_EQ("1", StoredSetting("Gateway\\EnableUserPolicy"));
    }
    EXPECT_EQ("0", Open(upperKept));
    EXPECT_EQ("0", Validate(upperKept, m_operator, "OPPASS1"));
    EXPECT_EQ("6", Validate(upperKept, m_operator, "OPPASS2"));
    EXPECT_EQ("0", Validate(upperKept, m_operator + "kept", "OPPASS2"));

    // The first key and the first operator deleted again, then OK and Yes.
    program.DeleteRow(operators, 1013, m_operator, 1012);
    HWND keys = program.ShowPage(1, "Keys");
    program.DeleteRow(keys, 1013, m_description, 1012);
    {
        NamedLock settings(GATEHUB_SETTINGS_LOCK, 60000);
        SavedSettings saved;
        SaveWrittenSettings(saved, m_port);
        // The deletions alone are written now; the policy that the gateway rereads stays on.
        saved.Set("Gateway\\EnableUserPolicy", "1");
        program.Ok();
        EXPECT_EQ("Would you like to apply changes to the Gateway?", program.AnswerBox(SetupProduct(), IDYES));
        EXPECT_EQ(1u, program.Finish());
    }
    EXPECT_EQ("-1", Open(upperKey)) << "the deleted key is refused at once";
    EXPECT_EQ("0", Open(upperKept));
    EXPECT_EQ("6", Validate(upperKept, m_operator, "OPPASS1")) << "the deleted operator is refused at once";
    EXPECT_EQ("0", Validate(upperKept, m_operator + "kept", "OPPASS2"));

    // The firewall step after OK: the gateway at its service's path, the line on standard output.
    std::string output = program.Output();
    EXPECT_NE(std::string::npos, output.find("Enabled " + SetupProduct() + " Gateway")) << output;
    std::string recorded = records.Read("firewall.txt");
    EXPECT_NE(std::string::npos, recorded.find("1 " + SetupProduct() + " Gateway|")) << recorded;
    EXPECT_NE(std::string::npos, recorded.find("gatehub.exe")) << recorded;
}

}  // namespace

namespace {

TEST_F(SetupGatewayTest, OkWithStartGatewayStartsTheStoppedServiceAndCancelDoesNot)
{
    ASSERT_EQ(0u, RunSystemProgram("net.exe stop BrixGateway"));
    ASSERT_TRUE(WaitForServiceState(SERVICE_STOPPED, 30000));
    // The sheet works on a root of its own, with a key; the service reads the shared one.
    SetupTestRoot root;
    ASSERT_EQ(ERROR_SUCCESS,
              WriteGatewayKeyEntry(root.Root().c_str(), NewGuidText(true).c_str(), "stored", "STOREDKEY1"));
    root.SetText("WebPort", "443");
    {
        SetupProgram program("/STARTGATEWAY");
        ASSERT_NE(nullptr, program.Sheet());
        program.Cancel();
        EXPECT_EQ(2u, program.Finish());
    }
    Sleep(1000);
    EXPECT_EQ((DWORD)SERVICE_STOPPED, ServiceState()) << "Cancel starts nothing";

    NamedLock settings(GATEHUB_SETTINGS_LOCK, 60000);
    SavedSettings saved;
    saved.Set("Gateway\\ListenMode", "1");
    saved.Set("Gateway\\ListenIPs", "127.0.0.1:" + std::to_string(m_port));
    SetupProgram program("/startgateway");
    ASSERT_NE(nullptr, program.Sheet());
    program.Ok();
    EXPECT_EQ(1u, program.Finish()) << "OK without changes asks nothing";
    // The real firewall objects this time: Wine's store nothing, and may refuse the call.
    std::string output = program.Output();
    EXPECT_TRUE(output.find("Enabled " + SetupProduct() + " Gateway") != std::string::npos ||
                output.find("ICF failure (0x") != std::string::npos)
        << output;
    printf("firewall step under this system: %s", output.c_str());
    EXPECT_TRUE(WaitForServiceState(SERVICE_RUNNING, 30000));
    EXPECT_TRUE(WaitUntilListening(m_port));
}

}  // namespace
