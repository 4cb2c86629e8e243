// Product strings: the built-in table, product.dat accepted, rejected and absent, and the
// once-per-process load of the process's own table.
#include "product.h"

#include <ctype.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "NyxBase.h"
#include "ScopedHandle.h"
#include "TempFolder.h"

namespace {

// The checksum a writer of product.dat stores: TextChecksum chained from 0 over the
// format line and every string line that is neither empty nor a ";" comment, each with
// its NUL as (length + 1) / 2 words.
DWORD ChecksumOver(const std::vector<std::string>& lines)
{
    DWORD sum = 0;
    for (const std::string& line : lines) {
        // The buffer is zeroed and longer than the line, so an odd length picks up a NUL in its
        // last word: "4" has length 1 and gives (1 + 1) / 2 = 1 word, the digit and a NUL. An even
        // length such as 4 gives 5 / 2 = 2 words, which the characters fill.
        std::vector<WORD> words(line.size() / 2 + 2, 0);
        memcpy(words.data(), line.data(), line.size());
        sum = TextChecksum(words.data(), static_cast<UINT>((line.size() + 1) / 2), sum);
    }
    return sum;
}

DWORD WriterChecksum(const std::string& formatLine, const std::vector<std::string>& strings)
{
    // The format line goes in first and unfiltered; the filter below applies to the strings alone.
    std::vector<std::string> counted(1, formatLine);
    for (const std::string& s : strings)
        if (!s.empty() && s[0] != ';')
            counted.push_back(s);
    return ChecksumOver(counted);
}

// Lower-case digits without a prefix, at most eight for a DWORD; the tests that need another
// spelling change the result themselves.
std::string Hex(DWORD value)
{
    char text[16];
    snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(value));
    return text;
}

// Numbering starts at 1 like the table's entries, so entry i is element i - 1 of the vector.
std::vector<std::string> Numbered(int count)
{
    std::vector<std::string> strings;
    for (int i = 1; i <= count; i++)
        strings.push_back("string " + std::to_string(i));
    return strings;
}

// A folder of its own in %TEMP% for the files of one test.
class ProductFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // m_path only names the file and nothing is created here, which
        // AbsentFileKeepsTheBuiltInTable relies on. m_folder is the form handed to
        // GetProductStringFrom.
        m_folder = m_temp.PathWithoutSlash();
        m_path = m_temp.File("product.dat");
    }

    void WriteRaw(const std::string& content)
    {
        // Binary mode keeps the line ends exactly as the test wrote them; text mode would turn
        // "\n" into "\r\n". Opening with "w" also empties the file, so a second write in one test
        // replaces the first.
        FILE* f = fopen(m_path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }
    void WriteLines(const std::vector<std::string>& lines, const char* lineEnd = "\n")
    {
        std::string content;
        for (const std::string& line : lines)
            content += line + lineEnd;
        WriteRaw(content);
    }
    // Format line, checksum line, then the strings.
    void WriteFile(const std::string& formatLine, const std::string& checksumLine,
                   const std::vector<std::string>& strings, const char* lineEnd = "\n")
    {
        std::vector<std::string> lines = {formatLine, checksumLine};
        lines.insert(lines.end(), strings.begin(), strings.end());
        WriteLines(lines, lineEnd);
    }
    // The checksum is computed from the same strings that are written, so such a file is valid
    // unless a test changes it.
    void WriteGoodFile(const std::vector<std::string>& strings)
    {
        WriteFile("4", Hex(WriterChecksum("4", strings)), strings);
    }

    static void ExpectAll(const ProductStrings& table, const char* text)
    {
        for (int i = 1; i <= PRODUCT_STRING_COUNT; i++)
            EXPECT_STREQ(table.Get(i), text) << "entry " << i;
    }

    TempFolder m_temp{"zorb_product"};
    std::string m_folder;
    std::string m_path;
};

TEST(ProductStrings, BuiltInTable)
{
    ProductStrings table;
    EXPECT_STREQ(table.Get(PS_COMPANY), "Corvane");
    EXPECT_STREQ(table.Get(PS_PRODUCT), "Zorbix");
    EXPECT_STREQ(table.Get(3), "ZORB");
    EXPECT_STREQ(table.Get(4), "ZORB");
    EXPECT_STREQ(table.Get(PS_FILE_ABBREV), "ZORB");
    EXPECT_STREQ(table.Get(PS_DATA_FOLDER), "Corvane\\Zorbix");
    // Entries count from 1 to 11, so 0 and 12 are the nearest indexes outside the table. They give
    // a marker text, not a null pointer.
    for (int index : {0, -1, 12, 1000})
        EXPECT_STREQ(table.Get(index), "??I") << index;
}

