/*
 * Exercises the layered configuration: text files read into and written from it, the table of
 * defaults, enforced values, registry policies and the copy a child takes from its parent. The
 * tests run on registry keys named after the test and the process, so their data stays apart.
 * WriteLayered makes files with a version line and checksum, WriteFile makes raw ones, and a
 * ConfigPlus object then reads them. Its messages land in m_errors, where a test can compare id
 * and text or choose the answer to a question. SetUp has to form the key names and folder path
 * first; TearDown ends registry redirection before it deletes the keys.
 */
#include "configplus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ErrorHandler.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "ZorbString.h"
#include "util.h"

namespace {

// Records each message by id with the text the program's string table would show.
class RecordingErrors : public ErrorHandler {
public:
    // Stands in for the message box: formats the text, stores it with its id and returns answer as
    // the button pressed. The tests can therefore check the arguments of a message and not just
    // its id.
    int ReportResource(UINT nId, UINT uStyle, va_list args) override
    {
        // An id that is not listed is recorded as "?", so a message no test expects still counts
        // in the list.
        const char* pszFormat = "?";
        switch (nId) {
        case IDS_CFG_CANNOT_CREATE:
            pszFormat = "Cannot create file %s (error %d)";
            break;
        case IDS_CFG_CANNOT_READ:
            // The code is printed in hexadecimal with at least two digits, so code 2 reads "(02)".
            // The message for a failed create prints its error in decimal.
            pszFormat = "Cannot read file %s (%02x).";
            break;
        case IDS_CFG_BAD_CHECKSUM:
            pszFormat = "File %s has an invalid checksum";
            break;
        case IDS_CFG_REPLACE:
            pszFormat = "Replace existing configuration %s?";
            break;
        }
        char szText[1024];
        vsnprintf(szText, sizeof szText, pszFormat, args);
        messages.emplace_back(nId, szText);
        return answer;
    }

    // Messages pile up in the order they were reported, so tests with several cases clear the list
    // before the call they want to check.
    std::vector<std::pair<UINT, std::string>> messages;
    // What ReportResource returns. The replace test sets it to IDNO or IDYES to play the user's
    // choice.
    int answer = IDOK;
};

// The file's text with its CR LF line ends read as LF.
// The file without its carriage returns.
std::string ReadFileText(const std::string& path)
{
    std::string result = ReadWholeFile(path);
    // Drops each carriage return in the text, not just those before a line feed, so the expected
    // strings can be written with "\n" alone.
    result.erase(std::remove(result.begin(), result.end(), '\r'), result.end());
    return result;
}

// Each test has product keys and a folder of files of its own.
class ConfigPlusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name keeps the tests apart and the process id keeps two runs at the same time
        // apart, since HKEY_CURRENT_USER is shared by both.
        m_product = std::string("ZTP_") + info->name() + "_" + std::to_string(GetCurrentProcessId());
        m_userPath = "Software\\Corvane Ltd\\" + m_product;
        m_scratchPath = "Software\\ZorbTest\\" + m_product;
        // Path() joins a name to this without a separator, so the folder path has to end in a
        // backslash.
        m_dir = m_folder.Path();
        SetConfigFlagOverrides(0, 0);
    }
    void TearDown() override
    {
        // Redirection ends first. With HKEY_CURRENT_USER still pointing at the private key, the
        // deletions below would look for the paths in the wrong place. A test that stops at a
        // failed ASSERT may leave it redirected, so it is undone here for all tests.
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_userPath.c_str());
        // Made by the plain text test for its second product. In the other tests this key does not
        // exist and the failed delete is ignored.
        RegDeleteTreeA(HKEY_CURRENT_USER, (m_userPath + "_other").c_str());
        RegDeleteTreeA(HKEY_CURRENT_USER, m_scratchPath.c_str());
    }

    std::string Path(const std::string& name) { return m_dir + name; }
    std::string WriteFile(const std::string& name, const std::string& content)
    {
        std::string path = Path(name);
        // Binary mode writes the line ends as given. In text mode each "\n" would become CR LF.
        // The stream closes when the function returns, so the file is complete before the caller
        // opens it.
        std::ofstream out(path, std::ios::binary);
        out << content;
        return path;
    }
    // A layered file with its version line and a checksum (or a wrong one) over the lines.
    std::string WriteLayered(const std::string& name, const std::vector<std::string>& lines,
                             const char* pszVersion = "1000", bool bGoodChecksum = true)
    {
        // The sum starts with the version line and is carried from line to line, so both the order
        // of the lines and the version affect it.
        DWORD dwSum = ConfigTextChecksum(pszVersion, 0);
        for (const std::string& line : lines) {
            // Blank lines and comments do not count towards the sum. The other lines count whole,
            // including any indentation before the text.
            size_t i = line.find_first_not_of(" \t");
            if (i == std::string::npos || line[i] == ';')
                continue;
            dwSum = ConfigTextChecksum(line.c_str(), dwSum);
        }
        char szSum[16];
        // The sum is written in hexadecimal without a prefix. Adding one gives a well-formed
        // number that is wrong, so the reader has to get as far as comparing it.
        snprintf(szSum, sizeof szSum, "%lx", (unsigned long)(bGoodChecksum ? dwSum : dwSum + 1));
        // The finished file has the version on its first line, the checksum on the second and the
        // content from the third on.
        std::string content = std::string(pszVersion) + "\n" + szSum + "\n";
        for (const std::string& line : lines)
            content += line + "\n";
        return WriteFile(name, content);
    }
    // Tells an empty value from a missing one: an empty text comes back as "" with a result of
    // zero or more, and a negative result becomes "(absent)".
    static std::string Read(ConfigStore* pStore, const char* pszSection, const char* pszKey)
    {
        char szBuffer[256];
        return pStore->GetString(pszSection, pszKey, szBuffer, sizeof szBuffer) >= 0 ? szBuffer : "(absent)";
    }

    std::string m_product;
    // The product's key under HKEY_CURRENT_USER. Configurations lie below it in ConfigList, one
    // key for each name.
    std::string m_userPath;
    // Parent of the private LM and CU keys that take the place of the real roots in the policy
    // test.
    std::string m_scratchPath;
    // The framework builds a new fixture for each test, so no test sees the files of another.
    TempFolder m_folder{"configplus"};
    std::string m_dir;
    RecordingErrors m_errors;
};

