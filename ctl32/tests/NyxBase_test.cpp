// Base helpers: instances, the text checksum, text and file helpers, time texts in a
// chosen locale and the plane packer.
#include "NyxBase.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <string.h>

#include <string>
#include <vector>

#include "TempFolder.h"
#include "ZorbString.h"
#include "dbcs.h"

namespace {

// --- instances ---------------------------------------------------------------------------

TEST(ModuleInstances, DefaultToTheProgramAndKeepWhatIsNotNull)
{
    // A null module name gives the handle of the running program. The first two checks hold only
    // while nothing has called SetModuleInstances with other values earlier in the process, which
    // is why the test ends by setting both instances back.
    HINSTANCE exe = GetModuleHandleA(nullptr);
    EXPECT_EQ(GetModuleInstance(), exe);
    EXPECT_EQ(GetResourceInstance(), exe);

    HINSTANCE resources = GetModuleHandleA("kernel32.dll");
    // A null argument leaves that instance as it was, so this call changes the resource instance
    // alone and the next all-null call changes nothing.
    SetModuleInstances(nullptr, resources);
    EXPECT_EQ(GetModuleInstance(), exe);
    EXPECT_EQ(GetResourceInstance(), resources);
    SetModuleInstances(nullptr, nullptr);
    EXPECT_EQ(GetResourceInstance(), resources);
    // The instances outlast the test, so both go back to the program for whatever runs next in
    // this process.
    SetModuleInstances(exe, exe);
    EXPECT_EQ(GetResourceInstance(), exe);
}

// --- text checksum -----------------------------------------------------------------------

// A line as the guarded files checksum it: its bytes and NUL, padded to whole words.
DWORD LineChecksum(const char* line, DWORD running)
{
    // The word count below is (len + 1) / 2. An odd length takes its NUL into the last word: "x"
    // gives (1 + 1) / 2 = 1 word. An even length such as 2 gives 3 / 2 = 1 word, which ends before
    // the NUL. The lines of KnownChainOfLines have the odd lengths 11, 17, 9 and 1.
    size_t len = strlen(line);
    std::vector<char> bytes(line, line + len + 1);
    bytes.push_back('\0');
    return TextChecksum(reinterpret_cast<const WORD*>(bytes.data()), static_cast<UINT>((len + 1) / 2), running);
}

TEST(TextChecksum, EmptyAndMissingTexts)
{
    WORD w = 0x1234;
    // A count of 0 gives 1 whatever the running value is, while a null text gives 0. With
    // NeverZero below, this lets a caller tell a missing text from one that was summed.
    EXPECT_EQ(TextChecksum(&w, 0, 0), 1u);
    EXPECT_EQ(TextChecksum(&w, 0, 0xDEADBEEF), 1u);
    EXPECT_EQ(TextChecksum(&w, 0x80000000u, 7), 1u) << "the count's top bit is ignored";
    EXPECT_EQ(TextChecksum(nullptr, 3, 0), 0u);
}

TEST(TextChecksum, NeverZero)
{
    for (DWORD running : {0x00000000u, 0x00010000u, 0x12345678u}) {
        // The counter is wider than a WORD on purpose: a WORD would wrap from 0xFFFF to 0 and the
        // loop would not end. FAIL leaves the test at the first zero, so a broken sum gives one
        // message instead of thousands.
        for (UINT v = 0; v <= 0xFFFF; ++v) {
            WORD w = static_cast<WORD>(v);
            DWORD sum = TextChecksum(&w, 1, running);
            if (sum == 0)
                FAIL() << "word " << v << " from " << running;
        }
    }
}

TEST(TextChecksum, TopBitOfTheCountIsIgnored)
{
    const WORD words[] = {0x6548, 0x6C6C, 0x006F};
    // 3 | 0x80000000 must read the same three words as 3. If the top bit counted, the call would
    // run far past the end of the array.
    EXPECT_EQ(TextChecksum(words, 3 | 0x80000000u, 99), TextChecksum(words, 3, 99));
}

TEST(TextChecksum, SeesOrderContentAndRunningValue)
{
    // The second text has the words of the first in reverse order and the third differs in its
    // last word alone, so a plain sum of words would fail the first check. The last comparison
    // repeats the first call to show that no state is kept between calls.
    const WORD ab[] = {0x4241, 0x4443};
    const WORD ba[] = {0x4443, 0x4241};
    const WORD ac[] = {0x4241, 0x4444};
    DWORD base = TextChecksum(ab, 2, 0);
    EXPECT_NE(base, TextChecksum(ba, 2, 0));
    EXPECT_NE(base, TextChecksum(ac, 2, 0));
    EXPECT_NE(base, TextChecksum(ab, 2, 1));
    EXPECT_EQ(base, TextChecksum(ab, 2, 0));
    // Chaining: the second text continues from the first one's value.
    EXPECT_NE(TextChecksum(ab, 1, TextChecksum(ab + 1, 1, 0)), TextChecksum(ab + 1, 1, TextChecksum(ab, 1, 0)));
}

TEST(TextChecksum, ReadsUnalignedTexts)
{
    char buffer[16] = {};
    const char text[] = "abcdefgh";
    // One byte into the buffer is an odd address whenever the buffer starts at an even one. Both
    // calls read the same 8 bytes as 4 words with the same running value, so the sums must agree
    // wherever the text starts.
    memcpy(buffer + 1, text, 8);
    WORD aligned[4];
    memcpy(aligned, text, 8);
    EXPECT_EQ(TextChecksum(reinterpret_cast<const WORD*>(buffer + 1), 4, 5), TextChecksum(aligned, 4, 5));
}

// Stored files carry these values: the function must never change.
TEST(TextChecksum, KnownChainOfLines)
{
    DWORD sum = 0;
    // The sum of one line is the running value of the next, so the final number depends on the
    // four lines and on their order. A change to the function that alters this number would also
    // make stored checksums fail to match.
    for (const char* line : {"[Version 1]", "Section\\Key=Value", "; comment", "x"})
        sum = LineChecksum(line, sum);
    EXPECT_EQ(sum, 0x2A972FD1u) << std::hex << sum;
}

// --- small helpers -----------------------------------------------------------------------

TEST(FitSize, ScalesAlongTheLongerSide)
{
    // The longer side takes its limit and the other follows in proportion: 400x200 in 100x100
    // gives 100 and 200 * 100 / 400 = 50. Smaller sizes grow too, so 10x5 becomes 100x50, and a
    // zero side stays zero. The limit of the shorter side is not applied: 40000x30000 in 1920x1080
    // gives 30000 * 1920 / 40000 = 1440, which is more than 1080.
    struct Case {
        int maxW, maxH, w, h, wantW, wantH;
    } cases[] = {
        {100, 100, 400, 200, 100, 50}, {100, 100, 200, 400, 50, 100},
        {100, 100, 0, 0, 0, 0},        {100, 100, 100, 100, 100, 100},
        {100, 100, 10, 5, 100, 50},    {100, 100, 0, 50, 0, 100},
        {100, 80, 50, 0, 100, 0},      {1920, 1080, 40000, 30000, 1920, 1440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.maxW << "x" << c.maxH);
        // FitSize changes the size in place, so it works on copies and the table entry stays as
        // given for the trace.
        int w = c.w, h = c.h;
        FitSize(c.maxW, c.maxH, &w, &h);
        EXPECT_EQ(w, c.wantW);
        EXPECT_EQ(h, c.wantH);
    }
}

TEST(SafeCopy, CopiesWhatFitsAndAlwaysEndsWithNul)
{
    // The size counts the NUL: ten characters into 10 bytes keep nine and report a cut, 11 bytes
    // take the whole text, and a size of 1 has room for the NUL alone.
    struct Case {
        const char* src;
        int size;
        const char* want;
        bool cut;
    } cases[] = {
        {"0123456789", 10, "012345678", true},
        {"0123456789", 11, "0123456789", false},
        {"0123456789", 1, "", true},
        {"", 1, "", false},
        {"ab", 100, "ab", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.src << " into " << c.size);
        char dest[128];
        // The fill makes a forgotten NUL visible as trailing Zs. In a zeroed buffer the comparison
        // could pass without SafeCopy ending the text itself.
        memset(dest, 'Z', sizeof(dest));
        EXPECT_EQ(SafeCopy(c.src, dest, c.size), c.cut);
        EXPECT_STREQ(dest, c.want);
    }
}

TEST(SafeCopy, NeverSplitsADoubleByteCharacter)
{
    // Under code page 932 the byte 0x82 leads a double-byte character, so 0x82 0xA0 must be kept
    // or dropped together. Without this call the text would not have to be treated as double-byte.
    DbcsSetCodePage(932);
    // The literal is split because b is a hex digit: written in one piece, the escape would run on
    // and take the b into its value.
    const char text[] = "a\x82\xa0"
                        "b";  // a, one double-byte character, b
    char dest[8];
    // Size 3 leaves room for two bytes, a and 0x82, but the lead byte may not stand alone, so only
    // a is kept. Size 4 fits the whole pair and cuts the b, and size 5 takes all four bytes and
    // the NUL.
    EXPECT_TRUE(SafeCopy(text, dest, 3));
    EXPECT_STREQ(dest, "a");
    EXPECT_TRUE(SafeCopy(text, dest, 4));
    EXPECT_STREQ(dest, "a\x82\xa0");
    EXPECT_FALSE(SafeCopy(text, dest, 5));
    EXPECT_STREQ(dest, text);
    // The code page set above stays in force after the test, so it is set to 0 again before other
    // tests run.
    DbcsSetCodePage(0);
}

TEST(HasPrefix, ComparesBytesExactly)
{
    // The prefix is the first argument and the text the second. A prefix longer than the text
    // fails, equal texts pass, and letter case counts.
    EXPECT_TRUE(HasPrefix("ab", "abc"));
    EXPECT_TRUE(HasPrefix("abc", "abc"));
    EXPECT_TRUE(HasPrefix("", "abc"));
    EXPECT_FALSE(HasPrefix("abcd", "abc"));
    EXPECT_FALSE(HasPrefix("AB", "abc"));
    EXPECT_FALSE(HasPrefix("b", "abc"));
}

TEST(WideCopies, ConvertAndDuplicate)
{
    // Null passes through both helpers as null, so callers need no check of their own before the
    // call.
    EXPECT_EQ(AnsiToWideOrNull(nullptr), nullptr);
    EXPECT_EQ(WideDup(nullptr), nullptr);
    // The expected text needs a conversion code page that maps 0xE9 to U+00E9, as 1252 does.
    wchar_t* wide = AnsiToWideOrNull("caf\xe9");
    ASSERT_NE(wide, nullptr);
    EXPECT_STREQ(wide, L"caf\u00e9");
    wchar_t* copy = WideDup(wide);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, wide);
    EXPECT_STREQ(copy, wide);
    // Both helpers hand ownership to the caller, and the blocks must be freed with delete[]. The
    // copy has memory of its own, so each is freed once.
    delete[] wide;
    delete[] copy;
}

