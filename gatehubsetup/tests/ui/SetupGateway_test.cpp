// The utility beside a real gateway run as the Windows service, in the utility's own test
// prefix (its registry root and Running Object Table are this test's alone): keys and
// operators added and applied reach the running gateway at once, as a peer sees it (OPEN and
// VALIDATEOPERATOR); what another writer revoked, replaced or removed while the sheet was
// open stays so after the sheet's save.
#include "HostTestSupport.h"

#include <shlwapi.h>

#include <memory>
#include <string>

#include "GatehubFixture.h"
#include "SetupProgram.h"
#include "SetupTestRoot.h"
#include "WirePeer.h"

namespace {

// What the firewall step prints after OK here: the one entry of the gateway's service.
void ExpectFirewallLines(const std::string& output)
{
    EXPECT_NE(std::string::npos, output.find("Enabled " + SetupProduct() + " Gateway")) << output;
    EXPECT_EQ(std::string::npos, output.find("Agent")) << output;
    EXPECT_EQ(std::string::npos, output.find("Deploy")) << output;
    EXPECT_EQ(std::string::npos, output.find("ICF failure")) << output;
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
        ASSERT_TRUE(m_root.Owned());
        ASSERT_TRUE(m_hostLock.Held()) << "another host test holds the lock for too long";
        SetEnvironmentVariableA("GATEHUB_INSTANCE", nullptr);
        m_registration = RegistrationState::Read();
        ASSERT_EQ(0u, RunGatehub("-Service"));
        m_port = FreeLoopbackPort();
        ASSERT_NE(0, m_port);
        // The sheet's General page finds the gateway's own listen address, so it has nothing
        // to write; a reload keeps the gateway on its port.
        m_root.SetText("ListenMode", "1");
        m_root.SetText("ListenIPs", ("127.0.0.1:" + std::to_string(m_port)).c_str());
        m_root.SetText("LogFilePath", m_logFolder.PathWithoutSlash().c_str());
        m_keepId = NewGuidText(true);
        ASSERT_EQ(ERROR_SUCCESS, WriteGatewayKeyEntry(m_root.Root().c_str(), m_keepId.c_str(), "kept", kKeepKey));
        BeforeStart();
        StartService();
    }

    void TearDown() override
    {
        RunSystemProgram("net.exe stop BrixGateway");
        WaitForServiceState(SERVICE_STOPPED, 30000);
        m_registration.Restore();
    }

    virtual void BeforeStart() {}