TEST_F(ConfigPlusTest, ImportFailuresCarryTheirCodes)
{
    // The files are written while this table is being filled. The case with version 1200 has a
    // correct checksum, so the version is the sole reason to refuse it. The file with just a
    // version line shows that the second header line is required.
    struct Case {
        const char* what;
        std::string file;
        int code;
        // clang-format off
    } cases[] = {
        {"missing file", Path("missing.txt"), CFGERR_CANNOT_OPEN},
        {"empty file", WriteFile("empty.txt", ""), CFGERR_MISSING_HEADER},
        {"only the version", WriteFile("version.txt", "1000\n"), CFGERR_MISSING_HEADER},
        {"version 1200", WriteLayered("v1200.txt", {"[S]", "k=v"}, "1200"), CFGERR_VERSION},
        {"value before a section", WriteLayered("early.txt", {"k=v"}), CFGERR_SYNTAX},
        {"line without =", WriteLayered("noeq.txt", {"[S]", "junk"}), CFGERR_SYNTAX},
        {"unknown layer", WriteLayered("layer.txt", {"[[bogus]]", "[S]", "k=v"}), CFGERR_UNKNOWN_LAYER},
        {"wrong checksum", WriteLayered("sum.txt", {"[S]", "k=v"}, "1000", false), CFGERR_CHECKSUM},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, so that no value or message state is carried over from a
        // file read before.
        ConfigPlus config(&m_errors, nullptr, nullptr, 0, CFG_VOLATILE, nullptr, m_product.c_str());
        m_errors.messages.clear();
        int nError = 0;
        EXPECT_FALSE(config.Import(c.file.c_str(), 0, 0, 0, &nError));
        EXPECT_EQ(nError, c.code);
        // An ASSERT and not an EXPECT, because the next lines index the first message and must not
        // run on an empty list.
        ASSERT_EQ(m_errors.messages.size(), 1u);
        EXPECT_EQ(m_errors.messages[0].first, (UINT)IDS_CFG_CANNOT_READ);
        char szExpected[MAX_PATH + 64];
        snprintf(szExpected, sizeof szExpected, "Cannot read file %s (%02x).", c.file.c_str(), c.code);
        EXPECT_EQ(m_errors.messages[0].second, szExpected);

        m_errors.messages.clear();
        // The quiet flag drops the message but not the result: the call still fails and gives the
        // same code.
        EXPECT_FALSE(config.Import(c.file.c_str(), 0, 0, CFGIMPORT_QUIET, &nError));
        EXPECT_EQ(nError, c.code);
        EXPECT_TRUE(m_errors.messages.empty());
    }
}

TEST_F(ConfigPlusTest, ImportFillsTheLayers)
{
    // Both versions have to give the same layers from the same lines.
    for (const char* pszVersion : {"1000", "1100"}) {
        SCOPED_TRACE(pszVersion);
        // Values before any [[...]] line go to the enforced layer. [[Defaults]] and [[enforce]]
        // switch layers, and each switch is followed by a section line of its own. Spaces around
        // names and values are trimmed, so "  Name=  spaced value" stores "spaced value", and
        // "[Client" is accepted without its closing bracket.
        std::string file =
            WriteLayered(std::string("layers") + pszVersion + ".txt",
                         {"; a comment", "", "[Gateway]", "WebPort = 8443", "  Name=  spaced value", "[[Defaults]]",
                          "[Gateway]", "LogFileSize=100", "[[enforce]]", "[Client", "Dept=Sales"},
                         pszVersion);
        ConfigPlus config(&m_errors, nullptr, nullptr, 0, CFG_VOLATILE, nullptr, m_product.c_str());
        int nError = 0;
        ASSERT_TRUE(config.Import(file.c_str(), 0, 0, 0, &nError));
        ConfigStore* pEnforced = config.GetEnforcedLayer();
        ConfigStore* pDefaults = config.GetDefaultsLayer();
        EXPECT_EQ(Read(pEnforced, "Gateway", "WebPort"), "8443");
        EXPECT_EQ(Read(pEnforced, "Gateway", "Name"), "spaced value");
        EXPECT_EQ(Read(pEnforced, "Client", "Dept"), "Sales");
        EXPECT_EQ(Read(pDefaults, "Gateway", "LogFileSize"), "100");
        // The default must not leak into the enforced layer, where it would take precedence over a
        // stored value.
        EXPECT_EQ(Read(pEnforced, "Gateway", "LogFileSize"), "(absent)");
    }
    EXPECT_TRUE(m_errors.messages.empty());
}