TEST(ProductStrings, SetOtherProductTakesUpTo31Characters)
{
    ProductStrings table;
    // 31 characters is the longest text taken and 32 the first one refused.
    EXPECT_TRUE(table.SetOtherProduct(std::string(31, 'n').c_str()));
    EXPECT_EQ(std::string(table.Get(PS_OTHER_PRODUCT)), std::string(31, 'n'));
    EXPECT_FALSE(table.SetOtherProduct(std::string(32, 'm').c_str()));
    EXPECT_FALSE(table.SetOtherProduct(nullptr));
    // A refused text is neither cut nor stored: the entry still holds the 31 characters of the
    // successful call.
    EXPECT_EQ(std::string(table.Get(PS_OTHER_PRODUCT)), std::string(31, 'n'));
}

TEST_F(ProductFileTest, AbsentFileKeepsTheBuiltInTable)
{
    ProductStrings table;
    EXPECT_EQ(table.LoadFile(m_path.c_str()), ProductStrings::FILE_ABSENT);
    EXPECT_STREQ(table.Get(PS_COMPANY), "Corvane");
    EXPECT_STREQ(table.Get(PS_DATA_FOLDER), "Corvane\\Zorbix");
    EXPECT_STREQ(table.Get(12), "??I");
}

TEST_F(ProductFileTest, ElevenStringsReplaceTheTable)
{
    std::vector<std::string> strings = Numbered(11);
    WriteGoodFile(strings);
    ProductStrings table;
    ASSERT_EQ(table.LoadFile(m_path.c_str()), ProductStrings::FILE_ACCEPTED);
    // The comparison with a std::string compares the texts, not the pointers.
    for (int i = 1; i <= 11; i++)
        EXPECT_EQ(table.Get(i), strings[i - 1]);
    EXPECT_STREQ(table.Get(12), "??I");
}

TEST_F(ProductFileTest, FiveStringsLeaveTheRestUnset)
{
    WriteGoodFile({"Acme", "Widget", "WDG", "WDG", "WDGF"});
    ProductStrings table;
    ASSERT_EQ(table.LoadFile(m_path.c_str()), ProductStrings::FILE_ACCEPTED);
    EXPECT_STREQ(table.Get(1), "Acme");
    EXPECT_STREQ(table.Get(5), "WDGF");
    for (int i = 6; i <= 11; i++)
        EXPECT_STREQ(table.Get(i), "??I") << "entry " << i;
}

TEST_F(ProductFileTest, CommentAndEmptyLinesTakeEntriesButNotTheChecksum)
{
    // Entries 2 and 3 are the comment and the empty line, kept as they stand, while the checksum
    // runs over "4", "Acme" and "WDG" only.
    std::vector<std::string> strings = {"Acme", "; a comment", "", "WDG"};
    WriteGoodFile(strings);
    ProductStrings table;
    ASSERT_EQ(table.LoadFile(m_path.c_str()), ProductStrings::FILE_ACCEPTED);
    EXPECT_STREQ(table.Get(1), "Acme");
    EXPECT_STREQ(table.Get(2), "; a comment");
    EXPECT_STREQ(table.Get(3), "");
    EXPECT_STREQ(table.Get(4), "WDG");
}

TEST_F(ProductFileTest, LinesPastEntryElevenAreChecksummed)
{
    // Strings 12 and 13 have no entry to go to, but they still count in the checksum.
    std::vector<std::string> strings = Numbered(13);
    WriteGoodFile(strings);
    ProductStrings accepted;
    EXPECT_EQ(accepted.LoadFile(m_path.c_str()), ProductStrings::FILE_ACCEPTED);
    EXPECT_STREQ(accepted.Get(11), "string 11");

    // A checksum over the first eleven only does not match.
    WriteFile("4", Hex(WriterChecksum("4", Numbered(11))), strings);
    // A fresh table, so the result of the load above cannot influence this one.
    ProductStrings rejected;
    EXPECT_EQ(rejected.LoadFile(m_path.c_str()), ProductStrings::FILE_REJECTED);
}

