// The agent program's switches, the pop-up report it reads from a copy-data block, the
// events the module makes of the link's reports, and which notifications it takes.
#include "AgentServiceModule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AgentTestHooks.h"
#include "SeenNotifications.h"

TEST(AgentSwitchTest, FirstRecognisedSwitchDecides)
{
    struct Case {
        const char* commandLine;
        AgentSwitch expected;
    };
    // clang-format off
    const Case cases[] = {
        {"", AGENT_SWITCH_NONE},
        {"/RegServer", AGENT_SWITCH_REGSERVER},
        {"-unregserver", AGENT_SWITCH_UNREGSERVER},
        {"-SERVICE", AGENT_SWITCH_SERVICE},
        {"/RunAsApp", AGENT_SWITCH_RUNASAPP},
        {"/runasappAndMore", AGENT_SWITCH_RUNASAPP},         // prefixes are enough for the roles
        {"/RestartService", AGENT_SWITCH_RESTARTSERVICE},
        {"-restartserviceNow", AGENT_SWITCH_RESTARTSERVICE},
        {"-RegServerX", AGENT_SWITCH_NONE},                  // registration switches match whole
        {"-RegServerX -Service", AGENT_SWITCH_SERVICE},
        {"Service", AGENT_SWITCH_NONE},                      // no '-' or '/'
        {"/Embedding /RunAsApp", AGENT_SWITCH_RUNASAPP},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ParseAgentSwitch(c.commandLine)) << c.commandLine;
}

TEST(CopyDataReportTest, TwoIntegersAndATerminatedName)
{
    struct Case {
        std::string bytes;
        bool accepted;
        int messageId;
        int value;
        const char* userName;
    };
    const std::string id7("\x07\x00\x00\x00", 4), ack2("\x02\x00\x00\x00", 4), minus1("\xff\xff\xff\xff", 4);
    const Case cases[] = {
        {id7 + ack2 + std::string("alice\0", 6), true, 7, 2, "alice"},
        {minus1 + ack2 + std::string("\0", 1), true, -1, 2, ""},
        {id7 + ack2 + "alice", false, 0, 0, ""},  // the name is not terminated
        {id7 + ack2, false, 0, 0, ""},
        {id7, false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        COPYDATASTRUCT data = {CDS_MESSAGE_ACKNOWLEDGED, (DWORD)c.bytes.size(), (void*)c.bytes.data()};
        IpcReport report = {};
        ASSERT_EQ(c.accepted, ReadReport(&data, &report)) << c.bytes.size();
        if (c.accepted) {
            EXPECT_EQ(c.messageId, report.nMessageId);
            EXPECT_EQ(c.value, report.nValue);
            EXPECT_EQ(c.userName, report.userName);
        }
    }
    EXPECT_FALSE(ReadReport(nullptr, nullptr));
}

namespace {

// The events the module reports, as the test build records them: the id and the first
// insertion string.
class ModuleEventsTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetAgentTestRecorder([this](DWORD id, const std::vector<std::string>& strings) {
            m_events.push_back(std::to_string((unsigned long)id) + (strings.empty() ? "" : " " + strings[0]));
        });
    }
    void TearDown() override { SetAgentTestRecorder(AgentTestRecorder()); }
    std::vector<std::string> m_events;
};

}  // namespace

TEST_F(ModuleEventsTest, OnlyTheFirstFailureAfterAGoodLinkIsLogged)
{
    CAgentServiceModule& module = AgentModule();
    for (int i = 0; i < 3; ++i)
        module.OnLinkStatus(5, 0);
    module.OnLinkStatus(0, 0);
    module.OnLinkStatus(0, 7);
    module.OnLinkStatus(0, 0);
    EXPECT_EQ((std::vector<std::string>{"209 [5:0]", "209 [0:7]"}), m_events);
}

TEST(SeenNotificationsTest, ANotificationIsTakenOncePerGatewayAndIdWithoutIdEveryTime)
{
    struct Case {
        int gateway;
        int messageId;
        bool taken;
    };
    // clang-format off
    const Case cases[] = {
        {1, 41, true},
        {1, 41, false},  // delivered again by the same gateway
        {2, 41, true},   // the other gateway numbers its own
        {2, 41, false},
        {1, -1, true},   // no id: nothing to tell them apart by
        {1, -1, true},
        {1, 0, true},
        {1, 0, true},
        {1, 42, true},
    };
    // clang-format on
    SeenNotifications seen;
    for (const Case& c : cases)
        EXPECT_EQ(c.taken, seen.Take(c.gateway, c.messageId)) << c.gateway << ":" << c.messageId;
}
