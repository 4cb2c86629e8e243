// The DBCS helpers against a double-byte lead-byte table (code page 932, whose trail bytes
// include the backslash value) and in a single-byte code page (1252).
#include <gtest/gtest.h>

#include <windows.h>
#include <mbctype.h>

#include <string>
#include <vector>

#include "dbcs.h"

namespace {

// 0x95 0x5C is one character in code page 932; its trail byte has the value of "\".
#define KANJI_5C "\x95\x5C"

// How a case's code page is set up. The middle one keeps the run time's own multibyte
// routines single-byte, so that only the helpers' own trail-byte handling skips trail bytes.
struct CodePageSetup {
    const char* name;
    unsigned codePage;
    int runTimeCodePage;  // 0: the same as codePage
    bool doubleByte;
};

const CodePageSetup kSetups[] = {
    {"cp932", 932, 0, true},
    {"cp932_runtime1252", 932, 1252, true},
    {"cp1252", 1252, 0, false},
};

class DbcsCodePage : public ::testing::TestWithParam<CodePageSetup> {
protected:
    void SetUp() override
    {
        DbcsSetCodePage(GetParam().codePage);
        if (GetParam().runTimeCodePage)
            _setmbcp(GetParam().runTimeCodePage);
    }
    void TearDown() override { DbcsSetCodePage(CP_ACP); }
    bool DoubleByte() const { return GetParam().doubleByte; }
};

int Offset(const char* text, const char* hit)
{
    return hit ? static_cast<int>(hit - text) : -1;
}

int Sign(int value)
{
    return (value > 0) - (value < 0);
}

TEST(DbcsLeadBytes, TableComesFromTheCodePage)
{
    DbcsSetCodePage(932);
    EXPECT_EQ(DbcsGetCodePage(), 932u);
    EXPECT_EQ(DbcsLeadByteCount(), 60);  // 0x81-0x9F and 0xE0-0xFC
    EXPECT_TRUE(DbcsIsLeadByte(0x81));
    EXPECT_TRUE(DbcsIsLeadByte(0x9F));
    EXPECT_TRUE(DbcsIsLeadByte(0xE0));
    EXPECT_TRUE(DbcsIsLeadByte(-0x6B));  // only the low 8 bits count: 0x95
    EXPECT_FALSE(DbcsIsLeadByte('\\'));
    EXPECT_FALSE(DbcsIsLeadByte(0xA1));  // half-width katakana is single-byte

    DbcsSetCodePage(1252);
    EXPECT_EQ(DbcsLeadByteCount(), 0);
    EXPECT_FALSE(DbcsIsLeadByte(0x89));
    EXPECT_FALSE(DbcsIsLeadByte(0x81));
    DbcsSetCodePage(CP_ACP);
}

TEST(DbcsLeadBytes, LeadRunStopsAtTheStart)
{
    DbcsSetCodePage(932);
    const char text[] = "a\x81\x81\x81\\";
    EXPECT_EQ(DbcsLeadRunBefore(text, text + 4), 3);
    EXPECT_EQ(DbcsLeadRunBefore(text + 2, text + 4), 2);
    EXPECT_EQ(DbcsLeadRunBefore(text, text + 1), 0);
    EXPECT_EQ(DbcsLeadRunBefore(text, text), 0);
    DbcsSetCodePage(CP_ACP);
}

struct SearchCase {
    const char* text;
    char c;
    int chrDbcs, rchrDbcs;      // offsets in code page 932, -1 for none
    int chrSingle, rchrSingle;  // offsets in code page 1252
};

// clang-format off
const SearchCase kSearches[] = {
    {KANJI_5C "\\a", '\\', 2, 2, 1, 2},
    {"a\\" KANJI_5C, '\\', 1, 1, 1, 3},
    {"\\" KANJI_5C, '\\', 0, 0, 0, 2},
    {KANJI_5C, '\\', -1, -1, 1, 1},
    {KANJI_5C KANJI_5C, '\\', -1, -1, 1, 3},
    // 0x81 0x81 is a character, so the backslash after it is real.
    {"\x81\x81\\", '\\', 2, 2, 2, 2},
    // 0x81 0x81, then 0x81 0x5C: the backslash after them is the first real one.
    {"\x81\x81\x81\\\\", '\\', 4, 4, 3, 4},
    {"C:\\dir" KANJI_5C "\\file", '\\', 2, 8, 2, 8},
    {"C:\\" KANJI_5C "file", '\\', 2, 2, 2, 4},
    {"abc", 'x', -1, -1, -1, -1},
    {"", '\\', -1, -1, -1, -1},
};
// clang-format on

TEST_P(DbcsCodePage, CharacterSearchesSkipTrailBytes)
{
    for (const SearchCase& c : kSearches) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Offset(c.text, DbcsStrChr(c.text, c.c)), DoubleByte() ? c.chrDbcs : c.chrSingle);
        EXPECT_EQ(Offset(c.text, DbcsStrRChr(c.text, c.c)), DoubleByte() ? c.rchrDbcs : c.rchrSingle);
    }
}

