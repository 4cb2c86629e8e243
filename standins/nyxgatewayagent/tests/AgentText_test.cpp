// The list lines of the component: items joined and split again, whatever they hold.
#include <gtest/gtest.h>

#include "AgentText.h"

namespace {

struct LineCase {
    const char* name;
    std::vector<std::string> items;
    const char* line;
};

const LineCase kLines[] = {
    {"plain", {"12", "Hello", "Caption"}, "12\tHello\tCaption"},     {"empty items", {"", "", ""}, "\t\t"},
    {"line ends", {"one\r\ntwo\n", "x"}, "one\\r\\ntwo\\n\tx"},      {"tab inside", {"a\tb"}, "a\\tb"},
    {"backslashes", {"C:\\path\\", "\\t"}, "C:\\\\path\\\\\t\\\\t"},
};

TEST(GatewayAgentTextTest, ListLinesKeepEveryItem)
{
    for (const LineCase& c : kLines) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.line, JoinListItems(c.items));
        EXPECT_EQ(c.items, SplitListLine(c.line));
    }
}

TEST(GatewayAgentTextTest, SplitToleratesWhatNoJoinWrites)
{
    // A CR ending the line is the line end of another system; an unknown escape keeps its
    // character, and a lone backslash at the end stays.
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), SplitListLine("a\tb\r"));
    EXPECT_EQ((std::vector<std::string>{"xqy\\"}), SplitListLine("x\\qy\\"));
}

TEST(GatewayAgentTextTest, NumbersKeepTheirBits)
{
    EXPECT_EQ(-120, ItemNumber("-120"));
    EXPECT_EQ((long)0x80000001u, ItemNumber("2147483649"));
    EXPECT_EQ(0, ItemNumber(""));
}

TEST(GatewayAgentTextTest, BstrTextsRoundTrip)
{
    BSTR text = nullptr;
    ASSERT_EQ(S_OK, ReturnText("K\xe4se & Br\xf6t", &text));
    EXPECT_EQ(11u, SysStringLen(text));
    EXPECT_EQ("K\xe4se & Br\xf6t", AnsiText(text));
    SysFreeString(text);
    EXPECT_EQ("", AnsiText(nullptr));
}

}  // namespace
