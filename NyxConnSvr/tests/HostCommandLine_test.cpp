/*
 * Feeds ParseHostSwitch a table of command lines and compares each result with the switch named
 * beside it. Together the rows fix three rules: case does not matter, a switch starts with '-' or
 * '/', and the first known one wins, so "-Service /RunAsApp" gives HOST_SWITCH_SERVICE.
 */
#include "HostCommandLine.h"

#include <gtest/gtest.h>

TEST(HostCommandLineTest, FirstRecognisedSwitchDecides)
{
    struct Case {
        const char* commandLine;
        HostSwitch expected;
    };
    // clang-format off
    const Case cases[] = {
        {"", HOST_SWITCH_NONE},
        {"/RegServer", HOST_SWITCH_REGSERVER},
        {"-regserver", HOST_SWITCH_REGSERVER},
        {"/UNREGSERVER", HOST_SWITCH_UNREGSERVER},
        {"-Service", HOST_SWITCH_SERVICE},
        {"/RunAsApp", HOST_SWITCH_RUNASAPP},
        {"-RunAsAppXYZ", HOST_SWITCH_RUNASAPP},        // a prefix is enough
        {"/runasapp", HOST_SWITCH_RUNASAPP},
        {"-RegServerX", HOST_SWITCH_NONE},             // the others must match whole
        {"-Serv", HOST_SWITCH_NONE},
        {"RegServer", HOST_SWITCH_NONE},               // no '-' or '/'
        {"/Embedding -Service", HOST_SWITCH_SERVICE},  // unknown switches are ignored
        {"/UnregServer /RegServer", HOST_SWITCH_UNREGSERVER},
        {"-Service /RunAsApp", HOST_SWITCH_SERVICE},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Names the failing row, since the rows share one source line.
        SCOPED_TRACE(c.commandLine);
        EXPECT_EQ(c.expected, ParseHostSwitch(c.commandLine));
    }
}