// A wrong checksum keeps what was read; edit mode only warns and also reads a file whose
// second line is content instead of a checksum.
TEST_F(ConfigPlusTest, WrongChecksumKeepsTheValues)
{
    std::string file = WriteLayered("sum.txt", {"[S]", "k=v"}, "1000", false);
    {
        // Outside edit mode the import returns false, yet k is already in the layer. A caller that
        // sees this failure cannot take the layers to be unchanged.
        ConfigPlus config(&m_errors, nullptr, nullptr, 0, CFG_VOLATILE, nullptr, m_product.c_str());
        int nError = 0;
        EXPECT_FALSE(config.Import(file.c_str(), 0, 0, 0, &nError));
        EXPECT_EQ(nError, CFGERR_CHECKSUM);
        EXPECT_EQ(Read(config.GetEnforcedLayer(), "S", "k"), "v");
    }
    m_errors.messages.clear();
    ConfigPlus editor(&m_errors, nullptr, nullptr, CFGPLUS_EDIT_MODE, CFG_VOLATILE, nullptr, m_product.c_str());
    int nError = 0;
    // In edit mode the result is true while nError still holds the checksum code, so the code
    // alone does not mean that the import failed. The message has a different id as well.
    EXPECT_TRUE(editor.Import(file.c_str(), 0, 0, 0, &nError));
    EXPECT_EQ(nError, CFGERR_CHECKSUM);
    ASSERT_EQ(m_errors.messages.size(), 1u);
    EXPECT_EQ(m_errors.messages[0].first, (UINT)IDS_CFG_BAD_CHECKSUM);

    // The second line is "[S]", where the checksum would stand. The value w replaces the v of the
    // first import, which proves that the section line was read as content and not skipped.
    std::string unsummed = WriteFile("nosum.txt", "1000\n[S]\nk=w\n");
    EXPECT_TRUE(editor.Import(unsummed.c_str(), 0, 0, CFGIMPORT_QUIET, &nError));
    EXPECT_EQ(Read(editor.GetEnforcedLayer(), "S", "k"), "w");
}

TEST_F(ConfigPlusTest, IncludesAreFollowedButNeverInACycle)
{
    std::string a = Path("a.txt"), b = Path("b.txt"), self = Path("self.txt"), missing = Path("none.txt");
    WriteLayered("b.txt", {"[FromB]", "k=b"});
    // The section is named again after the include because b.txt has its own sections. Reading
    // "after" later shows that the rest of the outer file is still processed.
    WriteLayered("a.txt", {"[FromA]", "k=a", "[@" + b + "]", "[FromA]", "after=1"});
    WriteLayered("self.txt", {"[S]", "k=v", "[@" + self + "]"});
    // The two files include each other. Importing cycle1 opens cycle2, which asks for cycle1 while
    // it is still open, so cycle1 is the name in the message.
    WriteLayered("cycle1.txt", {"[@" + m_dir + "cycle2.txt]"});
    WriteLayered("cycle2.txt", {"[@" + m_dir + "cycle1.txt]"});
    WriteLayered("inc-missing.txt", {"[@" + missing + "]"});
    struct Case {
        const char* what;
        std::string file;
        bool ok;
        std::string refused;  // the file named in the message
        // clang-format off
    } cases[] = {
        {"include", a, true, ""},
        {"itself", self, false, self},
        {"cycle", m_dir + "cycle1.txt", false, m_dir + "cycle1.txt"},
        {"missing include", m_dir + "inc-missing.txt", false, missing},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigPlus config(&m_errors, nullptr, nullptr, 0, CFG_VOLATILE, nullptr, m_product.c_str());
        m_errors.messages.clear();
        int nError = 0;
        EXPECT_EQ(config.Import(c.file.c_str(), 0, 0, 0, &nError), c.ok);
        if (c.ok) {
            EXPECT_EQ(Read(config.GetEnforcedLayer(), "FromA", "k"), "a");
            EXPECT_EQ(Read(config.GetEnforcedLayer(), "FromB", "k"), "b");
            EXPECT_EQ(Read(config.GetEnforcedLayer(), "FromA", "after"), "1");
            EXPECT_TRUE(m_errors.messages.empty());
            continue;
        }
        // An include that would close a cycle is reported with the same code as a file that is not
        // there. The text shows it as 80, in hexadecimal.
        EXPECT_EQ(nError, CFGERR_CANNOT_OPEN);
        ASSERT_EQ(m_errors.messages.size(), 1u);
        EXPECT_EQ(m_errors.messages[0].second, "Cannot read file " + c.refused + " (80).");
    }
}

TEST_F(ConfigPlusTest, IncludeDepthIsCapped)
{
    // chain<i> includes chain<i+1>; the last one holds a value.
    const int nFiles = CFG_MAX_INCLUDE_DEPTH + 1;
    // Writes one file more than the limit, each including the next. The value sits in the last
    // one, so it can be read just when the whole chain was followed.
    for (int i = 0; i < nFiles; ++i) {
        std::string name = "chain" + std::to_string(i) + ".txt";
        if (i + 1 < nFiles)
            WriteLayered(name, {"[@" + m_dir + "chain" + std::to_string(i + 1) + ".txt]"});
        else
            WriteLayered(name, {"[Deep]", "k=v"});
    }
    // Starting at chain1 opens exactly as many files as allowed, and starting at chain0 adds one.
    // The two cases pin the limit from both sides.
    struct Case {
        int first;
        bool ok;
    } cases[] = {
        {1, true},   // 16 files open at once
        {0, false},  // 17
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        ConfigPlus config(&m_errors, nullptr, nullptr, 0, CFG_VOLATILE, nullptr, m_product.c_str());
        int nError = 0;
        std::string first = m_dir + "chain" + std::to_string(c.first) + ".txt";
        EXPECT_EQ(config.Import(first.c_str(), 0, 0, CFGIMPORT_QUIET, &nError), c.ok);
        if (!c.ok) {
            EXPECT_EQ(nError, CFGERR_CANNOT_OPEN);
        }
        // When the chain is too long the last file is not reached, so its value must be missing,
        // besides the import returning false.
        EXPECT_EQ(Read(config.GetEnforcedLayer(), "Deep", "k"), c.ok ? "v" : "(absent)");
    }
}