TEST_P(DbcsCodePage, NothingIsReadAfterALeadByteCutOffByTheEnd)
{
    // What follows the terminator must never be found.
    const char text[] = "ab\x95\0\\x";
    EXPECT_EQ(Offset(text, DbcsStrChr(text, 0)), 3);
    EXPECT_EQ(Offset(text, DbcsStrRChr(text, 0)), 3);
    EXPECT_EQ(DbcsStrChr(text, '\\'), nullptr);
    EXPECT_EQ(DbcsStrRChr(text, '\\'), nullptr);
    EXPECT_EQ(DbcsStrPbrk(text, "\\"), nullptr);
    EXPECT_EQ(DbcsStrStr(text, "\\"), nullptr);
    const char other[] = "ab\x95\0\\y";
    EXPECT_EQ(DbcsStrCmp(text, other), 0);
    EXPECT_EQ(DbcsStrICmp(text, other), 0);
    EXPECT_EQ(DbcsStrNICmp(text, other, 10), 0);
}

TEST_P(DbcsCodePage, SubstringSearchStartsOnCharacters)
{
    struct Case {
        const char* text;
        const char* sub;
        int dbcs, single;
        // clang-format off
    } cases[] = {
        {"x" KANJI_5C "\\y", "\\", 3, 2},
        {"x" KANJI_5C "\\y", "\\y", 3, 3},
        {KANJI_5C "a", KANJI_5C, 0, 0},
        {"abc", "", 0, 0},
        {"abc", "bc", 1, 1},
        {"abc", "bd", -1, -1},
        {"", "a", -1, -1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.sub);
        EXPECT_EQ(Offset(c.text, DbcsStrStr(c.text, c.sub)), DoubleByte() ? c.dbcs : c.single);
    }
}

TEST_P(DbcsCodePage, WholeTextsCompareByCharacterValues)
{
    struct Case {
        const char* a;
        const char* b;
        int dbcs, single;
        // clang-format off
    } cases[] = {
        {"abc", "abc", 0, 0},
        {"abc", "abd", -1, -1},
        {"ab", "abc", -1, -1},
        {"abc", "ABC", 1, 1},
        // A double-byte character sorts above every single byte, half-width katakana too.
        {"\x81\x40", "\xA1", 1, -1},
        {"\x81\x40", "\x81\x41", -1, -1},
        {"", "", 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        int expected = DoubleByte() ? c.dbcs : c.single;
        EXPECT_EQ(Sign(DbcsStrCmp(c.a, c.b)), expected);
        EXPECT_EQ(Sign(DbcsStrCmp(c.b, c.a)), -expected);
    }
}

struct PbrkCase {
    const char* text;
    const char* set;
    int dbcs, single;
};

// clang-format off
const PbrkCase kPbrks[] = {
    {KANJI_5C "/a", "\\/", 2, 1},
    {"a" KANJI_5C "b", KANJI_5C, 1, 1},
    // 0x81 0x95 is a character; 0x5C after it is a plain backslash, not the set's character.
    {"\x81\x95\\", KANJI_5C, -1, 1},
    {"a\x95", "\x95", -1, 1},
    {"abc", "xyz", -1, -1},
    {"abc", "", -1, -1},
    {"a:b", ":", 1, 1},
};
// clang-format on

TEST_P(DbcsCodePage, PbrkMatchesWholeCharacters)
{
    for (const PbrkCase& c : kPbrks) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.set);
        EXPECT_EQ(Offset(c.text, DbcsStrPbrk(c.text, c.set)), DoubleByte() ? c.dbcs : c.single);
    }
}

