// The registry helpers on keys of their own under HKEY_CURRENT_USER: values read and
// written under subkeys made on the way, numbers set and deleted, values copied and put
// back between two roots, a key renamed with its subtree.
#include <gtest/gtest.h>

#include <string>

#include "RegKey.h"
#include "RegistryHelpers.h"

namespace {

// Gives each test two empty keys that stand in for the machine's and the user's root. Both are
// passed to the helpers as an HKEY.
class RegistryHelpersTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test runs going on at the same time out of each other's keys.
        m_base = "Software\\ZorbTest\\RegistryHelpers" + std::to_string(GetCurrentProcessId());
        ASSERT_EQ(ERROR_SUCCESS, m_root.Create(HKEY_CURRENT_USER, (m_base + "\\machine").c_str()));
        ASSERT_EQ(ERROR_SUCCESS, m_user.Create(HKEY_CURRENT_USER, (m_base + "\\user").c_str()));
    }
    void TearDown() override
    {
        // The handles are closed before the tree is deleted, so that the keys really disappear and
        // do not linger until the last handle closes.
        m_root.Close();
        m_user.Close();
        RegDeleteTreeA(HKEY_CURRENT_USER, m_base.c_str());
    }
    // Tries the value as a string, then as a number, so other types count as absent. Both reads
    // create the subkey, so asking about a value leaves its key behind.
    bool HasValue(HKEY root, const char* subKey, const char* name)
    {
        std::string text;
        DWORD number = 0;
        return ReadRegValue(root, subKey, name, &text) || ReadRegNumber(root, subKey, name, &number);
    }

    std::string m_base;
    RegistryKey m_root;
    RegistryKey m_user;
};

TEST_F(RegistryHelpersTest, ValuesAndNumbersAreWrittenUnderNewSubkeysAndReadBack)
{
    ASSERT_TRUE(SetRegValue(m_root, "Agent\\Display", "Caption", "Tidewell"));
    std::string text;
    ASSERT_TRUE(ReadRegValue(m_root, "Agent\\Display", "Caption", &text));
    EXPECT_EQ("Tidewell", text);
    // Without a subkey the text is written as a number straight under the root.
    ASSERT_TRUE(SetRegValue(m_root, nullptr, "Interval", "42"));
    DWORD number = 0;
    ASSERT_TRUE(ReadRegNumber(m_root, "", "Interval", &number));
    EXPECT_EQ(42u, number);
    // The key and value exist here, so only the type check can make this read fail.
    EXPECT_FALSE(ReadRegNumber(m_root, "Agent\\Display", "Caption", &number)) << "a string is no number";
    // The read itself makes the key "Agent\Missing"; it fails because the value is not there.
    EXPECT_FALSE(ReadRegValue(m_root, "Agent\\Missing", "Caption", &text));
}

TEST_F(RegistryHelpersTest, SetOrDeleteWritesOrRemovesTheNumber)
{
    struct Case {
        bool set;
        // The second delete in a row finds the key but no value. Its false result is not checked,
        // only that the value stays absent, and the last case shows that it can be written again.
        bool present;
    } cases[] = {{true, true}, {false, false}, {false, false}, {true, true}};
    for (const Case& c : cases) {
        SetOrDeleteRegNumber(m_root, "Agent", "Sound", 7, c.set);
        EXPECT_EQ(c.present, HasValue(m_root, "Agent", "Sound")) << c.set;
    }
    // HasValue never touched this key and a delete does not create one, so the open itself fails.
    EXPECT_FALSE(DeleteRegValue(m_root, "NoSuchKey", "Sound")) << "a key that cannot be opened";
}

