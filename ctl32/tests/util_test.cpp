// General utilities: strings and formatting, hexadecimal texts, dates, folders and files,
// settings files, command lines, conversions, version tests, the right-to-left switch,
// the beep and the small system wrappers.
#include "util.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <string.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "NyxBase.h"
#include "ReportChild.h"
#include "ScopedHandle.h"
#include "dbcs.h"
#include "product.h"

namespace {

// --- helpers ------------------------------------------------------------------------

std::string TakeText(char* pszText)
{
    std::string text = pszText ? pszText : "<null>";
    delete[] pszText;
    return text;
}

// A module with a string table, and one of its strings.
struct SystemStrings {
    HINSTANCE hModule = nullptr;
    UINT id = 0;
    std::string text;
};

SystemStrings FindSystemString()
{
    SystemStrings found;
    found.hModule = LoadLibraryExA("user32.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    char buf[256];
    for (UINT id = 1; id < 1000 && found.hModule; id++) {
        int n = LoadStringA(found.hModule, id, buf, sizeof buf);
        if (n >= 3 && n < 100 && !strchr(buf, '%')) {
            found.id = id;
            found.text = buf;
            break;
        }
    }
    return found;
}

const UINT kMissingStringId = 64999;

// --- child programs -----------------------------------------------------------------

// --- resource strings ---------------------------------------------------------------

class UtilResourceStrings : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_strings = FindSystemString();
        ASSERT_TRUE(m_strings.id) << "no string table in user32";
        ASSERT_EQ(LoadStringA(m_strings.hModule, kMissingStringId, m_buf, sizeof m_buf), 0);
        SetModuleInstances(nullptr, m_strings.hModule);
    }
    void TearDown() override
    {
        SetTextSubstitutions(nullptr);
        SetModuleInstances(nullptr, GetModuleHandleA(nullptr));
    }

    SystemStrings m_strings;
    char m_buf[256];
};

TEST_F(UtilResourceStrings, LoadFromTheResourceInstance)
{
    EXPECT_EQ(LoadStringBuf(m_strings.id, m_buf, sizeof m_buf), m_buf);
    EXPECT_EQ(std::string(m_buf), m_strings.text);
    EXPECT_EQ(std::string(LoadStringTemp(m_strings.id)), m_strings.text);
}

TEST_F(UtilResourceStrings, MissingStringGivesHashAndId)
{
    EXPECT_STREQ(LoadStringBuf(kMissingStringId, m_buf, sizeof m_buf), "#64999");
    EXPECT_STREQ(LoadStringTemp(kMissingStringId), "#64999");
    EXPECT_EQ(TakeText(FormatStringRes(kMissingStringId, 1)), "#64999");
}

TEST_F(UtilResourceStrings, SubstitutionsApplyToLoadedStrings)
{
    std::string first = m_strings.text.substr(0, 2);
    const TextSubstitution table[] = {{first.c_str(), "<<>>"}, {nullptr, nullptr}};
    SetTextSubstitutions(table);
    std::string expected = "<<>>" + m_strings.text.substr(2);
    EXPECT_EQ(std::string(LoadStringBuf(m_strings.id, m_buf, sizeof m_buf)), expected);
    EXPECT_EQ(TakeText(FormatStringRes(m_strings.id)), expected);
}

struct OtherThreadText {
    const char* pszText;
    std::string copy;
};

DWORD WINAPI LoadMissingStringOnThread(LPVOID pvText)
{
    OtherThreadText* pText = static_cast<OtherThreadText*>(pvText);
    pText->pszText = LoadStringTemp(kMissingStringId);
    pText->copy = pText->pszText;
    return 0;
}

TEST_F(UtilResourceStrings, TempAreaBelongsToTheCallingThread)
{
    const char* mine = LoadStringTemp(m_strings.id);
    OtherThreadText other = {};
    KernelHandle h(CreateThread(nullptr, 0, LoadMissingStringOnThread, &other, 0, nullptr));
    ASSERT_NE(h.Get(), nullptr);
    WaitForSingleObject(h, INFINITE);
    h.Close();
    EXPECT_EQ(other.copy, "#64999");
    EXPECT_NE(other.pszText, mine);
    EXPECT_EQ(std::string(mine), m_strings.text);
    // The transport name lives in the same area, after the loaded string.
    EXPECT_STREQ(TransportName(8), "NetBIOS:2");
    EXPECT_EQ(std::string(mine), m_strings.text);
}

TEST(UtilResourceStringsChild, StringThatFillsTheBufferIsAProgrammingError)
{
    ChildRun run = RunChild("util_child", "loadstring-fills");
    EXPECT_EQ(run.exitCode, 3u) << run.text;
    EXPECT_NE(run.text.find("reached"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("i < cchBuf"), std::string::npos) << run.text;
}

// --- text substitutions -------------------------------------------------------------

struct SubstitutionCase {
    const char* text;
    int cbBuf;
    std::vector<TextSubstitution> pairs;
    const char* expected;
};

TEST(UtilApplyTextSubstitutions, Cases)
{
    // clang-format off
    const SubstitutionCase cases[] = {
        {"Hello World", 64, {{"World", "Earth"}}, "Hello Earth"},
        {"aaa", 64, {{"a", "aa"}}, "aaaaaa"},                   // scans on after each one
        {"abc", 6, {{"b", "XXXX"}}, "abc"},                     // would need 7 bytes
        {"abc", 7, {{"b", "XXXX"}}, "aXXXXc"},
        {"abcb", 6, {{"b", "XY"}}, "aXYcb"},                    // the second does not fit
        {"x-y-z", 64, {{"-", ""}}, "xyz"},
        {"a", 64, {{"a", "b"}, {"b", "c"}}, "c"},               // pairs apply in order
        {"text", 64, {{"", "never"}, {"x", "X"}}, "teXt"},      // an empty text is skipped
        {"", 64, {{"a", "b"}}, ""},
    };
    // clang-format on
    for (const SubstitutionCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<TextSubstitution> table = c.pairs;
        table.push_back({nullptr, nullptr});
        char buf[64] = {};
        strcpy(buf, c.text);
        ApplyTextSubstitutions(buf, c.cbBuf, table.data());
        EXPECT_STREQ(buf, c.expected);
    }
}

TEST(UtilApplyTextSubstitutions, NullTableMeansTheSetOne)
{
    const TextSubstitution table[] = {{"Zorbix", "Product"}, {nullptr, nullptr}};
    char buf[64] = "About Zorbix";
    ApplyTextSubstitutions(buf, sizeof buf, nullptr);
    EXPECT_STREQ(buf, "About Zorbix");
    SetTextSubstitutions(table);
    ApplyTextSubstitutions(buf, sizeof buf, nullptr);
    SetTextSubstitutions(nullptr);
    EXPECT_STREQ(buf, "About Product");
}

// In a double-byte code page a trail byte may have the value of "\": it is never taken
// for a character of its own.
class UtilDoubleByteText : public ::testing::Test {
protected:
    void SetUp() override { DbcsSetCodePage(932); }
    void TearDown() override { DbcsSetCodePage(CP_ACP); }
};

TEST_F(UtilDoubleByteText, TrailBytesAreNotCharacters)
{
    // 0x83 0x5C is one character whose trail byte is a backslash.
    const TextSubstitution table[] = {{"\\", "/"}, {nullptr, nullptr}};
    char buf[32] = "\x83\x5C\\x";
    ApplyTextSubstitutions(buf, sizeof buf, table);
    EXPECT_STREQ(buf, "\x83\x5C/x");

    EXPECT_EQ(TakeText(DoubleChar("\x83\x5C\\", nullptr, '\\')), "\x83\x5C\\\\");
    EXPECT_EQ(TakeText(ReplaceCharsWithSpace("ab\x83\x5C\\cd", "\\")), "ab\x83\x5C cd");
}

// --- small text helpers -------------------------------------------------------------

TEST(UtilStrDupN, Cases)
{
    struct {
        const char* text;
        int limit;
        const char* expected;
    } cases[] = {
        {"hello", 0, "hello"}, {"hello", 3, "he"},      {"hello", 1, ""},       {"hello", 5, "hell"},
        {"hello", 6, "hello"}, {"hello", 100, "hello"}, {"hello", -4, "hello"}, {"", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.limit));
        EXPECT_EQ(TakeText(StrDupN(c.text, c.limit)), c.expected);
    }
    EXPECT_EQ(StrDupN(nullptr, 5), nullptr);
}