TEST_F(ConfigPlusTest, EditModeRecordsIncludesAndNumbersClientSections)
{
    // Neither included file exists in the test folder, yet the import has to succeed: in edit mode
    // an include is noted in the enforced layer and not opened.
    std::string file = WriteLayered(
        "edit.txt", {"[@sub\\inc.txt]", "[Client.5.Sales]", "Dept=S", "[client.7]", "Dept=U", "[@other.txt]"});
    ConfigPlus editor(&m_errors, nullptr, nullptr, CFGPLUS_EDIT_MODE, CFG_VOLATILE, nullptr, m_product.c_str());
    int nError = 0;
    ASSERT_TRUE(editor.Import(file.c_str(), 0, 0, 0, &nError));
    ConfigStore* pEnforced = editor.GetEnforcedLayer();
    // An include becomes a section of its own with a running number, and its backslash turns into
    // a slash. The one before the sections gets a leading space and the one after them a "~",
    // characters that sort before and after letters. Its _include value is empty, which Read tells
    // apart from "(absent)".
    EXPECT_EQ(Read(pEnforced, " 0000@sub/inc.txt", "_include"), "");
    EXPECT_EQ(Read(pEnforced, "~0001@other.txt", "_include"), "");
    // The number is padded to four digits, so 5 becomes 0005 and a text sort follows the numbers.
    // "[client.7]" has no title and gets Untitled, and its base name takes the standard capital.
    EXPECT_EQ(Read(pEnforced, "Client.0005.Sales", "Dept"), "S");
    EXPECT_EQ(Read(pEnforced, "Client.0007.Untitled", "Dept"), "U");
}

// clang-format off
const ConfigDefault kTable[] = {
    {"Gateway", "WebPort", 60},
    {"Gateway", "LogFilePath", CFGDEF_TEXT("")},
    {"Gateway", "Name", CFGDEF_TEXT("gatehub")},
    {"Gateway", "Neg", CFGDEF_MINUS_ONE},
    {"Gateway", "None", CFGDEF_NONE},
    {"Gateway", "Printer", CFGDEF_PRINTER},
    {"General", "_product", CFGDEF_TEXT("gw")},
    {nullptr, nullptr, 0},
};
// clang-format on

TEST_F(ConfigPlusTest, ReadsFallBackToTheTableOfDefaults)
{
    ConfigPlus config(&m_errors, nullptr, nullptr, 0, CFG_VOLATILE, kTable, m_product.c_str());
    // The text comes from new[], or is null if there is none, so it is copied and released with
    // delete[]. Without a printer the expected text is empty and the expected result is 1.
    char* pszPrinter = GetDefaultPrinterText();
    std::string printer = pszPrinter ? pszPrinter : "";
    delete[] pszPrinter;
    // The result counts the terminator: "60" gives 3 and an empty default gives 1, while -1 means
    // no value at all. Keys match whatever their case. A key with a leading "*" is not answered
    // from the table, and an entry of CFGDEF_NONE counts as absent.
    struct Case {
        const char* key;
        int result;
        std::string text;
        // clang-format off
    } cases[] = {
        {"WebPort", 3, "60"},
        {"webport", 3, "60"},
        {"*WebPort", -1, ""},
        {"LogFilePath", 1, ""},
        {"Name", 8, "gatehub"},
        {"Neg", 3, "-1"},
        {"None", -1, ""},
        {"Missing", -1, ""},
        {"Printer", (int)printer.size() + 1, printer},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        char szBuffer[128];
        EXPECT_EQ(config.GetString("Gateway", c.key, szBuffer, sizeof szBuffer), c.result);
        EXPECT_EQ(std::string(szBuffer), c.text);
    }
    // Four bytes cannot hold "gatehub". The call returns the 8 bytes it needs and leaves an empty
    // string instead of a cut one, so a caller has to compare the result with the size of its
    // buffer.
    char szSmall[4];
    EXPECT_EQ(config.GetString("Gateway", "Name", szSmall, sizeof szSmall), 8);
    EXPECT_STREQ(szSmall, "");
    EXPECT_EQ(config.GetInt("Gateway", "WebPort", 0), 60);
    ZorbString nsValue;
    EXPECT_EQ(config.GetString("Gateway", "Name", nsValue), 8);
    EXPECT_STREQ(nsValue.GetText(), "gatehub");
    EXPECT_EQ(config.GetTableDefaultInt("Gateway", "WebPort"), 60);
    // This call has no fallback argument and gives 0 for a key the table lacks, so 0 does not show
    // whether an entry exists.
    EXPECT_EQ(config.GetTableDefaultInt("Gateway", "Missing"), 0);
    // A stored value wins over the table.
    ASSERT_TRUE(config.SetText("Gateway", "WebPort", "443"));
    EXPECT_EQ(config.GetInt("Gateway", "WebPort", 0), 443);

    // Copies the entries of one section into the defaults layer. The CFGDEF_NONE entry is skipped
    // and the General section stays out.
    config.ApplyDefaults("Gateway");
    EXPECT_EQ(Read(config.GetDefaultsLayer(), "Gateway", "WebPort"), "60");
    EXPECT_EQ(Read(config.GetDefaultsLayer(), "Gateway", "None"), "(absent)");
    EXPECT_EQ(Read(config.GetDefaultsLayer(), "General", "_product"), "(absent)");
}

