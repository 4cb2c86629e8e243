/*
 * Checks the text, length and block size of ZorbString after its operations, mostly by tables of
 * inputs and expected results. ExpectValid is the common yardstick: it compares the text and also
 * checks the terminator and the room for it. Character operations run once in code page 932 and
 * once in 1252, where the same bytes split into different characters, and the fixture restores the
 * default page afterwards. Failed checks end the process, so those cases run in a child program
 * and are judged by its exit code, output and report.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "ReportChild.h"
#include "ZorbString.h"
#include "dbcs.h"

namespace {

// 0x95 0x5C is one character in code page 932; its trail byte has the value of "\".
#define KANJI_5C "\x95\x5C"

// Checks the invariant every operation must leave behind, beyond what IsA() tests.
void ExpectValid(const ZorbString& s, const char* text)
{
    EXPECT_TRUE(s.IsA());
    // Fatal, because the next lines read through the pointer. A string after Detach has no text
    // and does not belong here.
    ASSERT_NE(s.GetText(), nullptr);
    EXPECT_STREQ(s.GetText(), text);
    EXPECT_EQ(s.Length(), static_cast<int>(strlen(text)));
    // Extent counts the units of the block, the NUL among them, so it is at least one more than
    // the length.
    EXPECT_GE(s.Extent(), s.Length() + 1);
    EXPECT_EQ(s.GetText()[s.Length()], '\0');
}

// Runs a case in code page 932 and again in 1252; tests choose the expectation.
class ZorbStringCodePage : public ::testing::TestWithParam<unsigned> {
protected:
    // The code page set here outlives the test, hence the return to CP_ACP in TearDown; later
    // tests would otherwise read their bytes in the wrong page.
    void SetUp() override { DbcsSetCodePage(GetParam()); }
    void TearDown() override { DbcsSetCodePage(CP_ACP); }
    bool DoubleByte() const { return GetParam() == 932; }
};

TEST(ZorbString, ConstructionSizesTheBlockExactly)
{
    ZorbString empty;
    ExpectValid(empty, "");
    // Even an empty string owns a block: one unit for the NUL.
    EXPECT_EQ(empty.Extent(), 1);
    EXPECT_TRUE(empty.IsEmpty());

    // The cast picks the text constructor; a null text counts as an empty one.
    ZorbString fromNull(static_cast<const char*>(nullptr));
    ExpectValid(fromNull, "");
    EXPECT_EQ(fromNull.Extent(), 1);

    ZorbString text("hello");
    ExpectValid(text, "hello");
    EXPECT_EQ(text.Extent(), 6);

    // An int sets the size of the block, not a text. The 64 units include the NUL, so "abc" fits
    // without a change of Extent.
    ZorbString roomy(64);
    ExpectValid(roomy, "");
    EXPECT_EQ(roomy.Extent(), 64);
    roomy += "abc";
    EXPECT_EQ(roomy.Extent(), 64);

    // A copy holds exactly its text, however large the source's block.
    ZorbString copy(roomy);
    ExpectValid(copy, "abc");
    EXPECT_EQ(copy.Extent(), 4);
}

TEST(ZorbString, AppendingGrowsByExactlyWhatIsAdded)
{
    ZorbString s;
    s += "abc";
    ExpectValid(s, "abc");
    EXPECT_EQ(s.Extent(), 4);
    s += 'd';
    ExpectValid(s, "abcd");
    EXPECT_EQ(s.Extent(), 5);
    // The count limits what is taken: 2 gives "ef", so the length is 6 and the block 7 units. A
    // negative count, as in the next call, takes the whole text.
    s.Append("efghij", 2);
    ExpectValid(s, "abcdef");
    EXPECT_EQ(s.Extent(), 7);
    s.Append("xyz", -1);
    ExpectValid(s, "abcdefxyz");

    s.Reserve(100);
    EXPECT_GE(s.Extent(), 100);
    int extent = s.Extent();
    // 9 characters plus 50 make 59, which fits in the reserved block, so Extent must not move
    // while they are added.
    for (int i = 0; i < 50; ++i)
        s += 'x';
    EXPECT_EQ(s.Extent(), extent);
    EXPECT_EQ(s.Length(), 59);
    // HasRoom leaves space for the NUL: with an extent of 100 and 59 characters, 40 more fit (59 +
    // 40 + 1 = 100) and 41 do not.
    EXPECT_TRUE(s.HasRoom(extent - 60));
    EXPECT_FALSE(s.HasRoom(extent - 59));

    // Grow adds to the block and leaves the text alone, whereas Reserve takes the size wanted in
    // total.
    s.Grow(10);
    EXPECT_EQ(s.Extent(), extent + 10);
    EXPECT_EQ(s.Length(), 59);
    EXPECT_EQ(ZorbString::CheckUnits(7), 7);
}

TEST(ZorbString, EmptyAppendsChangeNothing)
{
    ZorbString s("abc");
    s += static_cast<const char*>(nullptr);
    s += '\0';
    s += ZorbString();
    s += "";
    // With a null text the count is not looked at; nothing is read and nothing is added.
    s.Append(nullptr, 5);
    s.Append("xyz", 0);
    ExpectValid(s, "abc");
    EXPECT_EQ(s.Extent(), 4);
}

// In each step the source lies in the block that is being changed, so it would be lost if the
// block were moved or overwritten before the source is read.
TEST(ZorbString, AppendingItsOwnTextIsSafe)
{
    ZorbString s("abc");
    s += s;
    ExpectValid(s, "abcabc");
    // Offset 4 of "abcabc" is "bc", which gives "abcabcbc". The next assignment keeps the part
    // from offset 3, "abcbc", and so copies within one block.
    s.Append(s.GetText() + 4);
    ExpectValid(s, "abcabcbc");
    s = s.GetText() + 3;
    ExpectValid(s, "abcbc");
    s = s;
    ExpectValid(s, "abcbc");
    // Making room at the front shifts the source as well: the inserted text must be the "bc" that
    // stood at offset 3 before the shift.
    s.Insert(s.GetText() + 3, 0);
    ExpectValid(s, "bcabcbc");
}

TEST(ZorbString, DetachHandsOverTheBlock)
{
    ZorbString s("abc");
    // The caller now owns the block and must release it with ZorbStringFree. The string stays
    // usable, but has no text pointer and an extent of 0.
    char* block = s.Detach();
    EXPECT_STREQ(block, "abc");
    ZorbStringFree(block);
    EXPECT_TRUE(s.IsA());
    EXPECT_EQ(s.GetText(), nullptr);
    EXPECT_EQ(s.Extent(), 0);
    EXPECT_EQ(s.Length(), 0);
    // Reading at 0 is allowed without a block and gives NUL, as the index may equal the length.
    EXPECT_EQ(s[0], '\0');
    EXPECT_EQ(s.GetLastChar(), 0u);
    EXPECT_TRUE(s == "");

    // The next piece allocates again: its length and the NUL.
    s += "hello";
    ExpectValid(s, "hello");
    EXPECT_EQ(s.Extent(), 6);

    // Copying a detached string gives an ordinary empty one with a block of its own, not another
    // null pointer.
    ZorbString copyOfDetached;
    ZorbStringFree(copyOfDetached.Detach());
    ZorbString copy(copyOfDetached);
    ExpectValid(copy, "");
}

TEST(ZorbString, AccessAndCopies)
{
    ZorbString s("abc");
    EXPECT_EQ(s[0], 'a');
    // The index may be equal to the length, where the NUL is read. SetAt is stricter and must stay
    // below the length, as writing there would destroy the terminator.
    EXPECT_EQ(s[3], '\0');
    s.SetAt(1, 'X');
    ExpectValid(s, "aXc");
    EXPECT_EQ(s.GetLastChar(), static_cast<unsigned>('c'));
    EXPECT_EQ(ZorbString().GetLastChar(), 0u);

    // The duplicate is a separate block that the caller frees; later changes to the string do not
    // reach it.
    char* dup = s.Duplicate();
    EXPECT_STREQ(dup, "aXc");
    EXPECT_NE(dup, s.GetText());
    ZorbStringFree(dup);

    char* strDup = ZorbStrDup("text");
    EXPECT_STREQ(strDup, "text");
    ZorbStringFree(strDup);
    EXPECT_EQ(ZorbStrDup(nullptr), nullptr);
    ZorbStringFree(nullptr);

    // Writing through the buffer is fine as long as the length stays the same and the NUL is left
    // in place.
    s.GetBuffer()[0] = 'b';
    ExpectValid(s, "bXc");

    std::string walked;
    for (char c : s)
        walked += c;
    EXPECT_EQ(walked, "bXc");
    // Iterators without a string must compare equal to each other, as standard containers'
    // iterators do.
    EXPECT_TRUE(ZorbString::iterator() == ZorbString::iterator());
    ZorbString empty;
    EXPECT_TRUE(empty.begin() == empty.end());
}

TEST(ZorbString, Comparisons)
{
    ZorbString abc("abc"), abd("abd"), ab("ab");
    EXPECT_TRUE(abc == ZorbString("abc"));
    EXPECT_TRUE(abc == "abc");
    EXPECT_FALSE(abc == "ABC");
    EXPECT_TRUE(abc != abd);
    EXPECT_TRUE(abc != "ab");
    EXPECT_FALSE(abc != "abc");
    EXPECT_TRUE(abc.Equals(ZorbString("abc")));
    EXPECT_FALSE(abc.Equals(ab));
    // A string sorts before a longer one that begins with it.
    EXPECT_TRUE(ab < abc);
    EXPECT_TRUE(abc < abd);
    EXPECT_FALSE(abd < abc);
    EXPECT_FALSE(abc < abc);
}

TEST(ZorbString, PrefixesAndSuffixes)
{
    struct Case {
        const char* text;
        const char* other;
        // The last two columns ask the reverse question, whether text is a prefix of other. With
        // an empty other, each text starts with it, but only an empty text is a prefix of it.
        bool startsWith, startsWithNoCase, endsWith, endsWithNoCase, isPrefixOf, isPrefixOfNoCase;
        // clang-format off
    } cases[] = {
        {"Config.ini", "Config", true, true, false, false, false, false},
        {"Config.ini", "config", false, true, false, false, false, false},
        {"Config.ini", ".INI", false, false, false, true, false, false},
        {"Config.ini", ".ini", false, false, true, true, false, false},
        {"Config.ini", "Config.ini", true, true, true, true, true, true},
        {"Config", "Config.ini", false, false, false, false, true, true},
        {"CONFIG", "config.ini", false, false, false, false, false, true},
        {"Config", "", true, true, true, true, false, false},
        {"", "", true, true, true, true, true, true},
        {"", "x", false, false, false, false, true, true},
        {"ab", "abc", false, false, false, false, true, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.other);
        ZorbString s(c.text);
        EXPECT_EQ(s.StartsWith(c.other), c.startsWith);
        EXPECT_EQ(s.StartsWithNoCase(c.other), c.startsWithNoCase);
        EXPECT_EQ(s.EndsWith(c.other), c.endsWith);
        EXPECT_EQ(s.EndsWithNoCase(c.other), c.endsWithNoCase);
        EXPECT_EQ(s.IsPrefixOf(c.other), c.isPrefixOf);
        EXPECT_EQ(s.IsPrefixOfNoCase(c.other), c.isPrefixOfNoCase);
    }
}

TEST(ZorbString, AssignmentReplacesTheText)
{
    ZorbString s("something long");
    // 14 characters and the NUL make 15 units. Shorter texts, and Empty as well, reuse that block
    // instead of giving it back.
    int extent = s.Extent();
    s = "ab";
    ExpectValid(s, "ab");
    EXPECT_EQ(s.Extent(), extent);  // the block stays
    s = ZorbString("xyz");
    ExpectValid(s, "xyz");
    s.Empty();
    ExpectValid(s, "");
    EXPECT_EQ(s.Extent(), extent);
}

TEST(ZorbString, InsertDeleteFind)
{
    ZorbString s("world");
    s.Insert("hello ", 0);
    ExpectValid(s, "hello world");
    // Inserting at the length appends; that is the highest position allowed.
    s.Insert("!", s.Length());
    ExpectValid(s, "hello world!");
    s.Insert("", 3);
    ExpectValid(s, "hello world!");
    s.Insert(", big", 5);
    ExpectValid(s, "hello, big world!");

    // Takes out the five characters of ", big" again.
    s.Delete(5, 5);
    ExpectValid(s, "hello world!");
    // A count of 0 is accepted here because position 0 lies within the text; on an empty string
    // the same call fails the position check.
    s.Delete(0, 0);
    ExpectValid(s, "hello world!");
    s.Delete(11, 1);
    ExpectValid(s, "hello world");
    s.Delete(0, s.Length());
    ExpectValid(s, "");

    ZorbString t("abcabc");
    // Find returns a pointer into the string's own text, so it is compared with GetText plus an
    // offset. The second argument is where the search begins: from 2, the next "bc" is at 4.
    EXPECT_EQ(t.Find("bc"), t.GetText() + 1);
    EXPECT_EQ(t.Find("bc", 2), t.GetText() + 4);
    EXPECT_EQ(t.Find("abc", 1), t.GetText() + 3);
    EXPECT_EQ(t.Find("x"), nullptr);
    // Starting at the length is allowed and finds nothing.
    EXPECT_EQ(t.Find("c", t.Length()), nullptr);
    EXPECT_EQ(t.Find("a", 6), nullptr);
}

TEST(ZorbString, ReplaceIgnoresCaseAndDoesNotRescan)
{
    struct Case {
        const char* text;
        const char* oldText;
        const char* newText;
        const char* result;
        // The number of places replaced, which Replace returns. "aaa" with "a" to "aa" gives 3 and
        // six letters, since the search goes on behind the new text. An empty old text matches
        // nowhere.
        int count;
        // clang-format off
    } cases[] = {
        {"aXa", "A", "bb", "bbXbb", 2},
        {"aaa", "a", "aa", "aaaaaa", 3},
        {"Path\\To\\File", "\\to\\", "/", "Path/File", 1},
        {"abc", "x", "y", "abc", 0},
        {"abc", "", "y", "abc", 0},
        {"abcabc", "abc", "", "", 2},
        {"", "a", "b", "", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ZorbString s(c.text);
        EXPECT_EQ(s.Replace(c.oldText, c.newText), c.count);
        ExpectValid(s, c.result);
    }
}

TEST(ZorbString, CharacterSets)
{
    ZorbString set(":*?");
    ZorbString s("a:b*c");
    EXPECT_TRUE(s.ContainsAny(set));
    EXPECT_FALSE(ZorbString("abc").ContainsAny(set));
    // An empty set matches no character.
    EXPECT_FALSE(s.ContainsAny(ZorbString()));

    ZorbString replaced(s);
    replaced.ReplaceChars(set, '_');
    ExpectValid(replaced, "a_b_c");
    // A replacement from the set itself: each occurrence is replaced once.
    ZorbString same("a::b");
    same.ReplaceChars(ZorbString(":"), ':');
    ExpectValid(same, "a::b");

    // Has characters of the set at the start, in a row, in the middle and at the end, so the rest
    // must close up each time.
    ZorbString removed("::a:b*c?");
    removed.RemoveChars(set);
    ExpectValid(removed, "abc");
    ZorbString all("::");
    all.RemoveChars(set);
    ExpectValid(all, "");
}

TEST(ZorbString, Split)
{
    struct Case {
        const char* text;
        // A set of single characters, not one separator: "=:" cuts at whichever comes first.
        const char* delims;
        const char* prefix;
        const char* suffix;
        // True when the prefix is not empty, whether or not a delimiter was found: "ab" has none
        // and gives true, "=b" has one and gives false.
        bool result;
        // clang-format off
    } cases[] = {
        {"a=b", "=", "a", "b", true},
        {"=b", "=", "", "b", false},
        {"ab", "=", "ab", "", true},
        {"a=b=c", "=", "a", "b=c", true},
        {"key: value", "=:", "key", " value", true},
        {"", "=", "", "", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Filled beforehand, so that a result left unwritten shows up, such as the empty suffix of
        // "ab".
        ZorbString prefix("old"), suffix("old");
        EXPECT_EQ(ZorbString(c.text).Split(c.delims, prefix, suffix), c.result);
        ExpectValid(prefix, c.prefix);
        ExpectValid(suffix, c.suffix);
    }
    // The string may be split into itself.
    ZorbString s("name=value"), rest;
    // The prefix overwrites the source, so the suffix must come from the text as it was before.
    EXPECT_TRUE(s.Split("=", s, rest));
    ExpectValid(s, "name");
    ExpectValid(rest, "value");
}

TEST(ZorbString, Trim)
{
    // Blanks and control characters such as 0x01 and 0x1F are trimmed. 0xA0 is not: as a signed
    // char it is negative, and must not pass for a value below the blank.
    struct Case {
        const char* text;
        const char* left;
        const char* right;
        const char* both;
        // clang-format off
    } cases[] = {
        {"  a b \t", "a b \t", "  a b", "a b"},
        {"\r\n\x01x\x1f", "x\x1f", "\r\n\x01x", "x"},
        {"   ", "", "", ""},
        {"", "", "", ""},
        {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
        {"abc", "abc", "abc", "abc"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ZorbString left(c.text), right(c.text), both(c.text);
        left.TrimLeft();
        right.TrimRight();
        both.Trim();
        ExpectValid(left, c.left);
        ExpectValid(right, c.right);
        ExpectValid(both, c.both);
    }
}

TEST(ZorbString, Truncate)
{
    struct Case {
        const char* text;
        // The longest result allowed, ending included: with 20 and " ..." there is room for 16
        // characters of the text. A text that already fits is left without the ending, and one cut
        // to 4 consists of the ending alone.
        int length;
        const char* term;
        const char* result;
        // clang-format off
    } cases[] = {
        {"ZorbString: Hello, world", 20, " ...", "ZorbString: Hell ..."},
        {"ZorbString: Hello, world", 16, "", "ZorbString: Hell"},
        {"ZorbString: Hello, world", 4, " ...", " ..."},
        {"abc", 4, " ...", "abc"},
        {"abc", 3, "...", "abc"},
        {"abcd", 3, "~", "ab~"},
        {"abc", 0, "", ""},
        {"", 0, "", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.length));
        ZorbString s(c.text);
        s.Truncate(c.length, c.term);
        ExpectValid(s, c.result);
    }
}

TEST(ZorbString, FormatGoesThroughA1024ByteArea)
{
    ZorbString s("old");
    EXPECT_EQ(s.Format("%s\\%s=%d", "Section", "Key", 42), 14);
    ExpectValid(s, "Section\\Key=42");
    // Returns the length of the added piece, here 5 for " (7%)", not that of the whole string.
    EXPECT_EQ(s.AppendFormat(" (%u%%)", 7u), 5);
    ExpectValid(s, "Section\\Key=42 (7%)");
    EXPECT_EQ(s.Format("%s", ""), 0);
    ExpectValid(s, "");

    // The arguments may be the string's own text.
    s = "abc";
    // Works because the result is built in a separate area before the old text is replaced.
    s.Format("[%s]", s.GetText());
    ExpectValid(s, "[abc]");

    // Longer results are cut to what fits with the NUL.
    std::string big(3000, 'x');
    // 1023 characters and the NUL fill the area. The return value counts what was stored, not the
    // 3000 that were asked for.
    EXPECT_EQ(s.Format("%s", big.c_str()), 1023);
    ExpectValid(s, std::string(1023, 'x').c_str());
    s = "ab";
    // The limit applies to the formatted piece, not to the string: 2 + 1023 = 1025.
    EXPECT_EQ(s.AppendFormat("%s", big.c_str()), 1023);
    EXPECT_EQ(s.Length(), 1025);
    EXPECT_TRUE(s.IsA());
}

TEST(ZorbString, Concatenation)
{
    ZorbString lhs("ab"), rhs("cde");
    ZorbString both = lhs + rhs;
    ExpectValid(both, "abcde");
    // The sum gets a block of exactly its size: 2 + 3 characters and the NUL.
    EXPECT_EQ(both.Extent(), 6);
    ZorbString withText = lhs + "xyz";
    ExpectValid(withText, "abxyz");
    EXPECT_EQ(withText.Extent(), 6);
    ZorbString textFirst = "xyz" + rhs;
    ExpectValid(textFirst, "xyzcde");
    EXPECT_EQ(textFirst.Extent(), 7);
    // A null text on either side counts as empty.
    ExpectValid(lhs + static_cast<const char*>(nullptr), "ab");
    ExpectValid(static_cast<const char*>(nullptr) + rhs, "cde");
    ExpectValid(ZorbString() + ZorbString(), "");

    ZorbString greeting(": ");
    greeting += "Hello";
    // Chains a text in front, a temporary in the middle and a text behind, so each form of the
    // operator works on the result of another.
    ExpectValid("ZorbString" + (greeting + ", ") + "world", "ZorbString: Hello, world");
    EXPECT_TRUE(ZorbStringSelfTest());
}

// A "/" is put in when neither side brings a separator; a "/" or "\\" already there is kept as it
// is. An empty path adds nothing, not even the separator, but an empty string still gets one in
// front.
TEST(ZorbString, AppendPath)
{
    struct Case {
        const char* text;
        const char* path;
        const char* result;
        // clang-format off
    } cases[] = {
        {"dir", "file", "dir/file"},
        {"dir\\", "file", "dir\\file"},
        {"dir/", "file", "dir/file"},
        {"dir", "/file", "dir/file"},
        {"dir", "\\file", "dir\\file"},
        {"", "file", "/file"},
        {"dir", "", "dir"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " + " + c.path);
        ZorbString s(c.text);
        s.AppendPath(ZorbString(c.path));
        ExpectValid(s, c.result);
    }
}

TEST(ZorbString, Tokenize)
{
    struct Case {
        const char* text;
        const char* delims;
        // Two delimiters in a row enclose an empty token, but a delimiter at the end opens no new
        // one: "a," gives one token and "," gives one empty token. An empty text gives none.
        std::vector<std::string> tokens;
        // clang-format off
    } cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"a,", ",", {"a"}},
        {",", ",", {""}},
        {"", ",", {}},
        {"abc", ",", {"abc"}},
        {"a b;c", " ;", {"a", "b", "c"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with two old entries, which must be gone even when the text yields fewer tokens.
        std::deque<ZorbString> tokens(2, ZorbString("stale"));
        ZorbStringTokenize(c.text, c.delims, tokens);
        std::vector<std::string> texts;
        for (const ZorbString& t : tokens) {
            EXPECT_TRUE(t.IsA());
            texts.push_back(t.GetText());
        }
        EXPECT_EQ(texts, c.tokens);
    }
    std::deque<ZorbString> tokens(1);
    // A null text empties the list as well.
    ZorbStringTokenize(nullptr, ",", tokens);
    EXPECT_TRUE(tokens.empty());
}

TEST(ZorbString, WideConversion)
{
    // Wine's ANSI code page is 1252.
    ASSERT_EQ(GetACP(), 1252u);
    ZorbString s("caf\xe9 ok");
    // The caller owns the wide copy; ZorbStringFree releases it just as it does narrow text.
    wchar_t* wide = s.ToWide();
    EXPECT_STREQ(wide, L"caf\u00e9 ok");
    ZorbStringFree(wide);

    ZorbString back("stale");
    back.AssignWide(L"na\u00efve \u20ac");
    ExpectValid(back, "na\xefve \x80");
    back.AssignWide(L"");
    ExpectValid(back, "");
    back.AssignWide(nullptr);
    ExpectValid(back, "");

    // An empty string still gives an allocated, empty wide text and not null.
    wchar_t* emptyWide = ZorbString().ToWide();
    EXPECT_STREQ(emptyWide, L"");
    ZorbStringFree(emptyWide);

    char* ansi = WideToAnsiDup(L"x\u00e9");
    EXPECT_STREQ(ansi, "x\xe9");
    ZorbStringFree(ansi);
    wchar_t* wideDup = AnsiToWideDup("x\xe9");
    EXPECT_STREQ(wideDup, L"x\u00e9");
    ZorbStringFree(wideDup);
    // These two pass null through, while AssignWide turns a null text into an empty string.
    EXPECT_EQ(WideToAnsiDup(nullptr), nullptr);
    EXPECT_EQ(AnsiToWideDup(nullptr), nullptr);
}

TEST_P(ZorbStringCodePage, CharacterOperationsKeepDoubleByteCharactersWhole)
{
    ZorbString tail("a" KANJI_5C);
    // A double-byte character is returned with its lead byte in the high half: 0x95 and 0x5C give
    // 0x955C. In 1252 the last byte is a character by itself.
    EXPECT_EQ(tail.GetLastChar(), DoubleByte() ? 0x955Cu : 0x5Cu);
    EXPECT_EQ(tail.EndsWith("\\"), !DoubleByte());
    EXPECT_EQ(tail.EndsWithNoCase("\\"), !DoubleByte());
    EXPECT_TRUE(tail.EndsWith(KANJI_5C));

    // In 932 the string ends in a whole character, so a separator is added. In 1252 its last byte
    // is a real backslash and serves as one.
    ZorbString dir(KANJI_5C);
    dir.AppendPath(ZorbString("file"));
    ExpectValid(dir, DoubleByte() ? KANJI_5C "/file" : KANJI_5C "file");

    // The bytes are 95 5C 5C 78. Code page 932 sees one backslash, the third byte; 1252 sees two.
    ZorbString path(KANJI_5C "\\x");
    EXPECT_EQ(path.Replace("\\", "/"), DoubleByte() ? 1 : 2);
    ExpectValid(path, DoubleByte() ? KANJI_5C "/x" : "\x95//x");

    ZorbString chars(KANJI_5C "\\x");
    chars.ReplaceChars(ZorbString("\\"), '/');
    ExpectValid(chars, DoubleByte() ? KANJI_5C "/x" : "\x95//x");

    ZorbString removed(KANJI_5C "\\x");
    removed.RemoveChars(ZorbString("\\"));
    ExpectValid(removed, DoubleByte() ? KANJI_5C "x" : "\x95x");

    ZorbString prefix, suffix;
    // The first delimiter is the third byte in 932, which leaves "x" behind it, but the second
    // byte in 1252, which leaves "\\x".
    EXPECT_TRUE(ZorbString(KANJI_5C "\\x").Split("\\", prefix, suffix));
    ExpectValid(prefix, DoubleByte() ? KANJI_5C : "\x95");
    ExpectValid(suffix, DoubleByte() ? "x" : "\\x");

    std::deque<ZorbString> tokens;
    ZorbStringTokenize("a" KANJI_5C "\\b", "\\", tokens);
    // 1252 finds two backslashes next to each other, so there is an empty token between "a\x95"
    // and "b"; 932 finds only one.
    ASSERT_EQ(tokens.size(), DoubleByte() ? 2u : 3u);
    EXPECT_TRUE(tokens[0] == (DoubleByte() ? "a" KANJI_5C : "a\x95"));

    ZorbString cut(KANJI_5C KANJI_5C "ab");
    // The limit counts characters, not bytes. In 932 the text has four, and two of them, four
    // bytes long, stay in front of the ending; in 1252 the two that stay are two bytes.
    cut.Truncate(3, ".");
    ExpectValid(cut, DoubleByte() ? KANJI_5C KANJI_5C "." : KANJI_5C ".");

    // Case is ignored for the letters while the double-byte character between them has to match as
    // a whole.
    ZorbString upper("x" KANJI_5C "Y");
    EXPECT_TRUE(upper.StartsWithNoCase("X" KANJI_5C));
    EXPECT_TRUE(upper.EndsWithNoCase(KANJI_5C "y"));
    EXPECT_TRUE(ZorbString("X" KANJI_5C).IsPrefixOfNoCase(upper.GetText()));
}

TEST_P(ZorbStringCodePage, FindAndOrderFollowCharacters)
{
    ZorbString path("x" KANJI_5C "\\y");
    // The bytes are 78 95 5C 5C 79. A search by bytes would stop at offset 2, inside the
    // character; in 932 the match has to be at 3.
    EXPECT_EQ(path.Find("\\"), path.GetText() + (DoubleByte() ? 3 : 2));
    EXPECT_EQ(path.Find("y", 1), path.GetText() + 4);
    ZorbString kanji("\x81\x40"), kana("\xA1");
    // Order goes by character value: in 932 the single byte 0xA1 is less than 0x8140. In 1252 the
    // first bytes decide, and 0x81 comes before 0xA1.
    EXPECT_EQ(kana < kanji, DoubleByte());
    EXPECT_EQ(kanji < kana, !DoubleByte());
    EXPECT_TRUE(kanji == "\x81\x40");
    EXPECT_TRUE(kanji != "\x81\x41");
}

TEST_P(ZorbStringCodePage, DoubleByteCharactersInTheSet)
{
    // One member in 932, but two in 1252, where 0x95 and 0x5C each count alone. That is why the
    // single backslash at the end of removed survives only in 932.
    ZorbString set(KANJI_5C);
    ZorbString removed("a" KANJI_5C "b\\");
    removed.RemoveChars(set);
    ExpectValid(removed, DoubleByte() ? "ab\\" : "ab");

    ZorbString replaced("a" KANJI_5C "b");
    replaced.ReplaceChars(set, '_');
    // 1252 replaces the two bytes one by one, which gives two underscores.
    ExpectValid(replaced, DoubleByte() ? "a_b" : "a__b");

    ZorbString replacedText("a" KANJI_5C "b");
    // Replace looks for the bytes as one text and not as a set, so it counts 1 in both code pages.
    EXPECT_EQ(replacedText.Replace(KANJI_5C, "-"), 1);
    ExpectValid(replacedText, "a-b");
}

TEST_P(ZorbStringCodePage, FirstChar)
{
    EXPECT_EQ(DbcsFirstChar("A"), 'A');
    EXPECT_EQ(DbcsFirstChar(""), 0);
    // 0xE9 is 233, and 233 - 256 = -23. In 932 it is also a lead byte, but with no trail byte
    // after it, it is taken alone.
    EXPECT_EQ(DbcsFirstChar("\xe9"), -23);  // bytes are taken as signed
    // The signed lead byte is multiplied by 256 and the trail byte added: -107 * 256 + 92 =
    // -27300. In 1252 only the first byte counts, 0x95 - 256 = -107.
    EXPECT_EQ(DbcsFirstChar(KANJI_5C), DoubleByte() ? -107 * 256 + 0x5C : -107);
}

// --- programming errors, in a child process ------------------------------------------

struct AssertCase {
    // Must match a scenario name in the child's table.
    const char* step;
    // The source text of the failed condition as the report prints it, so rewording a check in
    // ZorbString means changing it here too.
    const char* text;
};

class ZorbStringAssertions : public ::testing::TestWithParam<AssertCase> {};

TEST_P(ZorbStringAssertions, EndTheProcessWithTheCheckText)
{
    ChildRun run = RunChild("ZorbString_child", GetParam().step, 60000);
    EXPECT_EQ(run.exitCode, 3u) << run.output;
    // Proves that the process ended in the call under test and not while the strings were being
    // set up.
    EXPECT_NE(run.output.find("reached"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("survived"), std::string::npos) << run.output;
    EXPECT_NE(run.report.find(GetParam().text), std::string::npos) << run.report;
}

INSTANTIATE_TEST_SUITE_P(
    Checks, ZorbStringAssertions,
    ::testing::Values(AssertCase{"setat-at-length", "iAt>=0 && iAt<Length()"},
                      AssertCase{"delete-on-empty", "iAt>=0 && iAt<Length()"},
                      AssertCase{"delete-past-end", "iAt+nUnits<=Length()"},
                      AssertCase{"index-past-length", "ix>=0 && ix<=m_nLength"},
                      AssertCase{"append-count-past-text", "cchLen<=0 || cchLen<=(int) _tcslen(pszStr)"},
                      AssertCase{"truncate-shorter-than-ending", "(size_t)iLen>=_tcsclen(pszTerm)"},
                      AssertCase{"assign-null", "pszRhs!=NULL"}, AssertCase{"compare-null", "rhs!=NULL"},
                      AssertCase{"insert-past-end", "iAt<=m_nLength"}, AssertCase{"find-null", "pszSub!=NULL"},
                      AssertCase{"replace-null", "pszOld!=0"}, AssertCase{"split-null", "pszDelims!=0"},
                      AssertCase{"grow-negative", "nUnits>=0"}, AssertCase{"broken-terminator", "IsA()"}),
    [](const ::testing::TestParamInfo<AssertCase>& info) {
        // gtest allows only letters, digits and underscores in these names, so "setat-at-length"
        // becomes "setat_at_length".
        std::string name = info.param.step;
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    });

// The two pages give the names cp932 and cp1252, so a failure shows at once which reading of the
// bytes went wrong.
INSTANTIATE_TEST_SUITE_P(CodePages, ZorbStringCodePage, ::testing::Values(932u, 1252u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return "cp" + std::to_string(info.param);
                         });

}  // namespace
