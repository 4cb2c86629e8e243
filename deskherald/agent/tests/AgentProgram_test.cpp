// The agent program's switches and the pop-up report it reads from a copy-data block.
#include "AgentServiceModule.h"

#include <gtest/gtest.h>

#include <string>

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