TEST_F(ConfigPlusTest, QualifiedSectionsReplaceTheirBase)
{
    ConfigPlus config(&m_errors, nullptr, nullptr, 0, CFG_VOLATILE, nullptr, m_product.c_str());
    // The same key is stored twice, once in the plain section and once under a qualified name, so
    // the text read shows which of the two was used.
    ASSERT_TRUE(config.SetText("Client", "Dept", "plain"));
    ASSERT_TRUE(config.SetText("Client", "Dept", "sales", 0, "Client.0001.Sales"));
    char szBuffer[32];
    // The qualifier is matched without regard to case. Since the key exists under it, "sales" is
    // returned and the plain value is not looked at.
    EXPECT_GT(config.GetString("Client", "Dept", szBuffer, sizeof szBuffer, "client.0001.Sales", 0), 0);
    EXPECT_STREQ(szBuffer, "sales");
    // No section answers to this qualifier, so the read falls back to the plain Client value
    // instead of failing.
    EXPECT_GT(config.GetString("Client", "Dept", szBuffer, sizeof szBuffer, "Other.1", 0), 0);
    EXPECT_STREQ(szBuffer, "plain");
    EXPECT_EQ(Read(&config, "Client.0001.Sales", "Dept"), "sales");
}

// Enforced values shadow the stored ones in memory only: the administrator's stored value
// survives, and comes back once the policy is gone.
TEST_F(ConfigPlusTest, EnforcedValuesShadowWithoutDeleting)
{
    // A configuration is one key, and a setting is one value in it whose name joins section and
    // key with a backslash, as in "Gateway\WebPort".
    std::string config = m_userPath + "\\ConfigList\\Standard";
    HKEY hKey;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, config.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
        ERROR_SUCCESS);
    // The length of 4 covers "443" and its terminating zero, which a REG_SZ value should include.
    ASSERT_EQ(RegSetValueExA(hKey, "Gateway\\WebPort", 0, REG_SZ, (const BYTE*)"443", 4), ERROR_SUCCESS);
    std::string file = WriteLayered("enforce.txt", {"[Gateway]", "WebPort=9000"});

    // The first round runs without the option and the second with it. Both start from the same
    // stored 443, which holds just because enforcing 9000 does not write to the registry.
    for (DWORD dwOptions : {0ul, (unsigned long)CFGPLUS_ENFORCED_FIRST}) {
        SCOPED_TRACE(dwOptions);
        ConfigPlus plus(&m_errors, nullptr, nullptr, dwOptions, 0, nullptr, m_product.c_str());
        ASSERT_TRUE(plus.SelectConfig("Standard", false, false, false));
        int nError = 0;
        ASSERT_TRUE(plus.Import(file.c_str(), 0, 0, 0, &nError));
        // Before the next selection only the enforced-first option sees the policy.
        EXPECT_EQ(plus.GetInt("Gateway", "WebPort", 0), dwOptions ? 9000 : 443);
        // Selecting the configuration again brings the enforced layer into effect, so from here on
        // both rounds read 9000.
        ASSERT_TRUE(plus.SelectConfig("Standard", false, false, false));
        EXPECT_EQ(plus.GetInt("Gateway", "WebPort", 0), 9000);
        char szStored[16];
        // The call overwrites cb with the length it found, so it is set again in each round.
        DWORD cb = sizeof szStored;
        // Reads through the test's own handle and not through ConfigPlus, whose answer would be
        // the enforced 9000.
        ASSERT_EQ(RegQueryValueExA(hKey, "Gateway\\WebPort", nullptr, nullptr, (BYTE*)szStored, &cb), ERROR_SUCCESS);
        EXPECT_STREQ(szStored, "443");
    }
    RegCloseKey(hKey);
    // A new object without the import has nothing enforced, so the stored 443 shows again.
    ConfigPlus withoutPolicy(&m_errors, nullptr, nullptr, 0, 0, nullptr, m_product.c_str());
    ASSERT_TRUE(withoutPolicy.SelectConfig("Standard", false, false, false));
    EXPECT_EQ(withoutPolicy.GetInt("Gateway", "WebPort", 0), 443);
}