TEST_F(ProductFileTest, ChecksumLineMayCarryPrefixAndCapitals)
{
    std::vector<std::string> strings = {"Acme", "Widget"};
    std::string hex = Hex(WriterChecksum("4", strings));
    // Only the digits are raised; the "0x" is put in front afterwards and stays lower case.
    for (char& c : hex)
        c = static_cast<char>(toupper(c));
    WriteFile("4", "0x" + hex, strings);
    ProductStrings table;
    EXPECT_EQ(table.LoadFile(m_path.c_str()), ProductStrings::FILE_ACCEPTED);
    EXPECT_STREQ(table.Get(2), "Widget");
}

TEST_F(ProductFileTest, CrLfLineEndsAreRemoved)
{
    std::vector<std::string> strings = {"Acme", "Widget"};
    // The checksum is taken over the lines without "\r", so the load succeeds only if the carriage
    // return is removed before summing as well as before storing.
    WriteFile("4", Hex(WriterChecksum("4", strings)), strings, "\r\n");
    ProductStrings table;
    ASSERT_EQ(table.LoadFile(m_path.c_str()), ProductStrings::FILE_ACCEPTED);
    EXPECT_STREQ(table.Get(1), "Acme");
}

TEST_F(ProductFileTest, OverlongLineIsCutAndDoesNotSpillIntoTheNextEntry)
{
    std::string longLine(200, 'L');
    // Of the 200 characters 126 are kept and the other 74 dropped. The checksum covers the cut
    // line, so the loader has to sum what it stores, and "second" must still arrive as entry 2.
    std::string cut(126, 'L');
    WriteFile("4", Hex(WriterChecksum("4", {cut, "second"})), {longLine, "second"});
    ProductStrings table;
    ASSERT_EQ(table.LoadFile(m_path.c_str()), ProductStrings::FILE_ACCEPTED);
    EXPECT_EQ(std::string(table.Get(1)), cut);
    EXPECT_STREQ(table.Get(2), "second");
    EXPECT_STREQ(table.Get(3), "??I");
}