TEST(FindInMultiString, FindsWholeEntriesOnly)
{
    const char list[] = "one\0two\0three\0";  // the literal's own NUL ends the list
    // The result points into the list itself and is not a copy: the entries start at offsets 0, 4
    // and 8, each one past the NUL of the entry before.
    EXPECT_EQ(FindInMultiString(list, "one"), list);
    EXPECT_EQ(FindInMultiString(list, "two"), list + 4);
    EXPECT_EQ(FindInMultiString(list, "three"), list + 8);
    // Neither the start of an entry nor a name longer than the entry counts as found, and letter
    // case matters, so "Two" does not find "two".
    EXPECT_EQ(FindInMultiString(list, "tw"), nullptr);
    EXPECT_EQ(FindInMultiString(list, "threes"), nullptr);
    EXPECT_EQ(FindInMultiString(list, "Two"), nullptr);
    EXPECT_EQ(FindInMultiString(list, ""), nullptr);
    EXPECT_EQ(FindInMultiString("\0", "one"), nullptr);
    EXPECT_EQ(FindInMultiString(nullptr, "one"), nullptr);
}

// --- file access -------------------------------------------------------------------------

class FileHelpers : public testing::Test {
protected:
    void SetUp() override { m_dir = m_folder.PathWithoutSlash(); }
    // Creates or overwrites the file and returns its full path. Binary mode keeps "\n" as one
    // byte, which the size check in CanAppendFileLeavesTheContent relies on: "line\n" must be 5
    // bytes.
    std::string MakeFile(const char* name, const char* content)
    {
        std::string path = Path(name);
        FILE* fp = fopen(path.c_str(), "wb");
        fputs(content, fp);
        fclose(fp);
        return path;
    }
    // Builds and records a path without creating anything. Tests use m_files.back() to get at the
    // path last built inside a call argument. The result is a copy, so it stays valid when the
    // vector grows.
    std::string Path(const char* name)
    {
        m_files.push_back(m_dir + "\\" + name);
        return m_files.back();
    }
    // Gives -1 when the file's attributes cannot be read, so a missing file differs from an empty
    // one. Only the low 32 bits of the size are used, enough for the few bytes written here.
    static long SizeOf(const std::string& path)
    {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
            return -1;
        return static_cast<long>(data.nFileSizeLow);
    }
    TempFolder m_folder{"NyxBaseTest"};
    std::string m_dir;
    std::vector<std::string> m_files;
};