// A new configuration, or one made for another product, is seeded from the defaults layer.
TEST_F(ConfigPlusTest, NewConfigurationsAreSeededFromTheDefaults)
{
    ConfigPlus config(&m_errors, nullptr, nullptr, 0, 0, kTable, m_product.c_str());
    // A null section applies the whole table. This has to come before SelectConfig, because the
    // new configuration is filled from the defaults layer at that moment.
    config.ApplyDefaults(nullptr);
    ASSERT_TRUE(config.SelectConfig("Fresh", true, false, false));
    char szStored[16];
    DWORD cb = sizeof szStored;
    std::string fresh = m_userPath + "\\ConfigList\\Fresh";
    // Looks in the registry itself to show that the seeded value was stored and does not merely
    // come from the table on reading.
    ASSERT_EQ(RegGetValueA(HKEY_CURRENT_USER, fresh.c_str(), "Gateway\\WebPort", RRF_RT_REG_SZ, nullptr, szStored, &cb),
              ERROR_SUCCESS);
    EXPECT_STREQ(szStored, "60");

    struct Case {
        const char* product;  // General\_product stored in the configuration
        bool reseeded;
    } cases[] = {
        {"gw", false},
        {"GW", false},
        {"other", true},
    };
    // Each round stores a product and a port and then selects the configuration again, which is
    // when the product is compared with the "gw" of the defaults. "GW" counts as equal and 1234
    // stays; "other" does not, and the port goes back to 60.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        ASSERT_TRUE(config.SelectConfig("Fresh", false, false, false));
        ASSERT_TRUE(config.SetText("General", "_product", c.product));
        ASSERT_TRUE(config.SetText("Gateway", "WebPort", "1234"));
        ASSERT_TRUE(config.SelectConfig("Fresh", false, false, false));
        EXPECT_EQ(config.GetInt("Gateway", "WebPort", 0), c.reseeded ? 60 : 1234);
    }
}

// Machine and user policies under Software\Policies\Corvane\Client. HKLM is redirected to a
// private key so that the test owns the machine's policies.
TEST_F(ConfigPlusTest, PoliciesFillTheEnforcedLayer)
{
    HKEY hMachine, hUser;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (m_scratchPath + "\\LM").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &hMachine, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (m_scratchPath + "\\CU").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &hUser, nullptr),
              ERROR_SUCCESS);
    const char kPolicy[] = "Software\\Policies\\Corvane\\Client";
    // An ASSERT inside the lambda leaves the lambda and not the test, so a failed write is
    // recorded but the test runs on.
    auto put = [](HKEY hRoot, std::string path, const char* name, const char* text) {
        RegistryKey key;
        ASSERT_EQ(key.Create(hRoot, path.c_str()), ERROR_SUCCESS);
        ASSERT_EQ(key.SetString(name, text), ERROR_SUCCESS);
    };
    // The machine and user keys set the same port to different values, so the one read shows the
    // order. Extra exists for the user alone, which tells a skipped user policy from one that was
    // overruled.
    put(hMachine, std::string(kPolicy) + "\\Standard", "Gateway\\WebPort", "8443");
    ASSERT_EQ(RegistryKey::SetDwordAt(hMachine, (std::string(kPolicy) + "\\Standard").c_str(), "Locked", 1),
              ERROR_SUCCESS);
    put(hMachine, std::string(kPolicy) + "\\Sales", "Dept", "Sales");
    put(hMachine, std::string(kPolicy) + "\\Sales", "Gateway\\Mode", "relay");
    put(hMachine, std::string(kPolicy) + "\\Zeta", "Dept", "Z");
    put(hUser, std::string(kPolicy) + "\\Standard", "Gateway\\WebPort", "9000");
    put(hUser, std::string(kPolicy) + "\\Standard", "Extra", "u");
    // Done after the private keys are filled. From here on code that opens HKEY_LOCAL_MACHINE gets
    // the test's key and not the computer's real policies.
    ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, hMachine), ERROR_SUCCESS);

    // The order of these cases matters: the second writes DisableUserPolicies to the machine key,
    // where it stays until it is deleted further down.
    struct Case {
        const char* what;
        bool disableUser;
        const char* webPort;
        const char* extra;
    } cases[] = {
        {"user policies after machine ones", false, "9000", "u"},
        {"user policies disabled by the machine", true, "8443", "(absent)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.disableUser) {
            ASSERT_EQ(RegistryKey::SetDwordAt(hMachine, (std::string(kPolicy) + "\\Standard").c_str(),
                                              "DisableUserPolicies", 1),
                      ERROR_SUCCESS);
        }
        ConfigPlus config(&m_errors, nullptr, nullptr, 0, CFG_VOLATILE, nullptr, m_product.c_str());
        ConfigStore* pEnforced = config.GetEnforcedLayer();
        // The user's root is passed as an argument, so HKEY_CURRENT_USER does not need to be
        // redirected yet.
        config.ApplyPolicies(pEnforced, hUser);
        EXPECT_EQ(Read(pEnforced, "Gateway", "WebPort"), c.webPort);
        // A value name without a backslash belongs to the Client section, and a DWORD is turned
        // into text, so Locked reads "1".
        EXPECT_EQ(Read(pEnforced, "Client", "Extra"), c.extra);
        EXPECT_EQ(Read(pEnforced, "Client", "Locked"), "1");
        // Every named policy key other than Standard that is set up here becomes a numbered Client
        // section: Sales gets 5000 and Zeta 5001. A name with a section of its own, such as
        // Gateway\Mode, goes to that section instead.
        EXPECT_EQ(Read(pEnforced, "Client.5000.Sales", "Dept"), "Sales");
        EXPECT_EQ(Read(pEnforced, "Gateway", "Mode"), "relay");
        EXPECT_EQ(Read(pEnforced, "Client.5001.Zeta", "Dept"), "Z");
    }

    // An import asked for policies reads them (the user's from HKCU) after the file.
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, hUser), ERROR_SUCCESS);
    RegistryKey machinePolicy;
    ASSERT_EQ(machinePolicy.Open(hMachine, (std::string(kPolicy) + "\\Standard").c_str(), KEY_ALL_ACCESS),
              ERROR_SUCCESS);
    // Removes the flag left by the last case, without which the import below would skip the user's
    // policies.
    machinePolicy.DeleteValue("DisableUserPolicies");
    std::string file = WriteLayered("policy.txt", {"[Gateway]", "WebPort=1", "Other=2"});
    ConfigPlus config(&m_errors, nullptr, nullptr, 0, CFG_VOLATILE, nullptr, m_product.c_str());
    int nError = 0;
    ASSERT_TRUE(config.Import(file.c_str(), 0, 0, CFGIMPORT_POLICIES, &nError));
    // The port is set three times: 1 by the file, 8443 by the machine and 9000 by the user, and
    // the last one wins. Other is in no policy and keeps the file's 2.
    EXPECT_EQ(Read(config.GetEnforcedLayer(), "Gateway", "WebPort"), "9000");
    EXPECT_EQ(Read(config.GetEnforcedLayer(), "Gateway", "Other"), "2");
    // Redirection is undone before the handles behind it are closed, and before TearDown deletes
    // the scratch keys.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(hMachine);
    RegCloseKey(hUser);
}

