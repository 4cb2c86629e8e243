// The gateway section's writer: which port texts and keys the file may hold, and that
// anything else is refused whole instead of being written cut or as some other port.
#include "AgentConfigFile.h"

#include <gtest/gtest.h>

#include <string>

#include "AgentSettings.h"
#include "TempFolder.h"
#include "keydigest.h"

namespace {

// The edges are the digit count and the value: "00080" has five digits and means 80, while
// "000080" fails on its sixth digit alone. "4294967297" would pass as port 1 if it wrapped at 32
// bits.
TEST(AgentPortTextTest, OneToFiveDigitsFromOneTo65535OrEmpty)
{
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"", true},       {"1", true},       {"443", true},    {"65535", true},  {"00080", true},
        {"0", false},     {"00000", false},  {"65536", false}, {"70000", false}, {"99999", false},
        {"000080", false}, {"84a3", false},  {"a", false},     {" 80", false},   {"80 ", false},
        {"+80", false},   {"-1", false},     {"0x50", false},  {"1e3", false},   {"4294967297", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.accepted, IsAgentPortText(c.text)) << "\"" << c.text << "\"";
}

class AgentConfigWriteTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_settings.SetFile(m_folder.File("config.dat").c_str())); }
    bool Write(const std::string& key, const AgentGatewayFields& fields)
    {
        return WriteAgentGatewayFields(m_settings, key.c_str(), fields);
    }

    TempFolder m_folder{"agentconfig"};
    CAgentSettings m_settings;
};

TEST_F(AgentConfigWriteTest, AKeyOrPortTheAgentWouldNotUseAsGivenWritesNothing)
{
    AgentGatewayFields good;
    good.primaryAddress = "gw.example";
    good.primaryPort = "8443";
    const std::string longest(AGENT_KEY_MAX_LENGTH, 'k');
    // A good write first, with the key at its full permitted length, gives the file text that the
    // refused writes must leave alone.
    ASSERT_TRUE(Write(longest, good));
    const std::string before = m_folder.Read("config.dat");
    char key[64];
    UnscrambleText(SCRAMBLE_SEED_STORED_KEY, ReadStartSettings(m_settings).key.c_str(), key, sizeof key);
    // The key went in as small letters and comes back as capitals, at the same length.
    EXPECT_EQ(std::string(AGENT_KEY_MAX_LENGTH, 'K'), key) << "the longest key, whole";

    AgentGatewayFields primary = good, secondary = good;
    // Cut to 16 bits this would be port 4464, and the secondary one, read by its leading digits,
    // would be port 84.
    primary.primaryPort = "70000";
    secondary.secondaryPort = "84a3";
    const struct {
        const char* what;
        std::string key;
        AgentGatewayFields fields;
    } refused[] = {
        {"a key one character too long", longest + "k", good},
        {"a primary port beyond 16 bits", longest, primary},
        {"a secondary port with a letter", longest, secondary},
    };
    for (const auto& c : refused) {
        // Cleared so that the error code checked below must come from this call.
        SetLastError(0);
        EXPECT_FALSE(Write(c.key, c.fields)) << c.what;
        EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, GetLastError()) << c.what;
        // Comparing the whole text shows a refused port that was written in any form.
        EXPECT_EQ(before, m_folder.Read("config.dat")) << c.what;
    }
}

}  // namespace