TEST_F(FileHelpers, AccessModes)
{
    std::string rw = MakeFile("rw.txt", "data");
    std::string ro = MakeFile("ro.txt", "data");
    SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY);
    std::string missing = Path("missing.txt");
    // The modes are those of the run time's _access: 0 asks for existence, 2 for writing, 4 for
    // reading and 6 for both. The read-only attribute therefore fails 2 and 6 but passes 0 and 4.
    struct Case {
        const std::string* path;
        int mode;
        bool want;
    } cases[] = {
        {&rw, 0, true},       {&rw, 2, true},       {&rw, 4, true},       {&rw, 6, true},
        {&ro, 0, true},       {&ro, 2, false},      {&ro, 4, true},       {&ro, 6, false},
        {&missing, 0, false}, {&missing, 4, false}, {&missing, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << *c.path << " mode " << c.mode);
        EXPECT_EQ(FileAccess(c.path->c_str(), c.mode), c.want);
    }
    EXPECT_TRUE(FileExists(rw.c_str()));
    EXPECT_FALSE(FileExists(missing.c_str()));
    EXPECT_FALSE(FileExists(nullptr));
    EXPECT_TRUE(IsFileReadable(ZorbString(ro.c_str())));
    EXPECT_FALSE(IsFileWritable(ZorbString(ro.c_str())));
    EXPECT_TRUE(IsFileWritable(ZorbString(rw.c_str())));
    EXPECT_FALSE(IsFileReadable(ZorbString(missing.c_str())));
}

