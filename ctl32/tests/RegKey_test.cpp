/*
 * Checks RegistryKey against the live registry. The fixture opens a fresh key per test in m_key; a
 * test then stores values raw through the Windows API or through the class's own setters, and
 * reads them back to compare result codes, contents and sizes. Error reports take a separate path:
 * an installed callback appends them to a global vector, which one test compares with expected
 * levels and texts. The closing test needs no key and checks only how setting names are classified
 * as secret.
 */
#include "RegKey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ZorbString.h"

namespace {

// The report callback receives a level and a text but no context pointer, so the results have to
// be collected in a global.
std::vector<std::pair<int, std::string>> g_reports;

void RecordReport(int nLevel, const char* pszText)
{
    g_reports.emplace_back(nLevel, pszText);
}

// A key of its own under HKCU for each test, removed afterwards.
class RegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Test name plus process id keeps tests, and test programs running side by side, from
        // sharing a key.
        m_path =
            std::string("Software\\ZorbTest\\RegKey_") + info->name() + "_" + std::to_string(GetCurrentProcessId());
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a key
        // that failed to open.
        ASSERT_EQ(m_key.Create(HKEY_CURRENT_USER, m_path.c_str()), ERROR_SUCCESS);
        g_reports.clear();
    }
    void TearDown() override
    {
        // The callback goes first, so nothing done during cleanup can add to g_reports. The handle
        // is closed before the tree is removed, which leaves none open on a deleted key.
        SetRegistryReportCallback(nullptr);
        m_key.Close();
        RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
    }

    // Stores exactly cbData bytes with any type, which lets a test write strings without their NUL
    // or with a type the typed setters would not use. The assertion inside returns from this
    // helper only; the calling test carries on after a failure.
    void SetRaw(const char* pszName, DWORD dwType, const void* pData, DWORD cbData)
    {
        ASSERT_EQ(RegSetValueExA(m_key, pszName, 0, dwType, (const BYTE*)pData, cbData), ERROR_SUCCESS);
    }

    std::string m_path;
    RegistryKey m_key;
};

TEST_F(RegistryKeyTest, GetIntByType)
{
    DWORD dw16 = 16;
    BYTE abBinary[] = {1, 2, 3, 4};
    SetRaw("hex", REG_SZ, "0x10", 5);
    SetRaw("decimal", REG_SZ, "42", 3);
    SetRaw("negative", REG_SZ, "-7", 3);
    SetRaw("dword", REG_DWORD, &dw16, sizeof dw16);
    SetRaw("binary", REG_BINARY, abBinary, sizeof abBinary);
    // Two bytes for two characters: the stored data has no NUL, so the reader must end the text
    // itself before parsing it.
    SetRaw("unterminated", REG_SZ, "12", 2);
    // The default of -99 differs from every stored number, so a fallback cannot pass for a parsed
    // value. The "hex" row shows the difference: a string whose number stops at the 0 still counts
    // as read and gives 0, not the default.
    struct Case {
        const char* name;
        int expected;
        // clang-format off
    } cases[] = {
        {"hex", 0},          // decimal atoi rules: the 0x prefix is not read
        {"decimal", 42},
        {"negative", -7},
        {"dword", 16},
        {"binary", -99},     // any other type gives the default
        {"missing", -99},
        {"unterminated", 12},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_key.GetInt(c.name, -99), c.expected);
    }
}