TEST_F(ConfigPlusTest, PlainTextExportAndImport)
{
    ConfigPlus source(&m_errors, nullptr, nullptr, 0, 0, nullptr, m_product.c_str());
    ASSERT_TRUE(source.SelectConfig("Standard", true, false, false));
    const int nSections = 60;  // more than the 50 the format once held
    for (int i = 0; i < nSections; ++i) {
        char szSection[16];
        snprintf(szSection, sizeof szSection, "S%02d", i);
        ASSERT_TRUE(source.SetText(szSection, "k", std::to_string(i).c_str()));
    }
    // The value contains an equals sign of its own, so a line must be split at the first one: key
    // Url, value a=b.
    ASSERT_TRUE(source.SetText("Gateway", "Url", "a=b"));
    // A value held in memory only is left out of a normal export and appears just with
    // CFGEXPORT_MEMORY, as the second file shows.
    ASSERT_TRUE(source.SetText("Gateway", "Memory", "m", CFG_SET_MEMORY_ONLY));
    std::string file = Path("export.txt");
    ASSERT_TRUE(source.ExportText(file.c_str(), "Imported", 0));
    std::string text = ReadFileText(file);
    // The first line is the name of the configuration. Nine characters cover "Imported" and its
    // line end, so a longer name would not pass.
    EXPECT_EQ(text.compare(0, 9, "Imported\n"), 0);
    EXPECT_NE(text.find("\n[Gateway]\nUrl=a=b\n"), std::string::npos);
    EXPECT_NE(text.find("\n[S59]\nk=59\n"), std::string::npos);
    EXPECT_EQ(text.find("Memory"), std::string::npos);
    std::string withMemory = Path("export-memory.txt");
    ASSERT_TRUE(source.ExportText(withMemory.c_str(), nullptr, CFGEXPORT_MEMORY));
    // With no name given, the export uses that of the selected configuration.
    EXPECT_EQ(ReadFileText(withMemory).compare(0, 9, "Standard\n"), 0);
    EXPECT_NE(ReadFileText(withMemory).find("Memory=m\n"), std::string::npos);

    // Importing under another product means that the values read back must come from the file and
    // cannot be those the source stored.
    std::string other = m_product + "_other";
    ConfigPlus target(&m_errors, nullptr, nullptr, 0, 0, nullptr, other.c_str());
    char szName[64];
    // The name on the file's first line is copied to szName and becomes the current configuration.
    // CFGTEXT_REMEMBER also writes it to CurrConfig under the product's key.
    ASSERT_TRUE(target.ImportText(file.c_str(), szName, CFGTEXT_REMEMBER));
    EXPECT_STREQ(szName, "Imported");
    EXPECT_STREQ(target.GetConfigName(), "Imported");
    EXPECT_EQ(Read(&target, "Gateway", "Url"), "a=b");
    EXPECT_EQ(Read(&target, "S59", "k"), "59");
    ZorbString nsCurrent;
    EXPECT_EQ(RegistryKey::GetStringAt(HKEY_CURRENT_USER, (m_userPath + "_other").c_str(), "CurrConfig", nsCurrent),
              ERROR_SUCCESS);
    EXPECT_STREQ(nsCurrent.GetText(), "Imported");
}