TEST_F(FileHelpers, EmptyFileTruncatesOnlyWritableFiles)
{
    std::string rw = MakeFile("full.txt", "some content");
    std::string ro = MakeFile("locked.txt", "some content");
    SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(EmptyFile(ZorbString(rw.c_str())));
    // Size 0 also shows that the file is still there, since SizeOf would give -1 for a deleted
    // one. The refused file keeps its 12 bytes.
    EXPECT_EQ(SizeOf(rw), 0);
    EXPECT_FALSE(EmptyFile(ZorbString(ro.c_str())));
    EXPECT_EQ(SizeOf(ro), 12);
    // Path records the name as it builds it, so m_files.back() on the next line is this same file.
    // Emptying a missing file must fail without creating it.
    EXPECT_FALSE(EmptyFile(ZorbString(Path("none.txt").c_str())));
    EXPECT_FALSE(FileExists(m_files.back().c_str()));
}

TEST_F(FileHelpers, CanAppendFileLeavesTheContent)
{
    std::string rw = MakeFile("log.txt", "line\n");
    std::string ro = MakeFile("ro.txt", "line\n");
    SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(CanAppendFile(ZorbString(rw.c_str())));
    // The size check shows that a successful probe neither shortens the log nor adds to it.
    EXPECT_EQ(SizeOf(rw), 5);
    EXPECT_FALSE(CanAppendFile(ZorbString(ro.c_str())));
    EXPECT_FALSE(CanAppendFile(ZorbString(Path("none.txt").c_str())));
    EXPECT_FALSE(FileExists(m_files.back().c_str()));
}