TEST_F(RegistryHelpersTest, CopyKeepsWhatTheTargetHasUnlessToldAndRestorePutsTheSourceBack)
{
    ASSERT_TRUE(SetRegValue(m_root, "Policy", "Server", "gw1:443"));
    ASSERT_TRUE(CopyRegValue(m_root, m_user, "Policy", "Server", false));
    std::string text;
    ASSERT_TRUE(ReadRegValue(m_user, "Policy", "Server", &text));
    EXPECT_EQ("gw1:443", text);

    // The user's value is made to differ from the machine's, so that keeping and overwriting give
    // different texts.
    ASSERT_TRUE(SetRegValue(m_user, "Policy", "Server", "mine:80"));
    // True although nothing is written: finding a value already in the target is a success.
    ASSERT_TRUE(CopyRegValue(m_root, m_user, "Policy", "Server", false));
    ASSERT_TRUE(ReadRegValue(m_user, "Policy", "Server", &text));
    EXPECT_EQ("mine:80", text) << "kept without overwrite";
    ASSERT_TRUE(CopyRegValue(m_root, m_user, "Policy", "Server", true));
    ASSERT_TRUE(ReadRegValue(m_user, "Policy", "Server", &text));
    EXPECT_EQ("gw1:443", text);
    EXPECT_FALSE(CopyRegValue(m_root, m_user, "Policy", "Missing", true)) << "nothing to copy";

    // Only the user's side gets "Extra", so restoring from the machine's side has to remove it.
    ASSERT_TRUE(SetRegValue(m_user, "Policy", "Extra", "x"));
    EXPECT_TRUE(RestoreRegValue(m_root, m_user, "Policy", "Extra"));
    EXPECT_FALSE(HasValue(m_user, "Policy", "Extra")) << "the source has none: deleted";
    ASSERT_TRUE(SetRegValue(m_user, "Policy", "Server", "changed"));
    EXPECT_TRUE(RestoreRegValue(m_root, m_user, "Policy", "Server"));
    ASSERT_TRUE(ReadRegValue(m_user, "Policy", "Server", &text));
    EXPECT_EQ("gw1:443", text);
}

// Without a subkey each helper works on the root itself, through a handle of its own: the
// caller's handle stays open and usable afterwards.
TEST_F(RegistryHelpersTest, WithoutASubkeyTheHelpersWorkOnTheRootAndLeaveItsHandleOpen)
{
    // The writes use null and some reads use "", which shows that both name the root itself.
    ASSERT_TRUE(SetRegNumber(m_root, nullptr, "Count", 5));
    DWORD number = 0;
    ASSERT_TRUE(ReadRegNumber(m_root, "", "Count", &number));
    EXPECT_EQ(5u, number);
    ASSERT_TRUE(CopyRegValue(m_root, m_user, nullptr, "Count", false));
    // Reset so that the 5 left from the read above cannot pass for a copied value.
    number = 0;
    EXPECT_TRUE(ReadRegNumber(m_user, nullptr, "Count", &number));
    EXPECT_EQ(5u, number);
    EXPECT_TRUE(DeleteRegValue(m_root, "", "Count"));
    EXPECT_FALSE(HasValue(m_root, nullptr, "Count"));
    // "Count" was deleted from the source just above but is still in the target, so this restore
    // takes the deleting path.
    EXPECT_TRUE(RestoreRegValue(m_root, m_user, nullptr, "Count")) << "the source has none: deleted";
    EXPECT_FALSE(HasValue(m_user, nullptr, "Count"));
    EXPECT_TRUE(SetOrDeleteRegNumber(m_user, nullptr, "Flag", 1, true));
    EXPECT_TRUE(HasValue(m_user, "", "Flag"));

    // Writing through the fixture's own handle would fail if a helper had closed it instead of its
    // own.
    EXPECT_EQ(ERROR_SUCCESS, m_root.SetDword("Still", 1)) << "the caller's handle is still open";
    EXPECT_EQ(ERROR_SUCCESS, m_user.SetDword("Still", 1));
}

TEST_F(RegistryHelpersTest, RenameMovesTheWholeSubtree)
{
    // One value lies in an inner key and one directly in "Old", so the copy must take both the
    // subkeys and the key's own values.
    ASSERT_TRUE(SetRegValue(m_root, "Old\\Inner", "Name", "value"));
    ASSERT_TRUE(SetRegNumber(m_root, "Old", "Count", 3));
    ASSERT_TRUE(RenameRegKey(m_root, "Old", "New"));
    std::string text;
    DWORD number = 0;
    EXPECT_TRUE(ReadRegValue(m_root, "New\\Inner", "Name", &text));
    EXPECT_EQ("value", text);
    EXPECT_TRUE(ReadRegNumber(m_root, "New", "Count", &number));
    EXPECT_EQ(3u, number);
    RegistryKey old;
    // Open does not create, so a failure here shows the key is really gone. Reading with
    // ReadRegValue would make it again.
    EXPECT_NE(ERROR_SUCCESS, old.Open(m_root, "Old")) << "the old key is gone";
    EXPECT_FALSE(RenameRegKey(m_root, "NoSuchKey", "Other"));
    // The rename opens the old key before it creates the new one, so "Other" is not left behind.
    EXPECT_NE(ERROR_SUCCESS, old.Open(m_root, "Other")) << "nothing made for a key that is not there";
    EXPECT_EQ(ERROR_SUCCESS, m_root.SetDword("Still", 1)) << "the parent's handle is still open";
}

}  // namespace
