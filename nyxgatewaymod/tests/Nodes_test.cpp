// Nodes (clients and controls) and the sessions between them, without sockets.
#include <windows.h>

#include <gtest/gtest.h>

#include "ReportChild.h"
#include "LogicalConnection.h"
#include "NyxNode.h"

namespace {

// The rows fix the matching rules: items are trimmed and compared whole without regard to case,
// "*" matches whatever the list holds, and a null name matches nothing. An empty name matches an
// empty list or an item of blanks only: "Sales,   ,Support" has one, while the adjacent commas in
// "Sales,,Support" give none.
struct DepartmentCase {
    const char* list;
    const char* name;
    bool member;
};

// clang-format off
const DepartmentCase DEPARTMENT_CASES[] = {
    {"", "", true},
    {"Sales", "", false},
    {"  Sales , Support ", "sales", true},
    {"  Sales , Support ", "SUPPORT", true},
    {"  Sales , Support ", "Sales , Support", false},
    {"Sales,   ,Support", "", true},
    {"Sales,,Support", "", false},
    {"Sales,,Support", "support", true},
    {"", "*", true},
    {"Sales", "*", true},
    {"Sales", "Sale", false},
    {"Sales", nullptr, false},
    {"", nullptr, false},
};
// clang-format on

TEST(NyxClient, DepartmentMatching)
{
    for (const DepartmentCase& c : DEPARTMENT_CASES) {
        // The null name is swapped for a text because a string cannot be built from a null
        // pointer.
        SCOPED_TRACE(std::string("list \"") + c.list + "\" name " + (c.name ? c.name : "(null)"));
        CNyxClient* client = new CNyxClient(NULL, APPTYPE_AGENT, "");
        client->SetDepartments(c.list);
        EXPECT_EQ(c.member, client->IsInDepartment(c.name));
        client->Release();
    }
}

// The constructor stores the list untouched, while SetDepartments trims its ends. Matching works
// either way, since it trims each item itself.
TEST(NyxClient, DepartmentsGivenAtConstructionAreKeptAsSent)
{
    CNyxClient* client = new CNyxClient(NULL, APPTYPE_AGENT, " Sales ");
    EXPECT_EQ(" Sales ", client->GetDepartments());
    EXPECT_TRUE(client->IsInDepartment("sales"));
    client->SetDepartments("  Support\t");
    EXPECT_EQ("Support", client->GetDepartments());
    client->Release();
}

// Each node keeps the name it was given and a folded one beside it: upper case for a client, lower
// case for a control. Code that looks nodes up by GetName must fold its key the same way.
TEST(NyxNode, NamesAttributesAndDefaults)
{
    CNyxClient* client = new CNyxClient(NULL, APPTYPE_CLIENT, "");
    // 928 is the packet size until SetAttributes supplies another.
    EXPECT_EQ(928, client->GetMaxPacket());
    EXPECT_FALSE(client->IsRequestingHelp());
    client->SetAttributes("5.1", "pc01", "10.0.0.5", "host", "AABBCCDDEEFF", 1400, "digest", PROTOCOL_VERSION_1_1);
    EXPECT_EQ("pc01", client->GetClientName());
    EXPECT_EQ("PC01", client->GetName());
    EXPECT_EQ("PC01", client->GetDisplayName());
    EXPECT_EQ("10.0.0.5", client->GetAddress());
    EXPECT_EQ(1400, client->GetMaxPacket());
    EXPECT_EQ(PROTOCOL_VERSION_1_1, client->GetProtocolVersion());
    // Attributes are kept by index: setting 2 leaves 1 empty, and setting it again overwrites the
    // value.
    client->SetAttribute(2, "second");
    EXPECT_EQ("second", client->GetAttribute(2));
    EXPECT_EQ("", client->GetAttribute(1));
    client->SetAttribute(2, "replaced");
    EXPECT_EQ("replaced", client->GetAttribute(2));

    CNyxControl* control = new CNyxControl(NULL);
    control->SetName("Desk-ONE", PROTOCOL_VERSION_1_0);
    EXPECT_EQ("Desk-ONE", control->GetControlName());
    EXPECT_EQ("desk-one", control->GetName());
    EXPECT_EQ("desk-one", control->GetDisplayName());
    EXPECT_EQ("", control->GetPeerIp());  // no socket
    client->Release();
    control->Release();
}

// Gives each test a fresh client and control without sockets. The tests create their own sessions,
// and unlink them from both nodes before releasing them, so TearDown finds the nodes without
// entries.
class SessionTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_client = new CNyxClient(NULL, APPTYPE_CLIENT, "");
        m_client->SetAttributes("", "pc01", "10.0.0.5", "", "", 928, "", PROTOCOL_VERSION_1_0);
        m_control = new CNyxControl(NULL);
    }
    void TearDown() override
    {
        m_client->Release();
        m_control->Release();
    }

    CNyxClient* m_client;
    CNyxControl* m_control;
};