TEST_P(DbcsCodePage, LastCharAndCharCount)
{
    struct Case {
        const char* text;
        unsigned lastDbcs, lastSingle;
        int countDbcs, countSingle;
        // clang-format off
    } cases[] = {
        {"", 0, 0, 0, 0},
        {"a", 'a', 'a', 1, 1},
        {"\x95", 0x95, 0x95, 1, 1},
        {"a" KANJI_5C, 0x955C, 0x5C, 2, 3},
        {"\x81\x81\x81", 0x81, 0x81, 2, 3},
        {KANJI_5C "b", 'b', 'b', 2, 3},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DbcsLastChar(c.text), DoubleByte() ? c.lastDbcs : c.lastSingle);
        EXPECT_EQ(DbcsCharCount(c.text), DoubleByte() ? c.countDbcs : c.countSingle);
    }
}

struct CompareCase {
    const char* a;
    const char* b;
    size_t n;  // characters for DbcsStrNICmp
    int icmpDbcs, icmpSingle;
    int nicmpDbcs, nicmpSingle;
};

// clang-format off
const CompareCase kCompares[] = {
    {"abc", "ABD", 3, -1, -1, -1, -1},
    {"abc", "ABC", 3, 0, 0, 0, 0},
    {"ab", "abc", 3, -1, -1, -1, -1},
    {"abcd", "ABCE", 3, -1, -1, 0, 0},
    {"ab", "abc", 2, -1, -1, 0, 0},
    {"abc", "", 1, 1, 1, 1, 1},
    {KANJI_5C "a", KANJI_5C "A", 2, 0, 0, 0, 0},
    // A trail byte is part of its character and never changes case.
    {"\x8A\x61", "\x8A\x41", 1, 1, 0, 1, 0},
    // Three characters in 932 reach x and y; three bytes in 1252 do not.
    {KANJI_5C "ax", KANJI_5C "ay", 3, -1, -1, -1, 0},
    // A lead byte cut off by the end compares equal and reads nothing after it.
    {"\x95", "\x95", 5, 0, 0, 0, 0},
    {"", "", 4, 0, 0, 0, 0},
};
// clang-format on

TEST_P(DbcsCodePage, CaseInsensitiveCompares)
{
    for (const CompareCase& c : kCompares) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(Sign(DbcsStrICmp(c.a, c.b)), DoubleByte() ? c.icmpDbcs : c.icmpSingle);
        EXPECT_EQ(Sign(DbcsStrICmp(c.b, c.a)), -(DoubleByte() ? c.icmpDbcs : c.icmpSingle));
        EXPECT_EQ(Sign(DbcsStrNICmp(c.a, c.b, c.n)), DoubleByte() ? c.nicmpDbcs : c.nicmpSingle);
    }
    EXPECT_EQ(DbcsStrNICmp("abc", "xyz", 0), 0);
}

TEST_P(DbcsCodePage, CaseMappingLeavesTrailBytesAlone)
{
    char upper[] = "ab\x8A\x61z1";
    EXPECT_EQ(DbcsStrUpr(upper), upper);
    EXPECT_STREQ(upper, DoubleByte() ? "AB\x8A\x61Z1" : "AB\x8A\x41Z1");
    char lower[] = "AB\x8A\x41Z1";
    EXPECT_EQ(DbcsStrLwr(lower), lower);
    EXPECT_STREQ(lower, DoubleByte() ? "ab\x8A\x41z1" : "ab\x8A\x61z1");
    char cut[] = "a\x95";
    EXPECT_STREQ(DbcsStrUpr(cut), "A\x95");
}

INSTANTIATE_TEST_SUITE_P(CodePages, DbcsCodePage, ::testing::ValuesIn(kSetups),
                         [](const ::testing::TestParamInfo<CodePageSetup>& info) {
                             return std::string(info.param.name);
                         });

struct NaturalCase {
    const char* a;
    const char* b;
    int withCase;
    int noCase;
};