TEST_F(ProductFileTest, UnreadableFileIsRejected)
{
    WriteGoodFile({"Acme"});
    // Share mode 0 makes every other open of the file fail while this handle is held. The file
    // exists, so the result has to be FILE_REJECTED and not FILE_ABSENT.
    KernelHandle held(CreateFileA(m_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(held.Get(), INVALID_HANDLE_VALUE);
    ProductStrings table;
    EXPECT_EQ(table.LoadFile(m_path.c_str()), ProductStrings::FILE_REJECTED);
    // The entries keep the outcome of the load; releasing the file afterwards does not bring its
    // strings back.
    held.Close();
    ExpectAll(table, "??F");
}

// Files that must not take effect: every entry reads "??F".
struct RejectedCase {
    // Also becomes the last part of the test's name, so it may hold only letters and digits and
    // must be unique among the cases.
    const char* name;
    std::string content;
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of the
// bytes of the structure.
void PrintTo(const RejectedCase& c, std::ostream* os)
{
    *os << c.name;
}

// Writes one list of strings but sums another. Passing the same list twice gives a matching
// checksum, so that only the format line can be at fault; passing different lists makes the
// checksum the fault.
std::string GoodContentWith(const std::string& formatLine, const std::vector<std::string>& strings,
                            const std::vector<std::string>& checksummed)
{
    std::string content = formatLine + "\n" + Hex(WriterChecksum(formatLine, checksummed)) + "\n";
    for (const std::string& s : strings)
        content += s + "\n";
    return content;
}

// ProductFileTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ProductFileRejected : public ProductFileTest, public ::testing::WithParamInterface<RejectedCase> {};

TEST_P(ProductFileRejected, EveryEntryReadsBadFile)
{
    WriteRaw(GetParam().content);
    ProductStrings table;
    EXPECT_EQ(table.LoadFile(m_path.c_str()), ProductStrings::FILE_REJECTED);
    ExpectAll(table, "??F");
    EXPECT_STREQ(table.Get(12), "??I");
}

const std::vector<std::string> kStrings = {"Acme", "Widget", "WDG"};

// The two format cases carry a matching checksum, so the format line alone must reject them.
// CommentCounted sums a line too many and FormatLineNotCounted one too few. "zz" holds no hex
// digit and parses to 0, like the plain "0"; neither is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProductFileRejected,
    ::testing::Values(RejectedCase{"FormatThree", GoodContentWith("3", kStrings, kStrings)},
                      RejectedCase{"FormatText", GoodContentWith("four", kStrings, kStrings)},
                      RejectedCase{"EditedString", GoodContentWith("4", {"Acme", "Widgef", "WDG"}, kStrings)},
                      RejectedCase{"CommentCounted", "4\n" + Hex(ChecksumOver({"4", "Acme", ";x"})) + "\nAcme\n;x\n"},
                      RejectedCase{"FormatLineNotCounted", "4\n" + Hex(ChecksumOver({"Acme"})) + "\nAcme\n"},
                      RejectedCase{"ZeroChecksum", "4\n0\nAcme\n"}, RejectedCase{"GarbageChecksum", "4\nzz\nAcme\n"},
                      RejectedCase{"NoChecksumLine", "4\n"}, RejectedCase{"EmptyFile", ""}),
    [](const ::testing::TestParamInfo<RejectedCase>& info) { return std::string(info.param.name); });

struct HexCase {
    const char* text;
    DWORD value;
};

TEST(ProductParseHexChecksum, Cases)
{
    // Characters that are not hex digits are passed over: "12 34" gives 0x1234 and "-7" gives 7.
    // Digits before an "x" do not count, so "ax5" gives 5. Of nine digits the low 32 bits remain,
    // which makes "100000000" zero.
    const HexCase cases[] = {
        {"1a2B", 0x1a2b}, {"0x1F", 0x1f},           {"0X1f", 0x1f}, {"", 0},     {"zz", 0},        {"12 34", 0x1234},
        {"ax5", 0x5},     {"fedcba98", 0xfedcba98}, {"g1h2", 0x12}, {"-7", 0x7}, {"100000000", 0}, {"0x", 0},
    };
    for (const HexCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseHexChecksum(c.text), c.value);
    }
    EXPECT_EQ(ParseHexChecksum(nullptr), 0u);
}

// The process's own table. Each test of this executable runs in a process of its own, and
// these two depend on being the first to touch the table.
class ProductProcessTable : public ProductFileTest {};

TEST_F(ProductProcessTable, FirstLoadReadsTheGivenFolderAndNoOtherLater)
{
    WriteGoodFile({"Acme", "Widget", "WDG"});
    // This first call loads the table from the given folder; the GetProductString calls after it
    // read that same table.
    EXPECT_STREQ(GetProductStringFrom(1, m_folder.c_str()), "Acme");
    EXPECT_STREQ(GetProductString(2), "Widget");
    EXPECT_STREQ(GetProductString(6), "??I");
    EXPECT_STREQ(GetProductString(12), "??I");

    // Loaded once: a file changed afterwards, or another folder, changes nothing.
    WriteGoodFile({"Other"});
    // The second file is valid too, so "Acme" can only come from the table already in memory.
    EXPECT_STREQ(GetProductStringFrom(1, m_folder.c_str()), "Acme");
    EXPECT_STREQ(GetProductStringFrom(1, "C:\\"), "Acme");

    // SetProductString returns 1 when the text is taken and 0 when it is refused. It has the same
    // limit of 31 characters as SetOtherProduct, and it refuses PS_COMPANY whatever the length.
    EXPECT_EQ(SetProductString(PS_OTHER_PRODUCT, "Second line"), 1);
    EXPECT_STREQ(GetProductString(PS_OTHER_PRODUCT), "Second line");
    EXPECT_EQ(SetProductString(PS_OTHER_PRODUCT, std::string(32, 'x').c_str()), 0);
    EXPECT_EQ(SetProductString(PS_COMPANY, "x"), 0);
    EXPECT_STREQ(GetProductString(PS_COMPANY), "Acme");
}

TEST(ProductTableBesideProgram, NoFileGivesTheBuiltInStrings)
{
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, sizeof program);
    std::string beside(program);
    // Keeps the path up to and including the last backslash: "C:\t\a.exe" becomes
    // "C:\t\product.dat".
    beside = beside.substr(0, beside.rfind('\\') + 1) + "product.dat";
    // Tested before the first call that loads the table, since a file found there would replace
    // the strings expected below.
    if (GetFileAttributesA(beside.c_str()) != INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "a product.dat lies beside the test program";
    EXPECT_STREQ(GetProductString(1), "Corvane");
    EXPECT_STREQ(GetProductString(PS_DATA_FOLDER), "Corvane\\Zorbix");
    EXPECT_STREQ(GetProductString(12), "??I");
    // An empty folder behaves as the program's folder; the table is loaded by now anyway.
    EXPECT_STREQ(GetProductStringFrom(2, ""), "Zorbix");
}

}  // namespace