TEST_F(SessionTest, LinkEntersBothEndsAndUnlinkTakesThemOut)
{
    CLogicalConnection* session = new CLogicalConnection("{key}", "DESK", "10.0.0.5", "alice", NULL);
    // Link moves the session from IDLE to CONNECTING and enters it in both nodes; only SetActive
    // takes it further.
    session->Link(m_client, m_control);
    EXPECT_EQ(CLogicalConnection::CONNECTING, session->GetState());
    EXPECT_EQ(1u, m_client->GetLogicalConnectionCount());
    EXPECT_EQ(1u, m_control->GetLogicalConnectionCount());
    EXPECT_TRUE(m_client->HasLogicalConnections());
    EXPECT_EQ(m_control, session->GetOtherEnd(m_client));
    EXPECT_EQ(m_client, session->GetOtherEnd(m_control));
    EXPECT_EQ("pc01", session->GetClientName());

    // A node that is not an end of the session gets null, and so does a null argument, even though
    // both ends are set.
    CNyxClient* stranger = new CNyxClient(NULL, APPTYPE_CLIENT, "");
    EXPECT_EQ(nullptr, session->GetOtherEnd(stranger));
    EXPECT_EQ(nullptr, session->GetOtherEnd(nullptr));
    EXPECT_EQ(nullptr, session->FindNode(nullptr));
    stranger->Release();

    session->Unlink();
    EXPECT_EQ(0u, m_client->GetLogicalConnectionCount());
    EXPECT_EQ(0u, m_control->GetLogicalConnectionCount());
    EXPECT_EQ(nullptr, session->GetClient());
    EXPECT_EQ(nullptr, session->GetControl());
    EXPECT_EQ("", session->GetClientName());
    // Closed before the client answered: never active, so no duration and no end state.
    EXPECT_EQ(CLogicalConnection::CONNECTING, session->GetState());
    EXPECT_EQ(0u, session->GetDurationMs());
    EXPECT_EQ(0u, session->GetEndTime());
    session->Release();
}

TEST_F(SessionTest, DurationRunsWhileActiveAndStopsAtTheEnd)
{
    CLogicalConnection* session = new CLogicalConnection("", "", "", "", NULL);
    session->Link(m_client, m_control);
    session->SetActive(true);
    EXPECT_EQ(CLogicalConnection::CONNECTED, session->GetState());
    ULONGLONG start = session->GetStartTime();
    EXPECT_NE(0u, start);
    session->SetActive(true);  // no change: the start stays
    EXPECT_EQ(start, session->GetStartTime());
    // Long enough for a coarse millisecond clock to tick, so that the running duration cannot
    // still read zero.
    Sleep(50);
    DWORD running = session->GetDurationMs();
    EXPECT_GT(running, 0u);
    // Unlinking an active session fixes its end time and moves it to DISCONNECTED, unlike one that
    // was still CONNECTING.
    session->Unlink();
    EXPECT_EQ(CLogicalConnection::DISCONNECTED, session->GetState());
    DWORD ended = session->GetDurationMs();
    EXPECT_GE(ended, running);
    // A duration that was still running would have grown by about 50 ms here.
    Sleep(50);
    EXPECT_EQ(ended, session->GetDurationMs());
    session->Release();
}

TEST_F(SessionTest, ClosingAnEndDetachesItWithoutOwner)
{
    CLogicalConnection* session = new CLogicalConnection("", "", "", "", NULL);
    session->Link(m_client, m_control);
    m_client->CloseAllConnections();
    EXPECT_EQ(0u, m_client->GetLogicalConnectionCount());
    EXPECT_EQ(nullptr, session->GetClient());
    // Without a gateway nobody tears the rest down: the control keeps its entry.
    EXPECT_EQ(m_control, session->GetControl());
    // Unlink has to cope with a client end that is already gone and still take the session out of
    // the control.
    session->Unlink();
    EXPECT_EQ(0u, m_control->GetLogicalConnectionCount());
    session->Release();
}

// The assertion ends the process, so each step runs in a child program. Exit code 3 shows that it
// ended through the report, "reached" that the first call had passed, and the quoted expression
// that the intended assertion fired and not another. Rewording either asserted condition means
// changing the text searched for here.
TEST(SessionErrors, AddingOneSessionTwiceOrLinkingTwiceIsAnAssertion)
{
    for (const char* step : {"add-twice", "link-twice"}) {
        SCOPED_TRACE(step);
        ChildRun run = RunChild("Nodes_child", step);
        EXPECT_EQ(3u, run.exitCode) << run.text;
        EXPECT_NE(std::string::npos, run.text.find("reached")) << run.text;
        EXPECT_NE(std::string::npos,
                  run.text.find(strcmp(step, "add-twice") == 0 ? "m_logical_connections.find( conn_id )"
                                                               : "m_connection_state == IDLE"))
            << run.text;
    }
}

}  // namespace