TEST_F(FileHelpers, CanCreateFileLeavesNothingBehind)
{
    std::string existing = MakeFile("there.txt", "x");
    // A file that exists counts as one that cannot be created, and its one byte must survive the
    // question.
    EXPECT_FALSE(CanCreateFile(ZorbString(existing.c_str())));
    EXPECT_EQ(SizeOf(existing), 1);
    std::string fresh = Path("fresh.txt");
    EXPECT_TRUE(CanCreateFile(ZorbString(fresh.c_str())));
    // A true answer must leave no file, or a second call for the same path would say false.
    EXPECT_FALSE(FileExists(fresh.c_str()));
    std::string nowhere = m_dir + "\\no-such-folder\\file.txt";
    EXPECT_FALSE(CanCreateFile(ZorbString(nowhere.c_str())));
}

// --- time texts --------------------------------------------------------------------------

// 2024-03-14 13:05:09 UTC, 2021-01-03 (a Sunday, early weeks), 2024-02-29, 1999-12-31.
const time_t kTimes[] = {1710421509, 1609675200, 1709208000, 946684799};

// "%U %W" number weeks from Sunday and from Monday: for Sunday 2021-01-03 they give 01 and 00. The
// "%#" forms are the Windows run time's own: they drop leading zeros from numbers and give the
// long date for "%#x" and "%#c".
const char* const kFormats[] = {
    "%a %b %d %H:%M:%S %Y",
    "%Y%m%d",
    "%Y%m%d%H%M%S",
    "%x %X",
    "%d-%b-%Y_%H-%M-%S",
    "%A %B %j %p %I %y %w",
    "%U %W",
    "%c",
    "100%% at %H",
    "%#d.%#m.%#y %#H",
    "%#x",
    "%#c",
    "plain text",
};

// The process stays in the "C" locale, so the run time's strftime is the reference.
TEST(FormatTime, ClassicLocaleMatchesTheRunTime)
{
    for (time_t t : kTimes) {
        for (const char* format : kFormats) {
            SCOPED_TRACE(testing::Message() << t << " " << format);
            char want[256], got[256];
            // strftime returns 0 when its result does not fit, leaving the buffer's contents
            // undefined, so the comparison must not go on after that.
            ASSERT_GT(strftime(want, sizeof(want), format, localtime(&t)), 0u);
            ASSERT_TRUE(FormatTime(t, "C", format, got, sizeof(got)));
            EXPECT_STREQ(got, want);
        }
    }
}