TEST_F(ConfigPlusTest, ImportTextAsksBeforeReplacing)
{
    // The plain format is more forgiving than the layered one: "not a value" is passed over, where
    // Import would report a syntax error. The indented comment is skipped and the space before
    // "bare" is dropped.
    std::string file = WriteFile("plain.txt", "Existing\n\n[Gateway]\nWebPort=1\n  ; comment\nnot a value\n"
                                              "[Long]\n bare=x\n");
    struct Case {
        int answer;
        bool ok;
        const char* webPort;
        const char* old;
    } cases[] = {
        {IDNO, false, "5", "kept"},
        {IDYES, true, "1", "(absent)"},
    };
    // Refusing comes first and must leave both stored values alone. Agreeing replaces the
    // configuration as a whole and does not merge: Old is not in the file, so it disappears.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ConfigPlus config(&m_errors, nullptr, nullptr, 0, 0, nullptr, m_product.c_str());
        // The configuration has to exist already, under the name on the file's first line, or
        // there would be nothing to ask about.
        ASSERT_TRUE(config.SelectConfig("Existing", true, false, false));
        ASSERT_TRUE(config.SetText("Gateway", "WebPort", "5"));
        ASSERT_TRUE(config.SetText("Gateway", "Old", "kept"));
        m_errors.messages.clear();
        // Set before the import, because the question is asked and answered inside that call.
        m_errors.answer = c.answer;
        EXPECT_EQ(config.ImportText(file.c_str(), nullptr, CFGTEXT_ASK_REPLACE), c.ok);
        ASSERT_EQ(m_errors.messages.size(), 1u);
        EXPECT_EQ(m_errors.messages[0].second, "Replace existing configuration Existing?");
        EXPECT_EQ(Read(&config, "Gateway", "WebPort"), c.webPort);
        EXPECT_EQ(Read(&config, "Gateway", "Old"), c.old);
        if (c.ok) {
            EXPECT_EQ(Read(&config, "Long", "bare"), "x");
        }
    }
}

TEST_F(ConfigPlusTest, ImportTextIntoMemoryOnly)
{
    std::string file = WriteFile("volatile.txt", "InMemory\n[Gateway]\nWebPort=7\n");
    ConfigPlus config(&m_errors, nullptr, nullptr, 0, 0, kTable, m_product.c_str());
    config.ApplyDefaults(nullptr);
    ASSERT_TRUE(config.ImportText(file.c_str(), nullptr, CFGTEXT_VOLATILE));
    EXPECT_EQ(config.GetInt("Gateway", "WebPort", 0), 7);
    // The file has no Name, so the text comes from the defaults even though the configuration
    // lives in memory.
    EXPECT_EQ(Read(&config, "Gateway", "Name"), "gatehub");
    HKEY hKey;
    // The open must fail, since a volatile import may not leave a key in ConfigList. On that
    // expected path no handle is opened, so none is closed.
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, (m_userPath + "\\ConfigList\\InMemory").c_str(), 0, KEY_READ, &hKey),
              ERROR_SUCCESS);
}

TEST_F(ConfigPlusTest, TextFileErrorsAreReported)
{
    ConfigPlus config(&m_errors, nullptr, nullptr, 0, CFG_VOLATILE, nullptr, m_product.c_str());
    std::string nowhere = m_dir + "no\\such\\folder\\x.txt";
    std::string missing = Path("missing.txt");
    std::string empty = WriteFile("empty.txt", "");
    // The lambdas hold references and run later in the loop, so config and the paths have to be
    // declared before the table. A failed create shows the Windows error in decimal, 3 for a
    // missing path. A failed read shows its code in hexadecimal: 02 for a missing file and 84 for
    // an empty one.
    struct Case {
        const char* what;
        std::function<bool()> run;
        std::vector<std::string> messages;
        // clang-format off
    } cases[] = {
        {"export to a missing folder", [&] { return config.ExportText(nowhere.c_str(), "x", 0); },
         {"Cannot create file " + nowhere + " (error 3)"}},
        {"export quietly", [&] { return config.ExportText(nowhere.c_str(), "x", CFGEXPORT_QUIET); }, {}},
        {"import a missing file", [&] { return config.ImportText(missing.c_str(), nullptr, 0); },
         {"Cannot read file " + missing + " (02)."}},
        {"import an empty file", [&] { return config.ImportText(empty.c_str(), nullptr, 0); },
         {"Cannot read file " + empty + " (84)."}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_errors.messages.clear();
        EXPECT_FALSE(c.run());
        std::vector<std::string> texts;
        for (const auto& message : m_errors.messages)
            texts.push_back(message.second);
        // Comparing whole lists also checks the number of messages: exactly one for each loud
        // failure and none for the quiet export.
        EXPECT_EQ(texts, c.messages);
    }
}

TEST_F(ConfigPlusTest, ChildStartsWithACopyOfItsParent)
{
    ConfigPlus parent(&m_errors, nullptr, CFGPLUS_NO_PARENT, 0, 0, nullptr, m_product.c_str());
    ASSERT_TRUE(parent.SelectConfig("Standard", true, false, false));
    ASSERT_TRUE(parent.SetText("Gateway", "WebPort", "443"));
    // One value goes into each layer, stored, defaults and enforced, so the checks on the child
    // show that all three were copied.
    ASSERT_TRUE(parent.GetDefaultsLayer()->SetText("Gateway", "LogAppend", "1"));
    ASSERT_TRUE(parent.GetEnforcedLayer()->SetText("Client", "Dept", "Sales"));
    // The copy is made on construction, so the parent must be filled before this line.
    ConfigPlus child(&m_errors, nullptr, &parent, 0, 0, nullptr, m_product.c_str());
    EXPECT_EQ(child.GetInt("Gateway", "WebPort", 0), 443);
    EXPECT_EQ(Read(child.GetDefaultsLayer(), "Gateway", "LogAppend"), "1");
    EXPECT_EQ(Read(child.GetEnforcedLayer(), "Client", "Dept"), "Sales");
    std::string file = Path("child.txt");
    ASSERT_TRUE(child.ExportText(file.c_str(), nullptr, CFGEXPORT_MEMORY));
    // The child never selected a configuration and no name was passed to the export, so "Standard"
    // must have come from the parent along with the values.
    EXPECT_EQ(ReadFileText(file).compare(0, 9, "Standard\n"), 0);
}

}  // namespace