// clang-format off
const NaturalCase kNaturals[] = {
    {"file2", "file10", -1, -1},
    {"file10", "file9", 1, 1},
    {"a7", "a007", 0, 0},
    {"1", "a", -1, -1},
    {"a1", "ab", -1, -1},
    {"file", "file1", -1, -1},
    {"abc", "ABC", 1, 0},
    {"File2.txt", "file10.TXT", -1, -1},
    {"x2y", "x2z", -1, -1},
    {"", "", 0, 0},
    {"a", "", 1, 1},
    // Runs longer than a 32-bit number still compare by value.
    {"x12345678901", "x9999999999", 1, 1},
    {"x99999999999999999999", "x99999999999999999998", 1, 1},
    {"x00000000000000000001", "x1", 0, 0},
    {"v0", "v00", 0, 0},
    // Texts beyond ASCII compare by the user's locale, where lower case sorts first.
    {"caf\xe9 2", "CAF\xc9 10", -1, -1},
    {"\xe9t\xe9", "\xc9T\xc9", -1, 0},
};
// clang-format on

TEST(DbcsStrTok, KeepsDoubleByteCharactersWhole)
{
    struct Case {
        unsigned codePage;
        std::vector<std::string> tokens;
    } cases[] = {
        {932, {"a" KANJI_5C, "b", "c"}},
        {1252, {"a\x95", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        DbcsSetCodePage(c.codePage);
        char text[] = "a" KANJI_5C "\\b\\\\c";
        std::vector<std::string> tokens;
        for (char* t = DbcsStrTok(text, "\\"); t; t = DbcsStrTok(nullptr, "\\"))
            tokens.push_back(t);
        EXPECT_EQ(tokens, c.tokens);
    }
    DbcsSetCodePage(CP_ACP);
}

TEST(DbcsNaturalCompare, DigitRunsCompareAsNumbers)
{
    for (const NaturalCase& c : kNaturals) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(Sign(DbcsNaturalCompareCase(c.a, c.b)), Sign(c.withCase));
        EXPECT_EQ(Sign(DbcsNaturalCompareCase(c.b, c.a)), -Sign(c.withCase));
        EXPECT_EQ(Sign(DbcsNaturalCompareNoCase(c.a, c.b)), c.noCase);
        EXPECT_EQ(Sign(DbcsNaturalCompare(c.a, c.b, true)), c.noCase);
    }
}

TEST(DbcsNaturalCompare, DoubleByteTexts)
{
    DbcsSetCodePage(932);
    EXPECT_EQ(DbcsNaturalCompareNoCase(KANJI_5C "2", KANJI_5C "10"), -1);
    EXPECT_EQ(DbcsNaturalCompareCase(KANJI_5C "07", KANJI_5C "7"), 0);
    // A lead byte cut off by the end counts as one byte.
    EXPECT_EQ(DbcsNaturalCompareCase("a\x95", "a\x95"), 0);
    EXPECT_EQ(DbcsNaturalCompareCase("a\x95", "a\x95"
                                              "1"),
              -1);
    DbcsSetCodePage(CP_ACP);
}

TEST(StrIStr, FindsIgnoringAsciiCase)
{
    struct Case {
        const char* text;
        const char* sought;
        int offset;
        // clang-format off
    } cases[] = {
        {"abc", "", 0},
        {"", "", 0},
        {"", "a", -1},
        {"post", "POST", 0},
        {"HTTP post", "POST", 5},
        {"xPoStx", "POST", 1},
        {"pos", "POST", -1},
        {"popost", "POST", 2},
        {"\xc9t\xc9", "\xe9", -1},  // only ASCII letters fold
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.sought);
        EXPECT_EQ(Offset(c.text, StrIStr(c.text, c.sought)), c.offset);
    }
}

TEST(StrIStr, WideFindsIgnoringAsciiCase)
{
    const wchar_t* text = L"Content-Type: TEXT/plain";
    EXPECT_EQ(StrIStrW(text, L""), text);
    EXPECT_EQ(StrIStrW(text, L"text/PLAIN"), text + 14);
    EXPECT_EQ(StrIStrW(text, L"content-type"), text);
    EXPECT_EQ(StrIStrW(text, L"plainx"), nullptr);
    EXPECT_EQ(StrIStrW(L"\u00c9", L"\u00e9"), nullptr);
}

}  // namespace