TEST(FormatTime, NamedLocalesUseTheirOwnNames)
{
    time_t t = kTimes[0];  // a Thursday in March
    // localtime returns a shared buffer that a later call overwrites, so the value is copied
    // before the loop and used at the end.
    tm local = *localtime(&t);
    char want[64];
    // Five spellings of one locale must give the same text. The expected byte 0xE4 is the a-umlaut
    // of code page 1252, so the result is in the locale's ANSI code page and not UTF-8.
    for (const char* locale : {"de-DE", "German_Germany.1252", "German_Germany", "German", "deu"}) {
        SCOPED_TRACE(locale);
        char got[128];
        ASSERT_TRUE(FormatTime(t, locale, "%B %A %b", got, sizeof(got)));
        EXPECT_STREQ(got, "M\xe4rz Donnerstag M\xe4r");
        // The short date's pattern is the locale data's (dd.MM.yyyy on Windows, d.M.yyyy here).
        ASSERT_TRUE(FormatTime(t, locale, "%x", got, sizeof(got)));
        EXPECT_TRUE(strstr(got, "14.") == got && strstr(got, ".2024")) << got;
    }
    char got[64];
    ASSERT_TRUE(FormatTime(t, "English_United States", "%A %B %x", got, sizeof(got)));
    // The words hold no percent sign and pass through unchanged, and strftime fills in only the
    // date without leading zeros, such as 3/14/2024.
    strftime(want, sizeof(want), "Thursday March %#m/%#d/%Y", &local);
    EXPECT_STREQ(got, want);
}

TEST(FormatTime, LeavesTheProcessLocaleAlone)
{
    // The name is copied into a string because the buffer setlocale returns may change with a
    // later call. Comparing pointers could miss a change.
    std::string before = setlocale(LC_ALL, nullptr);
    char got[64];
    ASSERT_TRUE(FormatTime(kTimes[0], "de-DE", "%A", got, sizeof(got)));
    ASSERT_TRUE(FormatTime(kTimes[0], "", "%A", got, sizeof(got)));
    EXPECT_EQ(setlocale(LC_ALL, nullptr), before);
    char runTime[64];
    time_t t = kTimes[0];
    strftime(runTime, sizeof(runTime), "%A", localtime(&t));
    EXPECT_STREQ(runTime, "Thursday");
}

TEST(FormatTime, UserDefaultLocaleAgreesOnNumbers)
{
    for (time_t t : kTimes) {
        char want[64], got[64];
        // Day and month names depend on the machine's settings, so only conversions that give
        // digits are compared with strftime.
        strftime(want, sizeof(want), "%Y%m%d%H%M%S", localtime(&t));
        ASSERT_TRUE(FormatTime(t, "", "%Y%m%d%H%M%S", got, sizeof(got)));
        EXPECT_STREQ(got, want);
    }
}

TEST(FormatTime, FailuresGiveFalseAndAnEmptyText)
{
    // "%Y%m%d" gives 8 digits and needs 9 bytes with the NUL, so size 8 fails, while the 9-byte
    // buffer at the end of the test just fits.
    struct Case {
        const char* locale;
        const char* format;
        size_t size;
        // clang-format off
    } cases[] = {
        {"C", "%Y%m%d", 8},           // no room for the NUL
        {"C", "%Q", 64},              // unknown conversion
        {"C", "trailing %", 64},      // conversion cut off
        {"Klingon_Qo'noS", "%Y", 64}, // unknown locale
        {"xx-XX", "%Y", 64},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale << " " << c.format);
        // The starting text shows that a failure writes to the buffer instead of leaving old
        // contents that a caller might take for a result.
        char got[64] = "untouched";
        EXPECT_FALSE(FormatTime(kTimes[0], c.locale, c.format, got, c.size));
        EXPECT_STREQ(got, "");
    }
    char exact[9];
    EXPECT_TRUE(FormatTime(kTimes[0], "C", "%Y%m%d", exact, sizeof(exact)));
}