TEST_F(RegistryKeyTest, GetStringReadsLongValuesWhole)
{
    std::string big(5000, 'x');
    // The different last character makes a read that stops short or repeats a chunk fail the
    // comparison, even if the length happened to match.
    big[4999] = 'y';
    ASSERT_EQ(m_key.SetString("big", big.c_str()), ERROR_SUCCESS);
    ZorbString nsValue;
    ASSERT_EQ(m_key.GetString("big", nsValue), ERROR_SUCCESS);
    EXPECT_EQ(nsValue.Length(), 5000);
    EXPECT_EQ(std::string(nsValue.GetText()), big);

    DWORD dw = 5;
    SetRaw("dword", REG_DWORD, &dw, sizeof dw);
    // Old content is put in before each failing read, so the empty check proves that the failure
    // itself cleared the string.
    nsValue = "stale";
    EXPECT_EQ(m_key.GetString("dword", nsValue), ERROR_INVALID_DATA);
    EXPECT_TRUE(nsValue.IsEmpty());
    nsValue = "stale";
    EXPECT_EQ(m_key.GetString("missing", nsValue), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(nsValue.IsEmpty());
}

// Whatever the value, the buffer ends with a NUL inside it afterwards.
TEST_F(RegistryKeyTest, GetStringBufAlwaysTerminates)
{
    DWORD dw = 5;
    SetRaw("fits", REG_SZ, "abc", 4);
    SetRaw("noNulRoom", REG_SZ, "abcd", 4);  // stored without its NUL
    // Eight characters fill the eight-byte buffer used below and leave no place for a NUL, so this
    // counts as too long although the stored bytes alone would fit.
    SetRaw("noNulFull", REG_SZ, "abcdefgh", 8);
    // Twelve characters and their NUL make 13 bytes, too many with or without the terminator.
    SetRaw("tooLong", REG_SZ, "abcdefghijkl", 13);
    SetRaw("dword", REG_DWORD, &dw, sizeof dw);
    struct Case {
        const char* name;
        LONG err;
        const char* text;
        // clang-format off
    } cases[] = {
        {"fits", ERROR_SUCCESS, "abc"},
        {"noNulRoom", ERROR_SUCCESS, "abcd"},
        {"noNulFull", ERROR_MORE_DATA, ""},
        {"tooLong", ERROR_MORE_DATA, ""},
        {"dword", ERROR_INVALID_DATA, ""},
        {"missing", ERROR_FILE_NOT_FOUND, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char szBuffer[8];
        // With no zero byte beforehand, a NUL found after the call must have been written by it.
        memset(szBuffer, 'Z', sizeof szBuffer);
        // The size goes in as the buffer's capacity and comes back as the value's size, so it is
        // set anew for each case.
        DWORD cb = sizeof szBuffer;
        EXPECT_EQ(m_key.GetStringBuf(c.name, szBuffer, &cb), c.err);
        // This has to be fatal: without a NUL inside the buffer, the string comparison below would
        // read past its end.
        ASSERT_NE(memchr(szBuffer, 0, sizeof szBuffer), nullptr);
        EXPECT_STREQ(szBuffer, c.text);
        if (c.err == ERROR_SUCCESS) {
            // The returned size counts the NUL even when the registry held none: "noNulRoom" is
            // stored as 4 bytes and must come back as 5.
            EXPECT_EQ(cb, strlen(c.text) + 1);
        }
        if (c.err == ERROR_MORE_DATA) {
            // The reported size must exceed the buffer, so a caller can allocate that much and
            // retry. For "noNulFull" this means at least 9, although only 8 bytes are stored.
            EXPECT_GT(cb, sizeof szBuffer);
        }
    }
}

TEST_F(RegistryKeyTest, TypedWritesAndReads)
{
    // With all bits set, the value would show a sign or width mistake on the way in or out.
    EXPECT_EQ(m_key.SetDword("count", 0xFFFFFFFF), ERROR_SUCCESS);
    EXPECT_EQ(m_key.SetInt("level", -12), ERROR_SUCCESS);
    EXPECT_EQ(m_key.SetString("path", "%TEMP%\\x", REG_EXPAND_SZ), ERROR_SUCCESS);
    DWORD dw = 0;
    EXPECT_EQ(m_key.GetDword("count", &dw), ERROR_SUCCESS);
    EXPECT_EQ(dw, 0xFFFFFFFFu);
    // SetInt stores decimal text, not a DWORD, so the strict GetDword refuses the value while
    // GetInt parses it back to -12.
    EXPECT_EQ(m_key.GetDword("level", &dw), ERROR_INVALID_DATA);
    EXPECT_EQ(m_key.GetInt("level", 0), -12);
    char szBuffer[64];
    DWORD cb = sizeof szBuffer;
    EXPECT_EQ(m_key.GetStringBuf("path", szBuffer, &cb), ERROR_SUCCESS);
    // The variable reference comes back as written: reading a REG_EXPAND_SZ value does not expand
    // it.
    EXPECT_STREQ(szBuffer, "%TEMP%\\x");
    DWORD dwType = 0;
    // The previous call left the size of the path text in cb, 9 bytes with its NUL, so the full
    // capacity must be restored before the buffer is reused.
    cb = sizeof szBuffer;
    EXPECT_EQ(m_key.QueryValue("level", &dwType, szBuffer, &cb), ERROR_SUCCESS);
    EXPECT_EQ(dwType, (DWORD)REG_SZ);
    EXPECT_STREQ(szBuffer, "-12");
    EXPECT_EQ(m_key.DeleteValue("level"), ERROR_SUCCESS);
    EXPECT_EQ(m_key.DeleteValue("level"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryKeyTest, DeleteTreeRemovesNestedKeys)
{
    RegistryKey sub;
    ASSERT_EQ(sub.Create(m_key, "tree\\a\\b\\c"), ERROR_SUCCESS);
    ASSERT_EQ(sub.SetString("v", "1"), ERROR_SUCCESS);
    // Reuses the object while it still holds the deepest key. The new key gives "tree" a second
    // child, so the deletion has to deal with siblings as well as depth.
    ASSERT_EQ(sub.Create(m_key, "tree\\a2"), ERROR_SUCCESS);
    // Closed first so that no handle of this test keeps part of the tree open during the deletion.
    sub.Close();
    // DeleteSubKey does not recurse, so it must fail on a key that still has children. The tree
    // then has to be intact for DeleteTree to succeed.
    EXPECT_NE(m_key.DeleteSubKey("tree"), ERROR_SUCCESS);
    EXPECT_EQ(m_key.DeleteTree("tree"), ERROR_SUCCESS);
    EXPECT_EQ(sub.Open(m_key, "tree"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m_key.DeleteTree("tree"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryKeyTest, EnumerationEmptiesTheNameAfterTheLast)
{
    RegistryKey sub;
    ASSERT_EQ(sub.Create(m_key, "only"), ERROR_SUCCESS);
    ASSERT_EQ(m_key.SetString("value", "text"), ERROR_SUCCESS);
    ZorbString nsName;
    EXPECT_EQ(m_key.EnumKeyName(0, nsName), ERROR_SUCCESS);
    EXPECT_STREQ(nsName.GetText(), "only");
    // Index 1 is one past the single subkey. The end is told by the result code, and the name left
    // from index 0 must be cleared, so a loop cannot handle the last entry twice.
    EXPECT_EQ(m_key.EnumKeyName(1, nsName), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(nsName.IsEmpty());
    char szData[16];
    DWORD dwType = 0, cbData = sizeof szData;
    EXPECT_EQ(m_key.EnumValueName(0, nsName, &dwType, szData, &cbData), ERROR_SUCCESS);
    EXPECT_STREQ(nsName.GetText(), "value");
    EXPECT_STREQ(szData, "text");
    // cbData now holds the 5 bytes of "text" with its NUL; the next call needs the capacity again.
    cbData = sizeof szData;
    EXPECT_EQ(m_key.EnumValueName(1, nsName, &dwType, szData, &cbData), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(nsName.IsEmpty());
}

TEST_F(RegistryKeyTest, OneShotHelpersCreateAndRead)
{
    // Two levels that do not exist yet, placed below the fixture's key so that TearDown removes
    // them too.
    std::string path = m_path + "\\one\\shot";
    // Read before anything is written: a missing key gives the caller's default, just as a missing
    // value does.
    EXPECT_EQ(RegistryKey::ReadIntAt(HKEY_CURRENT_USER, path.c_str(), "n", 9), 9);
    // The write creates both missing levels of the path, which the following reads depend on.
    EXPECT_EQ(RegistryKey::SetDwordAt(HKEY_CURRENT_USER, path.c_str(), "n", 33), ERROR_SUCCESS);
    EXPECT_EQ(RegistryKey::SetStringAt(HKEY_CURRENT_USER, path.c_str(), "s", "hello"), ERROR_SUCCESS);
    EXPECT_EQ(RegistryKey::ReadIntAt(HKEY_CURRENT_USER, path.c_str(), "n", 9), 33);
    DWORD dw = 0;
    EXPECT_EQ(RegistryKey::GetDwordAt(HKEY_CURRENT_USER, path.c_str(), "n", &dw), ERROR_SUCCESS);
    EXPECT_EQ(dw, 33u);
    ZorbString nsValue;
    EXPECT_EQ(RegistryKey::GetStringAt(HKEY_CURRENT_USER, path.c_str(), "s", nsValue), ERROR_SUCCESS);
    EXPECT_STREQ(nsValue.GetText(), "hello");
    char szData[16];
    DWORD dwType = 0, cbData = sizeof szData;
    EXPECT_EQ(RegistryKey::QueryValueAt(HKEY_CURRENT_USER, (m_path + "\\none").c_str(), "s", &dwType, szData, &cbData),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryKeyTest, AttachClosesAndDetachKeepsTheHandle)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, KEY_READ, &hKey), ERROR_SUCCESS);
    RegistryKey key;
    key.Attach(hKey);
    EXPECT_EQ(key.GetHandle(), hKey);
    EXPECT_EQ(key.Detach(), hKey);
    EXPECT_FALSE(key.IsOpen());
    // After Detach the object holds nothing, and closing it again still reports success.
    EXPECT_EQ(key.Close(), ERROR_SUCCESS);
    // This succeeds only if the handle is still open, which proves that neither Detach nor the
    // Close after it released it. From Detach on, the caller must close it.
    EXPECT_EQ(RegCloseKey(hKey), ERROR_SUCCESS);
}

// Failures are described to the installed callback with their level; values of secrets
// never appear in the texts. A handle opened for reading refuses writes for real.
TEST_F(RegistryKeyTest, FailureTextsReachTheCallback)
{
    ASSERT_EQ(m_key.SetString("text", "abc"), ERROR_SUCCESS);
    RegistryKey readOnly;
    ASSERT_EQ(readOnly.Open(HKEY_CURRENT_USER, m_path.c_str(), KEY_READ), ERROR_SUCCESS);
    std::string missingPath = m_path + "\\missing";
    // A key deleted by another program while this one holds it open.
    RegistryKey deleted;
    ASSERT_EQ(deleted.Create(m_key, "gone"), ERROR_SUCCESS);
    // Windows lets a key be deleted while a handle to it is open. The handle in "deleted" stays,
    // but creating a subkey through it now fails with ERROR_KEY_DELETED, which is 1018.
    ASSERT_EQ(RegDeleteKeyA(m_key, "gone"), ERROR_SUCCESS);
    // Installed only after the preparations, so their calls cannot add reports.
    SetRegistryReportCallback(RecordReport);

    // Each row runs one failing call and gives its result, report level and exact text. In these
    // rows "not found" (2) is reported at level 1 and other errors at level 0. A DWORD appears in
    // hexadecimal, so 0x1f reads "x1f", and an int in decimal. For names that count as secret the
    // text stops after the name.
    struct Case {
        const char* what;
        std::function<LONG()> run;
        LONG err;
        int level;
        std::string text;
    } cases[] = {
        {"open",
         [&] {
             RegistryKey k;
             return k.Open(HKEY_CURRENT_USER, missingPath.c_str());
         },
         2, 1, "Error 2 Opening regkey " + missingPath},
        {"create",
         [&] {
             RegistryKey k;
             return k.Create(deleted, "sub");
         },
         ERROR_KEY_DELETED, 0, "Error 1018 creating subkey sub"},
        {"get missing",
         [&] {
             DWORD d;
             return m_key.GetDword("nothing", &d);
         },
         2, 1, "Error 2 getting nothing"},
        {"get wrong type",
         [&] {
             DWORD d;
             return m_key.GetDword("text", &d);
         },
         13, 0, "Error 13 getting text"},
        {"query missing",
         [&] {
             DWORD t, cb = 0;
             return m_key.QueryValue("nothing", &t, nullptr, &cb);
         },
         2, 1, "Error 2 getting nothing"},
        {"set value", [&] { return readOnly.SetValue("raw", REG_BINARY, "x", 1); }, 5, 0, "Error 5 setting raw"},
        {"set dword", [&] { return readOnly.SetDword("Count", 0x1f); }, 5, 0, "Error 5 setting Count to x1f"},
        {"set string", [&] { return readOnly.SetString("Name", "value"); }, 5, 0, "Error 5 setting Name to value"},
        {"set int", [&] { return readOnly.SetInt("Level", 7); }, 5, 0, "Error 5 setting Level to 7"},
        {"set password", [&] { return readOnly.SetString("Password", "hunter2"); }, 5, 0, "Error 5 setting Password"},
        {"set key", [&] { return readOnly.SetString("Key", "s3cr3tkey"); }, 5, 0, "Error 5 setting Key"},
        {"set gsk dword", [&] { return readOnly.SetDword("GskSeed", 77); }, 5, 0, "Error 5 setting GskSeed"},
        {"delete missing", [&] { return m_key.DeleteValue("nothing"); }, 2, 1, "Error 2 deleting nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_reports.clear();
        EXPECT_EQ(c.run(), c.err);
        // Exactly one report per failure, so nested calls must not report the same error twice.
        // Being fatal, it also protects the element accesses below.
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0].first, c.level);
        EXPECT_EQ(g_reports[0].second, c.text);
    }

    SetRegistryReportCallback(nullptr);
    g_reports.clear();
    RegistryKey k;
    // Without a callback the error code still reaches the caller; only the report is dropped.
    EXPECT_EQ(k.Open(HKEY_CURRENT_USER, missingPath.c_str()), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(g_reports.empty());
}

// The matching words may stand behind other text, as in "GatewayKey" and "OperatorPWD", and in any
// letter case. Empty and null names are accepted and count as not secret.
TEST(SecretSettingName, MatchesKeysAndPasswordsIgnoringCase)
{
    struct Case {
        const char* name;
        bool secret;
    } cases[] = {
        {"Key", true},
        {"GatewayKey", true},
        {"*Gsk", true},
        {"Password", true},
        {"OperatorPWD", true},
        {"passwd", true},
        {"SharedSecret", true},
        {"WebPort", false},
        {"LogFilePath", false},
        {"MaintenanceInterval", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(IsSecretSettingName(c.name), c.secret);
    }
}

}  // namespace
