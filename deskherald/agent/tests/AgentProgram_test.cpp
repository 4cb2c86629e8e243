// The agent program's switches, the pop-up report it reads from a copy-data block, and
// what the module makes of the link's reports and notifications.
#include "AgentServiceModule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

class RecordingSink : public IAgentEventSink {
public:
    void OnEvent(DWORD id, WORD, const std::vector<std::string>& strings) override
    {
        events.push_back(std::to_string((unsigned long)id) + (strings.empty() ? "" : " " + strings[0]));
    }
    void OnMessage(int messageId, int gateway) override
    {
        messages.push_back(std::to_string(gateway) + ":" + std::to_string(messageId));
    }
    std::vector<std::string> events, messages;
};

class ModuleEventsTest : public testing::Test {
protected:
    void SetUp() override { AgentModule().SetEventSink(&m_sink); }
    void TearDown() override { AgentModule().SetEventSink(nullptr); }
    RecordingSink m_sink;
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
    EXPECT_EQ((std::vector<std::string>{"209 [5:0]", "209 [0:7]"}), m_sink.events);
}

TEST_F(ModuleEventsTest, ANotificationIsTakenOncePerGatewayAndIdWithoutIdEveryTime)
{
    CAgentServiceModule& module = AgentModule();
    module.OnMessage("t", "c", 0, 0, 41, 1);
    module.OnMessage("t", "c", 0, 0, 41, 1);  // delivered again by the same gateway
    module.OnMessage("t", "c", 0, 0, 41, 2);  // the other gateway numbers its own
    module.OnMessage("t", "c", 0, 0, -1, 1);  // no id: nothing to tell them apart by
    module.OnMessage("t", "c", 0, 0, -1, 1);
    EXPECT_EQ((std::vector<std::string>{"1:41", "2:41", "1:-1", "1:-1"}), m_sink.messages);
}