TEST(TimeTexts, GivenTimesUseTheUserDefaultLocale)
{
    for (time_t t : kTimes) {
        char want[128];
        // The old text must be replaced and not added to. FormatTime serves as the reference here,
        // so a fault in it shows up in the tests above and not in this one.
        ZorbString text("old");
        ASSERT_TRUE(FormatTime(t, "", "%a %b %d %H:%M:%S %Y", want, sizeof(want)));
        EXPECT_TRUE(GetTimeText(text, t));
        EXPECT_STREQ(text.GetText(), want);
        ASSERT_TRUE(FormatTime(t, "", "%x %X", want, sizeof(want)));
        EXPECT_TRUE(GetTimeLocaleText(text, t));
        EXPECT_STREQ(text.GetText(), want);
    }
}

bool Matches(const char* text, const char* pattern)
{  // 9 digit, A letter
    // A text shorter than the pattern fails at its own NUL, which is neither a digit, a letter nor
    // the expected character, so the loop does not read past the end. A longer text gets through
    // the loop and fails at the final check.
    for (; *pattern; ++text, ++pattern) {
        // The casts are needed because isdigit and isalpha are undefined for negative values,
        // which a plain char above 0x7F can have.
        if (*pattern == '9'   ? !isdigit(static_cast<unsigned char>(*text))
            : *pattern == 'A' ? !isalpha(static_cast<unsigned char>(*text))
                              : *text != *pattern)
            return false;
    }
    return *text == '\0';
}

TEST(TimeTexts, NowTextsHaveTheirShapes)
{
    // These texts hold the current time, so only their shapes can be checked: 8 digits for the
    // day, 14 with the time of day. The letter groups expect day and month names shortened to
    // three letters.
    ZorbString text("old");
    EXPECT_TRUE(GetTodayText(text));
    EXPECT_TRUE(Matches(text.GetText(), "99999999")) << text.GetText();
    EXPECT_TRUE(GetNowStamp(text));
    EXPECT_TRUE(Matches(text.GetText(), "99999999999999")) << text.GetText();
    EXPECT_TRUE(GetNowFileStamp(text));
    EXPECT_TRUE(Matches(text.GetText(), "99-AAA-9999_99-99-99")) << text.GetText();
    EXPECT_TRUE(GetNowText(text));
    EXPECT_TRUE(Matches(text.GetText(), "AAA AAA 99 99:99:99 9999")) << text.GetText();
}

// --- packing -----------------------------------------------------------------------------

struct PackCase {
    const char* name;
    std::vector<BYTE> src;
    // Samples are counted per row and plane. The skips are the source bytes passed over before the
    // first row and before each later row.
    int samples, planes, rows, firstSkip, laterSkip;
    std::vector<BYTE> want;
};