    void StartService()
    {
        ASSERT_EQ(0u, RunSystemProgram("net.exe start BrixGateway"));
        ASSERT_TRUE(WaitUntilListening(m_port)) << "the service does not listen on " << m_port;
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
    // A verb of a Control holding the kept key (REMOVEDOMAIN, ADDDOMAIN): its RESULT.
    std::string ControlVerb(std::initializer_list<std::string> fields)
    {
        WirePeer peer(m_port);
        peer.SendPost(Body(fields) + "GSK=" + DigestOf(kKeepKey) + "\n");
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

    static constexpr const char* kKeepKey = "KEPTKEY01";
    SetupTestRoot m_root;
    NamedLock m_hostLock{GATEHUB_HOST_TEST_LOCK};
    RegistrationState m_registration = {};
    TempFolder m_logFolder{"gwsetuplog"};
    int m_port = 0;
    std::string m_keepId;
};

TEST_F(SetupGatewayTest, AppliedKeysAndOperatorsReachTheRunningServiceAtOnce)
{
    // Typed in lower case, the keys and the password are stored in capitals.
    const std::string key = "k" + RandomText(11), kept = "k" + RandomText(11);
    std::string upperKey = key, upperKept = kept;
    CharUpperBuffA(&upperKey[0], (DWORD)upperKey.size());
    CharUpperBuffA(&upperKept[0], (DWORD)upperKept.size());
    ASSERT_EQ("-1", Open(upperKey)) << "a new key is refused before the utility adds it";

    SetupProgram program;
    ASSERT_NE(nullptr, program.Sheet());
    program.AddKey("setup test", key);
    program.AddKey("setup test kept", kept);
    HWND operators = program.ShowPage(2, "Operators");
    EXPECT_FALSE(uidriver::GetState(program.Control(operators, 1011)).enabled) << "no policy: no operators";
    program.Tick(operators, 1014);
    EXPECT_TRUE(uidriver::GetState(program.Control(operators, 1011)).enabled);
    program.AddOperator("helpdesk", "Help Desk", "oppass1");
    program.AddOperator("supervisor", "Shift Supervisor", "oppass2");
    // The kept operator may add operators.
    program.SwitchAddOperators("supervisor");
    int row = program.SelectRow(operators, 1013, "supervisor");
    ASSERT_LE(0, row);
    EXPECT_EQ("supervisor\tShift Supervisor\tAdd Operators", program.Items(operators, 1013)[row]);
    program.Picture("gatehubsetup-operators");
    program.ApplyNow();
    EXPECT_TRUE(WaitForOpen(upperKey, "0")) << "the running gateway does not take the new key";
    EXPECT_EQ("", program.AnswerBox(SetupProduct(), IDOK, 1000)) << "Apply Now asks nothing, reports nothing";
    EXPECT_EQ("sz:1", m_root.Setting("EnableUserPolicy"));
    EXPECT_EQ("0", Open(upperKept));
    EXPECT_EQ("0", Validate(upperKept, "helpdesk", "OPPASS1"));
    EXPECT_EQ("6", Validate(upperKept, "helpdesk", "OPPASS2"));
    EXPECT_EQ("0", Validate(upperKept, "supervisor", "OPPASS2"));

    // The first key and the first operator deleted again, then OK and Yes.
    program.DeleteRow(operators, 1013, "helpdesk", 1012);
    HWND keys = program.ShowPage(1, "Keys");
    program.DeleteRow(keys, 1013, "setup test", 1012);
    program.Ok();
    EXPECT_EQ("Would you like to apply changes to the Gateway?", program.AnswerBox(SetupProduct(), IDYES));
    EXPECT_EQ(1u, program.Finish());
    EXPECT_EQ("-1", Open(upperKey)) << "the deleted key is refused at once";
    EXPECT_EQ("0", Open(upperKept));
    EXPECT_EQ("6", Validate(upperKept, "helpdesk", "OPPASS1")) << "the deleted operator is refused at once";
    EXPECT_EQ("0", Validate(upperKept, "supervisor", "OPPASS2"));

    // The firewall step after OK, through the system's firewall objects (Wine's accept the
    // entry and store nothing): the gateway's service alone is installed here, and no
    // deployment program lies beside the utility.
    ExpectFirewallLines(program.Output());
}

// Keys and operators that another writer changes while the sheet is open: the gateway's
// REMOVEDOMAIN and ADDDOMAIN of a Control, an operator's entry removed.
class SetupConcurrentWriterTest : public SetupGatewayTest {
protected:
    void BeforeStart() override
    {
        m_revokedId = NewGuidText(true);
        m_replacedId = NewGuidText(true);
        ASSERT_EQ(ERROR_SUCCESS, WriteGatewayKeyEntry(m_root.Root().c_str(), m_revokedId.c_str(), "revoked", kRevoked));
        ASSERT_EQ(ERROR_SUCCESS, WriteGatewayKeyEntry(m_root.Root().c_str(), m_replacedId.c_str(), "replaced", kOld));
        m_goneId = NewGuidText(true);
        ASSERT_EQ(ERROR_SUCCESS,
                  WriteOperatorEntry(m_root.Root().c_str(), m_goneId.c_str(), "goneop", "", "GONEPASS", 0));
        ASSERT_EQ(ERROR_SUCCESS,
                  WriteOperatorEntry(m_root.Root().c_str(), NewGuidText(true).c_str(), "keptop", "", "KEPTPASS", 0));
        m_root.SetText("EnableUserPolicy", "1");
    }

    static constexpr const char* kRevoked = "REVOKED01";
    static constexpr const char* kOld = "OLDTEXT01";
    static constexpr const char* kNew = "NEWTEXT01";
    std::string m_revokedId, m_replacedId, m_goneId;
};

TEST_F(SetupConcurrentWriterTest, ASaveRestoresNoRevokedKeyOrRemovedOperatorAndRevertsNoReplacedKey)
{
    ASSERT_EQ("0", Open(kRevoked));
    ASSERT_EQ("0", Validate(kKeepKey, "goneop", "GONEPASS"));
    SetupProgram program;
    ASSERT_NE(nullptr, program.Sheet());
    HWND keys = program.ShowPage(1, "Keys");
    EXPECT_EQ(3u, program.Items(keys, 1013).size());
    HWND operators = program.ShowPage(2, "Operators");
    EXPECT_EQ(2u, program.Items(operators, 1013).size());

    // Meanwhile: a key revoked and another replaced through the gateway, an operator removed.
    EXPECT_EQ("1", ControlVerb({"CMD=REMOVEDOMAIN", "GUID=" + m_revokedId}));
    EXPECT_EQ("-1", Open(kRevoked)) << "refused at once";
    EXPECT_EQ("1", ControlVerb({"CMD=ADDDOMAIN", "GUID=" + m_replacedId, "DESC=replaced", "KEY=" + std::string(kNew)}));
    EXPECT_EQ("0", Open(kNew));
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, m_root.EntryPath(GATEWAY_USERS_SUBKEY, m_goneId).c_str());

    // Changes on both pages, applied: the sheet's own edits are written, the rest left.
    program.AddKey("added", "addedkey1");
    program.SwitchAddOperators("keptop");
    program.ApplyNow();
    EXPECT_TRUE(WaitForOpen("ADDEDKEY1", "0")) << "the apply reloads the gateway";
    EXPECT_EQ("-1", Open(kRevoked)) << "the revoked key stays revoked";
    EXPECT_FALSE(m_root.EntryExists(GATEWAY_KEYS_SUBKEY, m_revokedId));
    EXPECT_EQ("0", Open(kNew)) << "the replaced key keeps its new text";
    EXPECT_EQ("-1", Open(kOld));
    EXPECT_EQ("6", Validate(kKeepKey, "goneop", "GONEPASS")) << "the removed operator stays removed";
    EXPECT_FALSE(m_root.EntryExists(GATEWAY_USERS_SUBKEY, m_goneId));
    EXPECT_EQ("0", Validate(kKeepKey, "keptop", "KEPTPASS"));
    program.Cancel();
    EXPECT_EQ(2u, program.Finish());
}

TEST_F(SetupGatewayTest, OkWithStartGatewayStartsTheStoppedServiceAndCancelDoesNot)
{
    ASSERT_EQ(0u, RunSystemProgram("net.exe stop BrixGateway"));
    ASSERT_TRUE(WaitForServiceState(SERVICE_STOPPED, 30000));
    {
        SetupProgram program("/STARTGATEWAY");
        ASSERT_NE(nullptr, program.Sheet());
        program.Cancel();
        EXPECT_EQ(2u, program.Finish());
    }
    Sleep(1000);
    EXPECT_EQ((DWORD)SERVICE_STOPPED, ServiceState()) << "Cancel starts nothing";

    SetupProgram program("/startgateway");
    ASSERT_NE(nullptr, program.Sheet());
    program.Ok();
    EXPECT_EQ(1u, program.Finish()) << "OK without changes asks nothing";
    ExpectFirewallLines(program.Output());
    EXPECT_TRUE(WaitForServiceState(SERVICE_RUNNING, 30000));
    EXPECT_TRUE(WaitUntilListening(m_port));
}

}  // namespace