TEST(UtilExpandEnvDup, ExpandsKnownReferencesOnly)
{
    SetEnvironmentVariableA("ZORB_UTIL_TEST", "xyz");
    EXPECT_EQ(TakeText(ExpandEnvDup("a%ZORB_UTIL_TEST%b")), "axyzb");
    EXPECT_EQ(TakeText(ExpandEnvDup("%ZORB_UTIL_NOT_SET%")), "%ZORB_UTIL_NOT_SET%");
    EXPECT_EQ(TakeText(ExpandEnvDup("")), "");
    EXPECT_EQ(ExpandEnvDup(nullptr), nullptr);
}

TEST(UtilRectAndPointText, Texts)
{
    RECT rc = {1, -2, 300, 40};
    EXPECT_STREQ(RectText(&rc), "left 1, top -2, right 300, bottom 40");
    POINT pt = {-5, 7};
    EXPECT_STREQ(PointText(pt), "x -5, y 7");
}

TEST(UtilTransportName, Names)
{
    struct {
        int type;
        const char* name;
    } cases[] = {
        {0, ""},          {1, "IPX"},       {2, "TCP/IP"},     {3, "HTTP"},           {99, "VNC"},
        {8, "NetBIOS:2"}, {6, "NetBIOS:0"}, {4, "NetBIOS:-2"}, {1000, "NetBIOS:994"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_STREQ(TransportName(c.type), c.name);
    }
}

TEST(UtilSystemErrorText, KnownAndUnknownCodes)
{
    std::string known = TakeText(SystemErrorText(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(known.empty());
    EXPECT_EQ(TakeText(SystemErrorText(0x2BADF00D)), "");
}

TEST(UtilDoubleChar, DoublesEveryOccurrence)
{
    char* out = nullptr;
    char* text = DoubleChar("Save && &Exit&", &out, '&');
    EXPECT_EQ(out, text);
    EXPECT_STREQ(text, "Save &&&& &&Exit&&");
    delete[] text;
    EXPECT_EQ(TakeText(DoubleChar("none", nullptr, '&')), "none");
    EXPECT_EQ(TakeText(DoubleChar("", nullptr, '&')), "");
}

TEST(UtilReplaceCharsWithSpace, Cases)
{
    struct {
        const char* text;
        const char* set;
        const char* expected;
        // clang-format off
    } cases[] = {
        {"File&Open", "&", "File Open"},
        {"&File", "&", "File"},          // at the start: dropped
        {"a&&b", "&", "a b"},            // after a blank: dropped
        {"ab&cd", "&", "ab cd"},
        {"ab&c d", "&", "abc d"},        // two places on is a blank: dropped
        {"x_y-z", "_-", "x y z"},
        {"end&", "&", "end "},
        {"plain", "&", "plain"},
        {"", "&", ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TakeText(ReplaceCharsWithSpace(c.text, c.set)), c.expected);
    }
}

TEST(UtilMatchesTextOrVariant, Cases)
{
    struct {
        const char* text;
        const char* expected;
        const char* alternative;
        bool matches;
        const char* textAfter;
        // clang-format off
    } cases[] = {
        {"abc", "abc", nullptr, true, "abc"},
        {"xyz", "abc", "xyz", true, "xyz"},
        {"QRS", "ARC", nullptr, true, "ARC"},      // Q and S lowered by 16, R kept
        {"QRS", "QRC", nullptr, false, "ARC"},
        {"ABC", "ABCD", nullptr, false, "ABC"},    // lengths differ: left alone
        {"HI", "HY", nullptr, false, "HI"},        // H is not above H; I at odd place
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char text[16];
        strcpy(text, c.text);
        EXPECT_EQ(MatchesTextOrVariant(text, c.expected, c.alternative) == 0, c.matches);
        EXPECT_STREQ(text, c.textAfter);
    }
}

TEST(UtilLevelFromFlags, Cases)
{
    const int expected[] = {0, 1, 2, 2, 3, 3, 3, 3, 0};
    for (UINT flags = 0; flags < 9; flags++)
        EXPECT_EQ(LevelFromFlags(flags), expected[flags]) << flags;
}

// --- formatting ---------------------------------------------------------------------

TEST(UtilFormatString, PrintfStyle)
{
    EXPECT_EQ(TakeText(FormatString("%d-%s-%02x", 5, "x", 10)), "5-x-0a");
    EXPECT_EQ(TakeText(FormatString("no arguments")), "no arguments");
    EXPECT_EQ(TakeText(FormatString("%I64u", 12345678901234ULL)), "12345678901234");
}

TEST(UtilFormatString, MessageStyleWhenFirstPercentHasDigitAndBang)
{
    EXPECT_EQ(TakeText(FormatString("%2!d! and %1!s!", "a", 7)), "7 and a");
    EXPECT_EQ(TakeText(FormatString("%1!s!", "only")), "only");
}

TEST(UtilFormatString, LongResultsAreCutTo1024)
{
    std::string arg(1100, 'a');
    EXPECT_EQ(TakeText(FormatString("%s", arg.c_str())), std::string(1024, 'a'));
    EXPECT_EQ(TakeText(FormatString("%1!s!", arg.c_str())), std::string(1024, 'a'));
    std::string exact(1024, 'b');
    EXPECT_EQ(TakeText(FormatString("%s", exact.c_str())), exact);
    EXPECT_EQ(TakeText(FormatString("%s%s", exact.c_str(), "c")), exact);
}

TEST(UtilFormatString, FaultWhileFormattingGivesAnErrorText)
{
    ChildRun run = RunChild("util_child", "format-fault");
    EXPECT_EQ(run.exitCode, 0u) << run.text;
    EXPECT_NE(run.text.find("text=<Error formatting string <%s>>"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("text=<after 7>"), std::string::npos) << run.text;
}

TEST(UtilFormatWindowText, WindowTextIsTheFormat)
{
    HWND hWnd = CreateWindowA("STATIC", "n=%d, s=%s", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hWnd, nullptr);
    EXPECT_TRUE(FormatWindowText(hWnd, 42, "x"));
    char text[64];
    GetWindowTextA(hWnd, text, sizeof text);
    EXPECT_STREQ(text, "n=42, s=x");
    DestroyWindow(hWnd);
}

// --- hexadecimal texts --------------------------------------------------------------

TEST(UtilHexDumpText, Cases)
{
    const BYTE bytes[] = {0x0a, 0xff, 0x10};
    EXPECT_EQ(TakeText(HexDumpText(bytes, 3)), "0a, ff, 10");
    EXPECT_EQ(TakeText(HexDumpText(bytes, 1)), "0a");
    EXPECT_EQ(TakeText(HexDumpText(bytes, 0)), "");
}

TEST(UtilParseHexList, Cases)
{
    struct {
        const char* text;
        std::vector<BYTE> bytes;
        // clang-format off
    } cases[] = {
        {"0a, ff;10", {0x0a, 0xff, 0x10}},
        {"0a, ff, 10", {0x0a, 0xff, 0x10}},   // what HexDumpText writes
        {"", {}},
        {" ,;; ", {}},
        {"a,,b", {0x0a, 0x0b}},
        {"1ff", {0xff}},                      // the low 8 bits
        {"0x41 0X42", {0x41, 0x42}},
        {"zz,1g", {0x00, 0x01}},              // other characters are ignored
        {"1 2 3 4 5 6 7 8 9", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char text[64];
        strcpy(text, c.text);
        int count = -1;
        BYTE* bytes = ParseHexList(text, &count);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::vector<BYTE>(bytes, bytes + count), c.bytes);
        delete[] bytes;
    }
}

TEST(UtilParseHexListInto, FillsAtMostTheBufferAndZeroesTheRest)
{
    BYTE buf[5];
    memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(ParseHexListInto("01 02 03", buf, 5), 3);
    EXPECT_EQ(std::vector<BYTE>(buf, buf + 5), (std::vector<BYTE>{1, 2, 3, 0, 0}));
    memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(ParseHexListInto("01 02 03", buf, 2), 2);
    EXPECT_EQ(std::vector<BYTE>(buf, buf + 3), (std::vector<BYTE>{1, 2, 0xEE}));
    memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(ParseHexListInto(nullptr, buf, 5), 0);
    EXPECT_EQ(std::vector<BYTE>(buf, buf + 5), (std::vector<BYTE>(5, 0)));
}

TEST(UtilParseHex, Cases)
{
    struct {
        const char* text;
        DWORD value;
    } cases[] = {{"ff", 0xff}, {"0x1A", 0x1a}, {"12:34", 0x1234}, {"", 0}, {"xyz", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseHex(c.text), c.value) << c.text;
}

TEST(UtilHexDigitValue, Cases)
{
    struct {
        int ch;
        int value;
    } cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'A', 10},         {'f', 15}, {'F', 15},
                 {'g', -1}, {'-', -1}, {0, -1},   {0x100 + '1', -1}, {-1, -1},  {static_cast<char>(0xE9), -1}};
    for (const auto& c : cases)
        EXPECT_EQ(HexDigitValue(c.ch), c.value) << c.ch;
}

TEST(UtilBuildWakeOnLanPacket, Addresses)
{
    struct {
        const char* text;
        BYTE address[6];
        // clang-format off
    } cases[] = {
        {"00:11:22:33:44:55", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"0011", {0x00, 0x11, 0, 0, 0, 0}},                         // missing digits are 0
        {"zz-AB-cd-EF-01-23-45-67", {0xab, 0xcd, 0xef, 0x01, 0x23, 0x45}},   // 12 digits only
        {"abc", {0xab, 0xc0, 0, 0, 0, 0}},
        {"", {0, 0, 0, 0, 0, 0}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WakeOnLanPacket packet;
        memset(&packet, 0x5A, sizeof packet);
        EXPECT_EQ(BuildWakeOnLanPacket(&packet, c.text), 102);
        for (BYTE b : packet.sync)
            EXPECT_EQ(b, 0xFF);
        for (const auto& copy : packet.addresses)
            EXPECT_EQ(memcmp(copy, c.address, 6), 0);
    }
}

// --- dates --------------------------------------------------------------------------

std::string MonthName(int month)
{
    char name[32];
    MonthShortName(month, name, sizeof name);
    return name;
}

TEST(UtilParseDate, Cases)
{
    std::string feb = MonthName(2);
    std::string febLower = feb;
    for (char& c : febLower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    struct {
        std::string text;
        int day, month, year, result;
        // clang-format off
    } cases[] = {
        {"29/" + feb + "/2004", 29, 2, 2004, DATE_VALID},
        {"29-" + febLower + "-2004", 29, 2, 2004, DATE_VALID},
        {"29-2-2003", 29, 2, 2003, DATE_BAD_DAY},
        {"1 13 2000", 1, 13, 2000, DATE_BAD_MONTH},
        {"1/1/79", 1, 1, 2079, DATE_VALID},
        {"1/1/80", 1, 1, 1980, DATE_VALID},
        {"1/1/99", 1, 1, 1999, DATE_VALID},
        {"31/4/2000", 31, 4, 2000, DATE_BAD_DAY},
        {"29/2/2000", 29, 2, 2000, DATE_VALID},
        {"15/xyz/2000", 15, 13, 2000, DATE_BAD_MONTH},
        {"5/6", 5, 6, -1, DATE_BAD_YEAR},
        {"", 0, 0, -1, DATE_BAD_YEAR},
        {"  7 : 8 : 2001 ", 7, 8, 2001, DATE_VALID},
        {"12\t12\t12", 12, 12, 2012, DATE_VALID},
        {"1/1/2100", 1, 1, 2100, DATE_BAD_YEAR},
        {"1/1/1900", 1, 1, 1900, DATE_BAD_YEAR},
        {"0/1/2000", 0, 1, 2000, DATE_BAD_DAY},
        {"x/1/2000", 0, 1, 2000, DATE_BAD_DAY},
        {"3/4/2005/extra", 3, 4, 2005, DATE_VALID},
        {"3/4/" + std::string(40, ' ') + "2005", 3, 4, -1, DATE_BAD_YEAR},   // cut at 31
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        int day = -99, month = -99, year = -99;
        EXPECT_EQ(ParseDate(c.text.c_str(), &day, &month, &year), c.result);
        EXPECT_EQ(day, c.day);
        EXPECT_EQ(month, c.month);
        EXPECT_EQ(year, c.year);
    }
}

TEST(UtilValidateDate, Cases)
{
    struct {
        int day, month, year, result;
        // clang-format off
    } cases[] = {
        {1, 1, 1901, DATE_VALID}, {31, 12, 2099, DATE_VALID}, {1, 1, 1900, DATE_BAD_YEAR},
        {1, 1, 2100, DATE_BAD_YEAR}, {0, 0, 2100, DATE_BAD_YEAR},   // the year is tested first
        {0, 0, 2000, DATE_BAD_MONTH}, {1, 13, 2000, DATE_BAD_MONTH}, {32, 1, 2000, DATE_BAD_DAY},
        {29, 2, 4, DATE_VALID},   // 2004
        {29, 2, 1, DATE_BAD_DAY}, {30, 2, 2000, DATE_BAD_DAY}, {-1, 1, 2000, DATE_BAD_DAY},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(ValidateDate(c.day, c.month, c.year), c.result) << c.day << "." << c.month << "." << c.year;
}

TEST(UtilNormaliseYear, Cases)
{
    const int cases[][2] = {{-1, -1},   {-50, -50}, {0, 2000},  {79, 2079},
                            {80, 1980}, {99, 1999}, {100, 100}, {2004, 2004}};
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseYear(c[0]), c[1]) << c[0];
}

TEST(UtilDaysInMonth, Cases)
{
    const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int month = 1; month <= 12; month++)
        EXPECT_EQ(DaysInMonth(month, 2003), days[month - 1]) << month;
    EXPECT_EQ(DaysInMonth(2, 2004), 29);
    EXPECT_EQ(DaysInMonth(2, 4), 29);
    EXPECT_EQ(DaysInMonth(2, 2100), 29);  // every fourth year
    EXPECT_EQ(DaysInMonth(0, 2004), 0);
    EXPECT_EQ(DaysInMonth(13, 2004), 0);
}

TEST(UtilMonthShortName, LocaleNamesAndFailures)
{
    for (int month = 1; month <= 12; month++) {
        SYSTEMTIME st = {};
        st.wYear = 1999;
        st.wMonth = static_cast<WORD>(month);
        st.wDay = 1;
        char expected[32];
        GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, "MMM", expected, sizeof expected);
        EXPECT_EQ(MonthName(month), expected) << month;
    }
    EXPECT_EQ(MonthName(0), "???");
    EXPECT_EQ(MonthName(13), "???");
    char tiny[2];
    MonthShortName(1, tiny, sizeof tiny);
    EXPECT_LE(strlen(tiny), 1u);
}

// --- folders ------------------------------------------------------------------------

std::string ShellFolder(int csidl)
{
    char path[MAX_PATH];
    if (SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
        return "";
    return path;
}

bool IsFolder(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(UtilGetProgramFolder, ProgramFileFolderIsCached)
{
    const char* folder = GetProgramFolder(GP_PROGRAM);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(std::string(folder), ProgramFolder());
    EXPECT_EQ(GetProgramFolder(GP_DEFAULT), folder);
    EXPECT_EQ(GetProgramFolder(GP_PROGRAM), folder);
}

TEST(UtilGetProgramFolder, DataFoldersAreCreatedBelowTheShellFolders)
{
    struct {
        int kind;
        int csidl;
    } cases[] = {{GP_USER_DATA, CSIDL_APPDATA}, {GP_COMMON_DATA, CSIDL_COMMON_APPDATA}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const char* folder = GetProgramFolder(c.kind);
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(std::string(folder), ShellFolder(c.csidl) + "\\Corvane\\Zorbix\\");
        EXPECT_TRUE(IsFolder(folder));
        EXPECT_EQ(GetProgramFolder(c.kind), folder);
    }
}

// The local data folder is left to this test: folders are cached for the process.
TEST(UtilGetProgramFolder, SecondProductLineUsesItsOwnDataFolder)
{
    SetProductId(25);
    const char* folder = GetProgramFolder(GP_LOCAL_DATA);
    SetProductId(0);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(std::string(folder),
              ShellFolder(CSIDL_LOCAL_APPDATA) + "\\" + GetProductString(PS_OTHER_DATA_FOLDER) + "\\");
}

TEST(UtilSetProgramFolder, PathsNumbersAndClearing)
{
    SetEnvironmentVariableA("ZORB_UTIL_TEST", "xyz");
    std::string program = ProgramFolder();
    struct {
        const char* path;
        std::string expected;  // "" for none
        // clang-format off
    } cases[] = {
        {"C:\\%ZORB_UTIL_TEST%\\dir", "C:\\xyz\\dir\\"},
        {"C:\\dir\\", "C:\\dir\\"},
        {"1", program},
        {"x", program},          // another single character: the program's folder
        {"3", GetProgramFolder(GP_USER_DATA)},
        {"12", "12\\"},          // not a folder number
        {"", ""},
        {nullptr, ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        const char* set = SetProgramFolder(2, c.path);
        EXPECT_EQ(std::string(set ? set : ""), c.expected);
        if (set) {
            EXPECT_EQ(GetProgramFolder(2), set);
        }
    }
}

TEST(UtilSetProgramFolder, PathNamingTheSameKindKeepsIt)
{
    std::string program = ProgramFolder();
    EXPECT_EQ(std::string(SetProgramFolder(GP_PROGRAM, "1")), program);
    EXPECT_EQ(std::string(GetProgramFolder(GP_PROGRAM)), program);
}

TEST(UtilSetProgramFolder, LongPathIsCutToAPath)
{
    std::string longPath = "C:\\" + std::string(400, 'p');
    const char* set = SetProgramFolder(6, longPath.c_str());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(strlen(set), static_cast<size_t>(MAX_PATH));  // 259 characters and the backslash
    SetProgramFolder(6, nullptr);
}

TEST(UtilProgramFolderChild, UnsetKindIsAProgrammingError)
{
    ChildRun run = RunChild("util_child", "unset-folder-kind");
    EXPECT_EQ(run.exitCode, 3u) << run.text;
    EXPECT_NE(run.text.find("FALSE || !\"wrong zorbdir\""), std::string::npos) << run.text;
}

TEST(UtilProgramFolderChild, KindOutOfRangeIsAProgrammingError)
{
    ChildRun run = RunChild("util_child", "folder-kind-range");
    EXPECT_EQ(run.exitCode, 3u) << run.text;
    EXPECT_NE(run.text.find("zorbdir >= 0 && zorbdir < GP_MAX"), std::string::npos) << run.text;
}

TEST(UtilResolveProgramPath, Cases)
{
    SetEnvironmentVariableA("ZORB_UTIL_TEST", "xyz");
    SetProgramFolder(6, "C:\\six");
    std::string program = ProgramFolder();
    struct {
        const char* name;
        int kind;
        std::string expected;
        // clang-format off
    } cases[] = {
        {"\\abs\\file.txt", GP_PROGRAM, "\\abs\\file.txt"},
        {"D:\\file.txt", 6, "D:\\file.txt"},
        {"D:file.txt", 6, "D:file.txt"},
        {"file.txt", GP_PROGRAM, program + "file.txt"},
        {"file.txt", GP_DEFAULT, program + "file.txt"},
        {"sub\\file.txt", 6, "C:\\six\\sub\\file.txt"},
        {"%ZORB_UTIL_TEST%\\f", 6, "C:\\six\\xyz\\f"},
        {"C:%ZORB_UTIL_TEST%", 6, "C:xyz"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TakeText(ResolveProgramPath(c.name, c.kind)), c.expected);
    }
    SetProgramFolder(6, nullptr);
}

class UtilProgramFiles : public ::testing::Test {
protected:
    void SetUp() override { SetProgramFolder(6, m_folder.PathWithoutSlash().c_str()); }
    void TearDown() override { SetProgramFolder(6, nullptr); }
    TempFolder m_folder;
};

TEST_F(UtilProgramFiles, OpensTheResolvedPathAndHandsItBack)
{
    m_folder.Write("data.txt", "hello");
    char* path = StrDupN("replaced", 0);
    FILE* f = OpenProgramFile(&path, "data.txt", "r", 6);
    ASSERT_NE(f, nullptr);
    char text[16] = {};
    fgets(text, sizeof text, f);
    fclose(f);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(TakeText(path), m_folder.File("data.txt"));

    path = nullptr;
    EXPECT_EQ(OpenProgramFile(&path, "missing.txt", "r", 6), nullptr);
    EXPECT_EQ(TakeText(path), m_folder.File("missing.txt"));
    EXPECT_EQ(OpenProgramFile(nullptr, "missing.txt", "r", 6), nullptr);
}

DWORD WINAPI CloseAfterHalfASecond(LPVOID hHandle)
{
    Sleep(500);
    CloseHandle(static_cast<HANDLE>(hHandle));
    return 0;
}

TEST_F(UtilProgramFiles, WaitsForAFileHeldWithoutSharing)
{
    m_folder.Write("held.txt", "held");
    HANDLE hHeld = CreateFileA(m_folder.File("held.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);
    ASSERT_EQ(fopen(m_folder.File("held.txt").c_str(), "r"), nullptr);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // The holder lets go well inside the 2.4 seconds of retries.
    KernelHandle hRelease(CreateThread(nullptr, 0, CloseAfterHalfASecond, hHeld, 0, nullptr));
    ASSERT_NE(hRelease.Get(), nullptr);
    FILE* f = OpenProgramFile(nullptr, "held.txt", "r", 6);
    WaitForSingleObject(hRelease, INFINITE);
    hRelease.Close();
    ASSERT_NE(f, nullptr);
    char text[16] = {};
    fgets(text, sizeof text, f);
    fclose(f);
    EXPECT_STREQ(text, "held");
}

TEST_F(UtilProgramFiles, CreateDirectoryPath)
{
    std::string deep = m_folder.File("a\\b\\c");
    EXPECT_TRUE(CreateDirectoryPath(deep.c_str()));
    EXPECT_TRUE(IsFolder(deep));
    EXPECT_TRUE(CreateDirectoryPath(deep.c_str()));  // already there
    EXPECT_TRUE(CreateDirectoryPath((m_folder.File("d\\e") + "\\").c_str()));
    EXPECT_TRUE(IsFolder(m_folder.File("d\\e")));
    m_folder.Write("file", "x");
    EXPECT_FALSE(CreateDirectoryPath(m_folder.File("file").c_str()));  // a file, not a folder
    EXPECT_FALSE(CreateDirectoryPath(m_folder.File("file\\below").c_str()));
    EXPECT_TRUE(CreateDirectoryPath("zorb_util_no_such_name"));  // taken as done
    EXPECT_FALSE(IsFolder("zorb_util_no_such_name"));
    EXPECT_FALSE(CreateDirectoryPath(""));
}

TEST_F(UtilProgramFiles, CanOpenFile)
{
    m_folder.Write("f.txt", "x");
    std::string path = m_folder.File("f.txt");
    EXPECT_TRUE(CanOpenFile(path.c_str(), true));
    EXPECT_TRUE(CanOpenFile(path.c_str(), false));
    EXPECT_TRUE(CanOpenFile(("\"" + path + "\"").c_str(), true));
    EXPECT_FALSE(CanOpenFile(m_folder.File("none.txt").c_str(), false));

    KernelHandle hReader(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(hReader.Get(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(CanOpenFile(path.c_str(), true));
    EXPECT_TRUE(CanOpenFile(path.c_str(), false));
}

// --- settings files -----------------------------------------------------------------

class UtilIniFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string longLine = "Long=" + std::string(57, 'p');  // 62 characters
        m_folder.Write("test.ini", "Orphan=before any section\n"
                                   "; comment\n"
                                   "[General]\n"
                                   "Name=Gateway\n"
                                   "  \tIndented=yes\n"
                                   "Path=C:\\a=b\n"
                                   ";Name=commented\n"
                                   "\n"
                                   "[other]\n"
                                   "Name=Other\n"
                                   "[Second Section]\n"
                                   "Empty=\r\n"
                                   "Crlf=value\r\n"
                                   "[third]\n" +
                                       longLine + "Name=Evil\n" +
                                       "[ General ]\n"
                                       "Name=spaced\n");
        m_path = m_folder.File("test.ini");
    }

    int Read(const char* section, const char* key, int cchBuf = 256)
    {
        memset(m_buf, 'Z', sizeof m_buf);
        return ReadIniValue(m_path.c_str(), section, key, m_buf, cchBuf);
    }

    TempFolder m_folder;
    std::string m_path;
    char m_buf[256];
};

TEST_F(UtilIniFile, Lookups)
{
    struct {
        const char* section;
        const char* key;
        int result;
        const char* value;
        // clang-format off
    } cases[] = {
        {"General", "Name", 7, "Gateway"},
        {"GENERAL", "name", 7, "Gateway"},        // names ignore case
        {"General", "*Name", 7, "Gateway"},       // a leading "*" is ignored
        {"other", "Name", 5, "Other"},
        {"General", "Path", 6, "C:\\a=b"},        // the value keeps its "="
        {"General", "Indented", 3, "yes"},
        {"Second Section", "Empty", 0, ""},
        {"second section", "Crlf", 5, "value"},
        {"General", "Missing", -1, ""},
        {"Missing", "Name", -1, ""},
        {"", "Orphan", -1, ""},                   // keys before any section belong to none
        {"third", "Name", -1, ""},                // the tail of a long line is no line
        {" General ", "Name", 6, "spaced"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(Read(c.section, c.key, 64), c.result);
        EXPECT_STREQ(m_buf, c.value);
    }
}

TEST_F(UtilIniFile, LinesAreCutToTheBuffer)
{
    // A buffer of 11 reads lines of 9 characters: "[General]", then "Name=Gate".
    EXPECT_EQ(Read("General", "Name", 11), 4);
    EXPECT_STREQ(m_buf, "Gate");
    EXPECT_EQ(m_buf[10], 'Z');
    // With 10, "[General" has lost its bracket and the section is never found.
    EXPECT_EQ(Read("General", "Name", 10), -1);
    EXPECT_EQ(Read("General", "Name", 2), -1);
    EXPECT_STREQ(m_buf, "");
}

TEST_F(UtilIniFile, MissingFile)
{
    EXPECT_EQ(ReadIniValue(m_folder.File("none.ini").c_str(), "General", "Name", m_buf, sizeof m_buf), -1);
    EXPECT_STREQ(m_buf, "");
}

// --- command lines ------------------------------------------------------------------

struct Argument {
    int result;
    std::string text;
    bool operator==(const Argument& other) const { return result == other.result && text == other.text; }
};

void PrintTo(const Argument& a, std::ostream* os)
{
    *os << "(" << a.result << ", \"" << a.text << "\")";
}

std::vector<Argument> Arguments(const char* commandLine, int cchBuf = 64)
{
    CommandLine cl(commandLine);
    std::vector<Argument> arguments;
    char buf[64];
    for (int i = 0; i < 20; i++) {
        int result = cl.NextArgument(buf, cchBuf);
        if (result == 0)
            break;
        arguments.push_back({result, buf});
    }
    return arguments;
}

TEST(UtilCommandLine, Arguments)
{
    SetEnvironmentVariableA("ZORB_UTIL_TEST", "xyz");
    struct {
        const char* commandLine;
        std::vector<Argument> arguments;
    } cases[] = {
        {"/a -b value \"quoted arg\" /c\"x y\" plain",
         {{'a', ""}, {'b', ""}, {-1, "value"}, {-1, "quoted arg"}, {'c', "x y"}, {-1, "plain"}}},
        {"/fname.txt", {{'f', "name.txt"}}},
        {"", {}},
        {" \t ", {}},
        {"- / x", {{-1, "-"}, {-1, "/"}, {-1, "x"}}},
        {"\"unclosed arg", {{-1, "unclosed arg"}}},
        {"\"\" after", {{-1, ""}, {-1, "after"}}},
        {"/%ZORB_UTIL_TEST% %ZORB_UTIL_TEST%", {{'x', "yz"}, {-1, "xyz"}}},  // "/%": expanded
        {"/%-x %ZORB_UTIL_TEST%", {{'%', "-x"}, {-1, "%ZORB_UTIL_TEST%"}}},  // "/%-": kept
        {"%ZORB_UTIL_TEST%", {{-1, "%ZORB_UTIL_TEST%"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        EXPECT_EQ(Arguments(c.commandLine), c.arguments);
    }
}

TEST(UtilCommandLine, LongArgumentsAreCutAndSkippedWhole)
{
    EXPECT_EQ(Arguments("abcdef next /xlonger", 4), (std::vector<Argument>{{-1, "abc"}, {-1, "nex"}, {'x', "lon"}}));
}

TEST(UtilCommandLine, HasOptionAndRewind)
{
    CommandLine cl("/a /B=1 file /c");
    char buf[32];
    EXPECT_TRUE(cl.HasOption('b', buf, sizeof buf));
    EXPECT_STREQ(buf, "=1");
    EXPECT_FALSE(cl.HasOption('a', buf, sizeof buf));  // reads on from where it stood
    EXPECT_FALSE(cl.HasOption('x', buf, sizeof buf));
    cl.Rewind();
    EXPECT_TRUE(cl.HasOption('A', buf, sizeof buf));
    EXPECT_STREQ(buf, "");
    EXPECT_TRUE(cl.HasOption('c', nullptr, 0));
}

// --- conversions --------------------------------------------------------------------

TEST(UtilConversions, AnsiRoundTrip)
{
    ASSERT_EQ(GetACP(), 1252u) << "the cases are written for code page 1252";
    const char* ansi = "caf\xe9 \x80 \xff!";
    const wchar_t* wide = L"caf\u00e9 \u20ac \u00ff!";
    wchar_t wbuf[32];
    EXPECT_EQ(AnsiToWide(ansi, -1, wbuf, sizeof wbuf), 9);
    EXPECT_STREQ(wbuf, wide);
    char abuf[32];
    EXPECT_EQ(WideToAnsi(wbuf, -1, abuf, sizeof abuf), 9);
    EXPECT_STREQ(abuf, ansi);

    EXPECT_EQ(TakeText(WideToAnsiNew(wide)), ansi);
    wchar_t* w = AnsiToWideNew(ansi);
    EXPECT_STREQ(w, wide);
    delete[] w;
    w = AnsiToWideMalloc(ansi);
    EXPECT_STREQ(w, wide);
    free(w);
    TempAnsiText temp(wide);
    EXPECT_STREQ(temp, ansi);
}

TEST(UtilConversions, TerminatedResultsAreCut)
{
    wchar_t wbuf[4];
    EXPECT_EQ(AnsiToWide("abcdef", -1, wbuf, sizeof wbuf), 3);
    EXPECT_STREQ(wbuf, L"abc");
    EXPECT_EQ(AnsiToWide("abcdef", -1, wbuf, 3), 0);  // one character's room: the NUL
    EXPECT_STREQ(wbuf, L"");
    char abuf[5];
    EXPECT_EQ(WideToAnsi(L"abcdefgh", -1, abuf, sizeof abuf), 4);
    EXPECT_STREQ(abuf, "abcd");
    EXPECT_EQ(WideToAnsi(nullptr, -1, abuf, sizeof abuf), 0);
    EXPECT_STREQ(abuf, "");
}

TEST(UtilConversions, CountedConversionsAreNotTerminated)
{
    wchar_t wbuf[8];
    wmemset(wbuf, L'#', 8);
    EXPECT_EQ(AnsiToWide("abcdef", 3, wbuf, sizeof wbuf), 3);
    EXPECT_EQ(std::wstring(wbuf, 4), L"abc#");
    char abuf[8];
    memset(abuf, '#', sizeof abuf);
    EXPECT_EQ(WideToAnsi(L"abcdef", 2, abuf, sizeof abuf), 2);
    EXPECT_EQ(std::string(abuf, 3), "ab#");
}

TEST(UtilConversions, UnmappableCharactersBecomeQuestionMarks)
{
    char abuf[16];
    EXPECT_EQ(WideToAnsi(L"a\u4e2d\u0416b", -1, abuf, sizeof abuf), 4);
    EXPECT_STREQ(abuf, "a??b");
}

TEST(UtilConversions, CopiesAndNulls)
{
    char buf[3];
    EXPECT_EQ(CopyTextN("hello", buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "he");
    EXPECT_EQ(CopyTextN(nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(TakeText(TextDup("text")), "text");
    wchar_t* w = TextDupWide(L"wide");
    EXPECT_STREQ(w, L"wide");
    delete[] w;
    char* m = TextDupMalloc("malloc");
    EXPECT_STREQ(m, "malloc");
    free(m);
    const char* same = "same";
    EXPECT_EQ(IdentityText(same), same);
    EXPECT_EQ(TextDupMalloc(nullptr), nullptr);
    EXPECT_EQ(TextDup(nullptr), nullptr);
    EXPECT_EQ(TextDupWide(nullptr), nullptr);
    EXPECT_EQ(WideToAnsiNew(nullptr), nullptr);
    EXPECT_EQ(AnsiToWideNew(nullptr), nullptr);
    EXPECT_EQ(AnsiToWideMalloc(nullptr), nullptr);
}

TEST(UtilConversions, MultiStrings)
{
    const char list[] = "a\0caf\xe9\0\0";
    EXPECT_EQ(MultiStringLength(list), 6);
    EXPECT_EQ(MultiStringLength("\0"), 0);
    EXPECT_EQ(MultiStringLength("x\0"), 1);
    EXPECT_EQ(MultiStringLengthW(L"a\0caf\u00e9\0\0"), 6);
    EXPECT_EQ(MultiStringLengthW(L"\0"), 0);

    wchar_t* wide = MultiStringToWide(list);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::wstring(wide, 8), std::wstring(L"a\0caf\u00e9\0\0", 8));
    char* back = MultiStringToAnsi(wide);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back, 8), std::string(list, 8));
    delete[] back;
    delete[] wide;

    wide = MultiStringToWide("\0");
    EXPECT_EQ(std::wstring(wide, 2), std::wstring(L"\0\0", 2));
    delete[] wide;
    EXPECT_EQ(MultiStringToWide(nullptr), nullptr);
}

// --- versions, libraries ------------------------------------------------------------

OSVERSIONINFOA Version(DWORD platform, DWORD major, DWORD minor, const char* csd)
{
    OSVERSIONINFOA v = {};
    v.dwOSVersionInfoSize = sizeof v;
    v.dwPlatformId = platform;
    v.dwMajorVersion = major;
    v.dwMinorVersion = minor;
    strcpy(v.szCSDVersion, csd);
    return v;
}

TEST(UtilVersionIsAtLeast, Cases)
{
    OSVERSIONINFOA nt50sp4 = Version(VER_PLATFORM_WIN32_NT, 5, 0, "Service Pack 4");
    OSVERSIONINFOA nt61 = Version(VER_PLATFORM_WIN32_NT, 6, 1, "");
    OSVERSIONINFOA nt61sp2 = Version(VER_PLATFORM_WIN32_NT, 6, 1, "service pack 2");
    OSVERSIONINFOA nt51beta = Version(VER_PLATFORM_WIN32_NT, 5, 1, "Beta 3");
    OSVERSIONINFOA win98 = Version(VER_PLATFORM_WIN32_WINDOWS, 4, 10, "");
    struct {
        const OSVERSIONINFOA* version;
        DWORD major, minor;
        int sp;
        bool result;
        // clang-format off
    } cases[] = {
        {&nt50sp4, 5, 0, 0, true},  {&nt50sp4, 5, 0, 4, true},  {&nt50sp4, 5, 0, 5, false},
        {&nt50sp4, 4, 0, 6, true},  {&nt50sp4, 4, 90, 0, true}, {&nt50sp4, 5, 1, 0, false},
        {&nt50sp4, 6, 0, 0, false}, {&nt50sp4, 3, 50, 0, true},
        {&nt61, 6, 1, 0, true},     {&nt61, 6, 1, 1, false},    {&nt61, 6, 0, 3, true},
        {&nt61sp2, 6, 1, 2, true},  {&nt61sp2, 6, 1, 3, false},
        {&nt51beta, 5, 1, 1, false}, {&nt51beta, 5, 1, 0, true},
        {&win98, 4, 0, 0, false},   {&win98, 3, 0, 0, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.version->dwMajorVersion) + "." + std::to_string(c.version->dwMinorVersion) +
                     " '" + c.version->szCSDVersion + "' asked " + std::to_string(c.major) + "." +
                     std::to_string(c.minor) + " sp" + std::to_string(c.sp));
        EXPECT_EQ(VersionIsAtLeast(c.version, c.major, c.minor, c.sp), c.result);
    }
}

TEST(UtilIsNTVersionAtLeast, RunningSystem)
{
    OSVERSIONINFOA v = {};
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionExA(&v));
    ASSERT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_TRUE(IsNTVersionAtLeast(v.dwMajorVersion, v.dwMinorVersion, 0));
    EXPECT_FALSE(IsNTVersionAtLeast(v.dwMajorVersion + 1, 0, 0));
    EXPECT_FALSE(IsNTVersionAtLeast(v.dwMajorVersion, v.dwMinorVersion + 1, 0));
    EXPECT_TRUE(IsNTVersionAtLeast(6, 0, 0));  // the programs need Windows 7
    EXPECT_TRUE(IsNT350OrLater());
    EXPECT_FALSE(IsNT3());
}

TEST(UtilLibraries, WinsockAndDllVersions)
{
    EXPECT_EQ(GetWinsockVersion(), 2);
    DWORD major = 0, minor = 0;
    ASSERT_TRUE(GetDllVersion("shell32.dll", &major, &minor));
    EXPECT_GE(major, 4u);
    EXPECT_EQ(GetShellVersion(), minor * 65536 + major);
    EXPECT_FALSE(GetDllVersion("kernel32.dll", &major, &minor));  // no DllGetVersion
    EXPECT_FALSE(GetDllVersion("zorb_no_such_library.dll", &major, &minor));
    EXPECT_NE(GetTrackMouseEvent(), nullptr);
    EXPECT_FALSE(IsSpecialEditionModule());
}

TEST(UtilLibraries, DialogFontIsMadeOnce)
{
    HFONT hFont = GetDialogFont();
    ASSERT_NE(hFont, nullptr);
    EXPECT_EQ(GetDialogFont(), hFont);
    typedef int(WINAPI * GetObjectProc)(HANDLE, int, LPVOID);
    GetObjectProc pfnGetObject = reinterpret_cast<GetObjectProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(LoadLibraryA("gdi32.dll"), "GetObjectA")));
    ASSERT_NE(pfnGetObject, nullptr);
    LOGFONTA font = {};
    ASSERT_EQ(pfnGetObject(hFont, sizeof font, &font), static_cast<int>(sizeof font));
    EXPECT_EQ(font.lfHeight, -12);
    EXPECT_EQ(font.lfWeight, FW_NORMAL);
    EXPECT_STREQ(font.lfFaceName, "MS Shell Dlg");  // the test has no string 6203
}

// --- product identity ---------------------------------------------------------------

TEST(UtilProductIdentity, DisplayNameFollowsIdAndOverride)
{
    SetProductId(10);
    EXPECT_EQ(GetProductId(), 10);
    EXPECT_STREQ(GetProductDisplayName(), GetProductString(1));
    SetProductId(20);
    EXPECT_STREQ(GetProductDisplayName(), GetProductString(6));
    SetProductDisplayName("Override");
    EXPECT_STREQ(GetProductDisplayName(), "Override");
    SetProductDisplayName(std::string(100, 'n').c_str());
    EXPECT_EQ(std::string(GetProductDisplayName()), std::string(63, 'n'));
    SetProductDisplayName("");
    EXPECT_STREQ(GetProductDisplayName(), GetProductString(6));
    SetProductDisplayName(nullptr);
    SetProductId(0);
}

TEST(UtilProductIdentity, FixProductExtension)
{
    struct {
        int productId;
        const char* name;
        bool fixed;
        const char* after;
        // clang-format off
    } cases[] = {
        {10, "doc.crx", true, "doc.zbx"},
        {10, "C:\\dir\\doc.CRS", true, "C:\\dir\\doc.zbs"},
        {10, "doc.zbx", false, "doc.zbx"},
        {10, "dir.crx\\file", false, "dir.crx\\file"},
        {10, "noextension", false, "noextension"},
        {25, "doc.zbx", true, "doc.crx"},
        {25, "doc.crx", false, "doc.crx"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetProductId(c.productId);
        char name[64];
        strcpy(name, c.name);
        EXPECT_EQ(FixProductExtension(name), c.fixed);
        EXPECT_STREQ(name, c.after);
    }
    SetProductId(0);
}

// --- right-to-left layout -----------------------------------------------------------

TEST(UtilIsRtlSystem, LanguagesAndVersions)
{
    OSVERSIONINFOA nt40 = Version(VER_PLATFORM_WIN32_NT, 4, 0, "");
    OSVERSIONINFOA nt50 = Version(VER_PLATFORM_WIN32_NT, 5, 0, "");
    OSVERSIONINFOA nt61 = Version(VER_PLATFORM_WIN32_NT, 6, 1, "");
    OSVERSIONINFOA win95 = Version(VER_PLATFORM_WIN32_WINDOWS, 4, 0, "");
    OSVERSIONINFOA win98 = Version(VER_PLATFORM_WIN32_WINDOWS, 4, 10, "");
    LANGID arabic = MAKELANGID(LANG_ARABIC, SUBLANG_ARABIC_EGYPT);
    LANGID hebrew = MAKELANGID(LANG_HEBREW, SUBLANG_DEFAULT);
    LANGID english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    struct {
        LANGID lang;
        const OSVERSIONINFOA* version;
        bool rtl;
    } cases[] = {
        {arabic, &nt50, true},  {hebrew, &nt61, true},   {arabic, &nt40, false},   {english, &nt61, false},
        {hebrew, &win98, true}, {hebrew, &win95, false}, {english, &win98, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lang) + " " + std::to_string(c.version->dwMajorVersion) + "." +
                     std::to_string(c.version->dwMinorVersion));
        EXPECT_EQ(IsRtlSystem(c.lang, c.version), c.rtl);
    }
}

// ForceRTL read from keys of the test's own, in both roots.
class UtilForceRtl : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = "Software\\ZorbUtilTest\\" + std::to_string(GetCurrentProcessId());
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, m_path.c_str());
        RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
    }
    void TearDown() override
    {
        for (HKEY hRoot : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            RegDeleteTreeA(hRoot, m_path.c_str());
            RegDeleteKeyA(hRoot, "Software\\ZorbUtilTest");  // when no other test still uses it
        }
        SetRtlLayout(-1);
    }
    void Set(HKEY hRoot, DWORD type, const void* data, DWORD cb)
    {
        HKEY hKey;
        ASSERT_EQ(RegCreateKeyExA(hRoot, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(hKey, "ForceRTL", 0, type, static_cast<const BYTE*>(data), cb);
        RegCloseKey(hKey);
    }
    void SetText(HKEY hRoot, const char* text) { Set(hRoot, REG_SZ, text, static_cast<DWORD>(strlen(text) + 1)); }
    int Read() { return ReadForceRtlSetting(m_path.c_str(), m_path.c_str()); }

    std::string m_path;
};

TEST_F(UtilForceRtl, MachineFirstThenUser)
{
    EXPECT_EQ(Read(), -1);
    SetText(HKEY_CURRENT_USER, "1");
    EXPECT_EQ(Read(), 1);
    SetText(HKEY_LOCAL_MACHINE, "0");
    EXPECT_EQ(Read(), 0);
    SetText(HKEY_LOCAL_MACHINE, "2");  // not 0 or 1: the user's value counts
    EXPECT_EQ(Read(), 1);
    EXPECT_EQ(ReadForceRtlSetting(nullptr, nullptr), -1);
}

TEST_F(UtilForceRtl, OnlyZeroOrOneCount)
{
    DWORD one = 1, seven = 7;
    struct {
        DWORD type;
        const void* data;
        DWORD cb;
        int result;
    } cases[] = {
        {REG_SZ, "1", 2, 1},     {REG_SZ, "0", 2, 0},        {REG_SZ, "abc", 4, -1},
        {REG_SZ, "", 1, -1},     {REG_SZ, "1x", 3, -1},      {REG_SZ, "-1", 3, -1},
        {REG_DWORD, &one, 4, 1}, {REG_DWORD, &seven, 4, -1}, {REG_BINARY, "\x01", 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.result));
        Set(HKEY_CURRENT_USER, c.type, c.data, c.cb);
        EXPECT_EQ(Read(), c.result);
    }
}

TEST(UtilRtlLayout, SetValueWins)
{
    SetRtlLayout(1);
    EXPECT_TRUE(IsRtlLayout());
    SetRtlLayout(0);
    EXPECT_FALSE(IsRtlLayout());
    SetRtlLayout(-1);
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    int setting = GetForceRtlSetting();
    bool expected = setting >= 0 ? setting == 1 : IsRtlSystem(GetSystemDefaultLangID(), &version);
    EXPECT_EQ(IsRtlLayout(), expected);
}

// --- the beep -----------------------------------------------------------------------

TEST(UtilChooseBeepAction, Cases)
{
    typedef BeepAction B;
    struct {
        bool on;
        const char* sound;
        UINT type;
        B::Kind kind;
        UINT beep;
        DWORD frequency, duration;
        // clang-format off
    } cases[] = {
        {false, "440,200", MB_ICONHAND, B::MESSAGE_BEEP, MB_ICONHAND, 0, 0},
        {true, "", MB_ICONQUESTION, B::MESSAGE_BEEP, MB_ICONQUESTION, 0, 0},
        {true, nullptr, MB_OK, B::MESSAGE_BEEP, MB_OK, 0, 0},
        {true, "440,2000", MB_OK, B::TONE, 0, 440, 500},       // at most 500 ms
        {true, "440,250", MB_OK, B::TONE, 0, 440, 250},
        {true, "440", MB_OK, B::TONE, 0, 440, 100},            // no duration: 100
        {true, "440,0", MB_OK, B::TONE, 0, 440, 100},
        {true, "440 ms:30", MB_OK, B::TONE, 0, 440, 30},       // the next number counts
        {true, "37,1", MB_OK, B::TONE, 0, 37, 1},
        {true, "32767,10", MB_OK, B::TONE, 0, 32767, 10},
        {true, "chime.wav", MB_OK, B::SOUND_FILE, MB_OK, 0, 0},
        {true, "0", MB_OK, B::MESSAGE_BEEP, 0xFFFFFFFF, 0, 0},
        {true, "1", MB_ICONHAND, B::MESSAGE_BEEP, MB_OK, 0, 0},
        {true, "2,10", MB_OK, B::MESSAGE_BEEP, MB_ICONHAND, 0, 0},
        {true, "3", MB_OK, B::MESSAGE_BEEP, MB_ICONQUESTION, 0, 0},
        {true, "4", MB_OK, B::MESSAGE_BEEP, MB_ICONEXCLAMATION, 0, 0},
        {true, "5", MB_OK, B::MESSAGE_BEEP, MB_ICONASTERISK, 0, 0},
        {true, "36,10", MB_OK, B::MESSAGE_BEEP, (35 * 16) & 0x7F, 0, 0},
        {true, "32768,10", MB_OK, B::MESSAGE_BEEP, (32767 * 16) & 0x7F, 0, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sound ? c.sound : "(null)");
        B action = ChooseBeepAction(c.on, c.sound, c.type);
        EXPECT_EQ(action.kind, c.kind);
        if (c.kind == B::MESSAGE_BEEP) {
            EXPECT_EQ(action.uMessageBeep, c.beep);
        }
        if (c.kind == B::TONE) {
            EXPECT_EQ(action.dwFrequency, c.frequency);
            EXPECT_EQ(action.dwDuration, c.duration);
        }
    }
}

// --- printer, registry, events, handles, records -------------------------------------

TEST(UtilPrinterText, FromDeviceEntries)
{
    struct {
        const char* device;
        const char* text;
        // clang-format off
    } cases[] = {
        {"HP LaserJet,winspool,Ne00:", "HP LaserJet (Ne00:)"},
        {",,LPT1:", " (LPT1:)"},
        {"Name,driver", "Name ()"},
        {"OnlyName", "OnlyName ()"},
        {"", " ()"},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(TakeText(PrinterTextFromDevice(c.device)), c.text) << c.device;
    char device[256];
    GetProfileStringA("Windows", "Device", ",,LPT1:", device, sizeof device);
    EXPECT_EQ(TakeText(GetDefaultPrinterText()), TakeText(PrinterTextFromDevice(device)));
}

class UtilRegistryValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = "Software\\ZorbUtilTest\\Values" + std::to_string(GetCurrentProcessId());
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_hKey,
                                  nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        RegCloseKey(m_hKey);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\ZorbUtilTest");
    }
    std::string m_path;
    HKEY m_hKey = nullptr;
};

TEST_F(UtilRegistryValues, StringValuesComeBackTerminated)
{
    struct {
        const char* name;
        DWORD type;
        std::string stored;
        DWORD room;
        LONG result;
        DWORD cb;
        std::string read;
        // clang-format off
    } cases[] = {
        {"sz_bare", REG_SZ, std::string("abc", 3), 16, ERROR_SUCCESS, 4, std::string("abc\0", 4)},
        {"sz_bare_full", REG_SZ, std::string("abc", 3), 3, ERROR_MORE_DATA, 4, ""},
        {"sz_ended", REG_SZ, std::string("abc\0", 4), 4, ERROR_SUCCESS, 4, std::string("abc\0", 4)},
        {"expand_bare", REG_EXPAND_SZ, std::string("%x%", 3), 16, ERROR_SUCCESS, 4, std::string("%x%\0", 4)},
        {"multi_bare", REG_MULTI_SZ, std::string("a\0b", 3), 16, ERROR_SUCCESS, 5, std::string("a\0b\0\0", 5)},
        {"multi_one", REG_MULTI_SZ, std::string("a\0b\0", 4), 16, ERROR_SUCCESS, 5, std::string("a\0b\0\0", 5)},
        {"multi_full", REG_MULTI_SZ, std::string("a\0b\0", 4), 4, ERROR_MORE_DATA, 5, ""},
        {"multi_ended", REG_MULTI_SZ, std::string("a\0b\0\0", 5), 5, ERROR_SUCCESS, 5, std::string("a\0b\0\0", 5)},
        {"binary", REG_BINARY, std::string("ab\x01", 3), 16, ERROR_SUCCESS, 3, std::string("ab\x01", 3)},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RegSetValueExA(m_hKey, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.stored.data()),
                                 static_cast<DWORD>(c.stored.size())),
                  ERROR_SUCCESS);
        BYTE data[16];
        memset(data, 0x5A, sizeof data);
        DWORD type = 0, cb = c.room;
        EXPECT_EQ(RegQueryValueTerminated(m_hKey, c.name, nullptr, &type, data, &cb), c.result);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(cb, c.cb);
        if (c.result == ERROR_SUCCESS) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(data), cb), c.read);
        }
        // The size query tells the same size.
        DWORD cbNeeded = 0;
        EXPECT_EQ(RegQueryValueTerminated(m_hKey, c.name, nullptr, nullptr, nullptr, &cbNeeded), ERROR_SUCCESS);
        EXPECT_EQ(cbNeeded, c.cb);
    }
    DWORD cb = 16;
    BYTE data[16];
    EXPECT_EQ(RegQueryValueTerminated(m_hKey, "missing", nullptr, nullptr, data, &cb), ERROR_FILE_NOT_FOUND);
}

TEST(UtilCreateEventNamed, NamedEventsAreCreateEvent)
{
    KernelHandle h1(CreateEventNamed(nullptr, TRUE, FALSE, "zorb_util_test_named", __FILE__, __LINE__));
    ASSERT_NE(h1.Get(), nullptr);
    KernelHandle h2(CreateEventNamed(nullptr, TRUE, FALSE, "zorb_util_test_named", __FILE__, __LINE__));
    ASSERT_NE(h2.Get(), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    SetEvent(h1);
    EXPECT_EQ(WaitForSingleObject(h2, 0), WAIT_OBJECT_0);
}

TEST(UtilCreateEventNamed, UnnamedEventsNeverJoinAnExistingOne)
{
    // Another process of the same program would make the same names: take the first 32.
    std::vector<KernelHandle> taken;
    for (unsigned counter = 1; counter <= 32; counter++) {
        char name[64];
        snprintf(name, sizeof name, "h7fake.cpp_L77_%x", counter);
        taken.emplace_back(CreateEventA(nullptr, TRUE, FALSE, name));
    }
    KernelHandle hMine(CreateEventNamed(nullptr, TRUE, FALSE, nullptr, "C:\\src\\h7fake.cpp", 77));
    ASSERT_NE(hMine.Get(), nullptr);
    KernelHandle hOther(CREATE_EVENT(nullptr, TRUE, FALSE));
    ASSERT_NE(hOther.Get(), nullptr);
    SetEvent(hMine);
    for (const KernelHandle& h : taken)
        EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(hOther, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(hMine, 0), WAIT_OBJECT_0);
}

TEST(UtilCloseHandleChecked, ReportsFailure)
{
    HANDLE h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_TRUE(CloseHandleChecked(h));
    EXPECT_FALSE(CloseHandleChecked(h));
}

TEST(UtilKeepRecord, KeepsOneCopy)
{
    struct Record {
        int a;
        char name[8];
    } record = {1, "first"};
    BYTE* kept = KeepRecord(&record, sizeof record, false);
    ASSERT_NE(kept, nullptr);
    record.a = 2;
    Record* copy = reinterpret_cast<Record*>(KeepRecord(nullptr, 0, false));
    EXPECT_EQ(copy->a, 1);
    EXPECT_STREQ(copy->name, "first");
    KeepRecord(&record, sizeof record, false);
    EXPECT_EQ(reinterpret_cast<Record*>(KeepRecord(nullptr, 0, false))->a, 2);
    EXPECT_EQ(KeepRecord(nullptr, 0, true), nullptr);
    EXPECT_EQ(KeepRecord(nullptr, 0, false), nullptr);

    BYTE* dup = MemDup(&record, sizeof record);
    EXPECT_EQ(memcmp(dup, &record, sizeof record), 0);
    delete[] dup;
}

}  // namespace