std::vector<BYTE> Repeat(BYTE b, int n)
{
    // Round brackets matter here: braces would make a vector of the two bytes n and b instead of n
    // copies of b.
    return std::vector<BYTE>(n, b);
}
std::vector<BYTE> Counting(int from, int n)
{
    std::vector<BYTE> v;
    for (int i = 0; i < n; ++i)
        v.push_back(static_cast<BYTE>(from + i));
    return v;
}
std::vector<BYTE> Cat(std::initializer_list<std::vector<BYTE>> parts)
{
    std::vector<BYTE> v;
    for (const auto& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST(RlePack, Codes)
{
    // clang-format off
    const PackCase cases[] = {
        {"run then literal", {5, 5, 5, 5, 7}, 5, 1, 1, 0, 0, {0x84, 5, 0x01, 7, 0x00}},
        {"literals", {1, 2, 3}, 3, 1, 1, 0, 0, {3, 1, 2, 3, 0}},
        {"two equal are literals", {4, 4, 5}, 3, 1, 1, 0, 0, {3, 4, 4, 5, 0}},
        {"run, literal, run", {9, 9, 9, 1, 2, 2, 2, 2}, 8, 1, 1, 0, 0, {0x83, 9, 1, 1, 0x84, 2, 0}},
        {"literal before a run", {1, 2, 3, 3, 3}, 5, 1, 1, 0, 0, {2, 1, 2, 0x83, 3, 0}},
        {"run of 130", Repeat(7, 130), 130, 1, 1, 0, 0, {0xFF, 7, 0x83, 7, 0}},
        {"run of 128", Repeat(7, 128), 128, 1, 1, 0, 0, {0xFF, 7, 1, 7, 0}},
        {"130 literals", Counting(0, 130), 130, 1, 1, 0, 0, Cat({{0x7F}, Counting(0, 127), {3, 127, 128, 129, 0}})},
        {"two planes", {1, 9, 1, 9, 1, 9, 2, 8}, 4, 2, 1, 0, 0, {0x83, 1, 1, 2, 0, 0x83, 9, 1, 8, 0}},
        {"runs stop at the row's end", {5, 5, 5, 5}, 2, 1, 2, 0, 0, {2, 5, 5, 2, 5, 5, 0}},
        {"skips", {0xEE, 1, 2, 0xEE, 0xEE, 3, 4}, 2, 1, 2, 1, 2, {0x80, 1, 1, 2, 1, 2, 0x80, 1, 2, 2, 3, 4, 0}},
    };
    // clang-format on
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.name);
        BYTE out[512];
        memset(out, 0xCC, sizeof(out));
        // A code with the top bit set repeats the next byte, so 0x84 5 is four fives. A smaller
        // code counts the literals after it, and 0 ends a plane. Counts stop at 127, so a run of
        // 130 becomes 0xFF for 127 and 0x83 for 3, and two equal bytes stay literals. Planes are
        // interleaved in the source but packed one after another. A skip is written as 0x80, 1 and
        // its length.
        WORD len = RlePack(c.src.data(), c.samples, out, sizeof(out), c.planes, c.rows, c.firstSkip, c.laterSkip);
        // The length must match before the next line builds a vector from it, so a wrong length
        // cannot make that read run past the buffer.
        ASSERT_EQ(len, c.want.size());
        EXPECT_EQ(std::vector<BYTE>(out, out + len), c.want);
    }
}

TEST(RlePack, TooLittleRoomGivesZero)
{
    const BYTE src[] = {5, 5, 5, 5, 7};
    BYTE out[16];
    // This source packs into exactly 5 bytes: a run of 2, a literal of 2 and the end code. With 4
    // bytes only the end code is missing, yet the result is 0 and not a partial length.
    EXPECT_EQ(RlePack(src, 5, out, 2, 1, 1, 0, 0), 0);
    EXPECT_EQ(RlePack(src, 5, out, 4, 1, 1, 0, 0), 0);
    EXPECT_EQ(RlePack(src, 5, out, 16, 1, 1, 0, 0), 5);
    // Literals shrink to the room: 4 samples in 5 bytes cannot fit with their end code.
    const BYTE lits[] = {1, 2, 3, 4};
    // Four literals need a count, four bytes and an end code, 6 in all. Room for 5 gives 0, and
    // room for 8 returns the 6 bytes used.
    EXPECT_EQ(RlePack(lits, 4, out, 5, 1, 1, 0, 0), 0);
    EXPECT_EQ(RlePack(lits, 4, out, 8, 1, 1, 0, 0), 6);
}

TEST(StridedCopy, StepsThroughBothSides)
{
    const BYTE src[] = {1, 0, 0, 2, 0, 0, 3, 0, 0};
    BYTE dest[6] = {};
    // Reads source offsets 0, 3 and 6 and writes them to offsets 0, 2 and 4. The bytes between
    // stay at their starting zeros, which shows that the gaps in the destination are not written.
    StridedCopy(dest, src, 3, 2, 3);
    const BYTE want[] = {1, 0, 2, 0, 3, 0};
    EXPECT_EQ(memcmp(dest, want, sizeof(want)), 0);
}

}  // namespace
