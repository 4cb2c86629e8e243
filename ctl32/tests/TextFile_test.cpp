// Line and token reading and piecewise writing of TextFile.
#include "TextFile.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "TempFolder.h"

namespace {

// Gives each test a path in a temporary folder. WriteRaw and ReadRaw bypass TextFile and use
// binary mode, so a test controls and sees the exact bytes on disk, including carriage returns.
class TextFileTest : public testing::Test {
protected:
    void SetUp() override { m_path = m_folder.File("TextFileTest.txt"); }

    void WriteRaw(const std::string& bytes)
    {
        FILE* fp = fopen(m_path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), fp);
        fclose(fp);
    }
    std::string ReadRaw()
    {
        std::string bytes;
        FILE* fp = fopen(m_path.c_str(), "rb");
        if (!fp)
            return bytes;
        // An int rather than a char, so that a 0xFF byte is not taken for EOF.
        int c;
        while ((c = fgetc(fp)) != EOF)
            bytes += static_cast<char>(c);
        fclose(fp);
        return bytes;
    }
    // Every ReadLineAlloc result up to the first null, "<null>" last.
    std::vector<std::string> AllocatedLines(const char* mode = "rt")
    {
        std::vector<std::string> lines;
        TextFile file(m_path.c_str(), mode);
        // The limit ends the loop if the reader never returns null; the missing "<null>" entry
        // then fails the comparison.
        for (int i = 0; i < 10; ++i) {
            char* line = file.ReadLineAlloc();
            if (!line) {
                lines.push_back("<null>");
                break;
            }
            lines.push_back(line);
            // The caller owns each line and must release it with delete[].
            delete[] line;
        }
        return lines;
    }
    TempFolder m_folder{"textfile"};
    std::string m_path;
};

using Lines = std::vector<std::string>;

TEST_F(TextFileTest, ReadLineAllocAtTheEndOfTheFile)
{
    // A file ending in a line break yields one more empty line before null, and so does an empty
    // file. Without a final line break, null follows the last text directly: "a\nb" gives a, b,
    // null.
    struct Case {
        const char* content;
        Lines want;
        // clang-format off
    } cases[] = {
        {"a\nb\n", {"a", "b", "", "<null>"}},
        {"a\nb", {"a", "b", "<null>"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b", "", "<null>"}},
        {"", {"", "<null>"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        WriteRaw(c.content);
        EXPECT_EQ(AllocatedLines(), c.want);
        // In text mode the C runtime already turns CR LF into LF. In binary mode the CR reaches
        // ReadLineAlloc, which has to drop it itself.
        EXPECT_EQ(AllocatedLines("rb"), c.want) << "CR LF in binary mode";
    }
}

TEST_F(TextFileTest, ReadLineAllocSplitsLongLinesAndZeroesTheBlock)
{
    std::string longLine(3000, 'x');
    WriteRaw(longLine + "\nshort\n");
    // Leaves a freed block of the same size full of 0x77 bytes. If the heap hands it out again,
    // the zero check at the end sees any byte that was not cleared.
    void* dirty = malloc(2048);
    memset(dirty, 0x77, 2048);
    free(dirty);
    TextFile file(m_path.c_str(), "rt");
    char* first = file.ReadLineAlloc();
    ASSERT_NE(first, nullptr);
    // A block holds 2048 bytes, one of them for the NUL. The 3000 characters therefore come as
    // 2047 and then 953, and only the second piece consumes the line break.
    EXPECT_EQ(std::string(first), std::string(2047, 'x'));
    char* second = file.ReadLineAlloc();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::string(second), std::string(953, 'x'));
    char* third = file.ReadLineAlloc();
    ASSERT_NE(third, nullptr);
    EXPECT_STREQ(third, "short");
    // Starts at the NUL after the five letters of "short" and covers the rest of the block.
    for (int i = 5; i < 2048; ++i)
        ASSERT_EQ(third[i], 0) << i;
    delete[] first;
    delete[] second;
    delete[] third;
}

TEST_F(TextFileTest, ReadLineStopsAtTheEnd)
{
    WriteRaw("one\r\ntwo\nthree");
    TextFile file(m_path.c_str(), "rb");
    char buf[8];
    ASSERT_TRUE(file.ReadLine(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "one");
    ASSERT_TRUE(file.ReadLine(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "two");
    // A size of 4 leaves room for three characters and the NUL. The rest of the line is not lost:
    // the next call returns "ee".
    ASSERT_TRUE(file.ReadLine(buf, 4));
    EXPECT_STREQ(buf, "thr");
    ASSERT_TRUE(file.ReadLine(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "ee");
    EXPECT_FALSE(file.ReadLine(buf, sizeof(buf)));
}

TEST_F(TextFileTest, ClosedFileReadsAndWritesNothing)
{
    TextFile file;
    EXPECT_FALSE(file.IsOpen());
    char buf[16] = "junk";
    EXPECT_EQ(file.ReadLineAlloc(), nullptr);
    EXPECT_FALSE(file.ReadLine(buf, sizeof(buf)));
    EXPECT_EQ(file.ReadToken(buf, sizeof(buf), ","), 0);
    // The buffer must end up as an empty string, not with its old content, although there was
    // nothing to read.
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(file.SkipTo(","), 0);
    EXPECT_FALSE(file.WriteText("x"));
    EXPECT_FALSE(file.WriteTextThenChar("x", ','));
    EXPECT_FALSE(file.WriteCharThenText("x", ','));
    // The second argument is the character to append after the formatted text, with 0 for none.
    EXPECT_EQ(file.WriteFormat("%d", 0, 1), -1);
    EXPECT_EQ(file.WriteInt(1, 0), -1);
    EXPECT_FALSE(file.Seek(0, SEEK_SET));
    EXPECT_FALSE(TextFile("C:\\no\\such\\folder\\file.txt", "rt").IsOpen());
}

TEST_F(TextFileTest, ReadTokenStopsAtDelimitersNulAndTheEnd)
{
    // The length is given because the text contains a NUL, at which the plain constructor would
    // stop.
    WriteRaw(std::string("abc,def;;ghi\0jk,lm\xffno", 21));
    TextFile file(m_path.c_str(), "rb");
    // A NUL ends a token but is stored and counted, so "ghi" has length 4. With size 3, "jk" fills
    // the buffer and its comma stays unread, which makes the next token empty. The 0xFF byte ends
    // "lm" without being counted. A result of 0 can mean an empty token or the end of the file.
    struct Step {
        int size;
        std::string want;
    } steps[] = {
        {16, "abc"}, {16, "def"}, {16, ""}, {16, std::string("ghi\0", 4)}, {3, "jk"}, {16, ""},
        {16, "lm"},  {16, "no"},  {16, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.want);
        char buf[16];
        memset(buf, 'Z', sizeof(buf));
        int n = file.ReadToken(buf, s.size, ",;");
        EXPECT_EQ(n, static_cast<int>(s.want.size()));
        // Built from the length, since a token may contain a NUL.
        EXPECT_EQ(std::string(buf, n), s.want);
        for (int i = n; i < s.size; ++i)
            EXPECT_EQ(buf[i], 0) << "the rest stays zeroed";
    }
}

TEST_F(TextFileTest, ReadIntAndSkipTo)
{
    WriteRaw("name=12 -7 x 2147483647");
    TextFile file(m_path.c_str(), "rb");
    // Counts the four characters of "name"; the "=" is consumed but not counted.
    EXPECT_EQ(file.SkipTo("="), 4);
    int value = 99;
    EXPECT_EQ(file.ReadInt(&value, " "), 2);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(file.ReadInt(&value, " "), 2);
    EXPECT_EQ(value, -7);
    // The result is the token's length, not a success flag: "x" gives length 1 and value 0.
    EXPECT_EQ(file.ReadInt(&value, " "), 1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(file.ReadInt(&value, " "), 10);
    EXPECT_EQ(value, 2147483647);
    EXPECT_EQ(file.SkipTo("="), 0);
}

TEST_F(TextFileTest, WritesPiecesInOrder)
{
    {
        // The inner scope closes the file, so that buffered output is on disk before ReadRaw opens
        // it.
        TextFile file(m_path.c_str(), "wb");
        ASSERT_TRUE(file.IsOpen());
        EXPECT_TRUE(file.WriteText("a"));
        EXPECT_TRUE(file.WriteText(nullptr));
        EXPECT_TRUE(file.WriteTextThenChar("b", ','));
        EXPECT_TRUE(file.WriteCharThenText("c", ';'));
        // Null text counts as empty, so the character alone is written; a character of 0 in turn
        // writes nothing.
        EXPECT_TRUE(file.WriteTextThenChar(nullptr, 'x'));
        EXPECT_TRUE(file.WriteTextThenChar("y", 0));
        EXPECT_TRUE(file.WriteCharThenText(nullptr, 0));
        // The count includes the appended character: "|k=5" is four, plus the line break.
        EXPECT_EQ(file.WriteFormat("|%s=%d", '\n', "k", 5), 5);
        EXPECT_EQ(file.WriteFormat("%s", 0, "no end"), 6);
        EXPECT_EQ(file.WriteInt(-12, ' '), 4);
        EXPECT_EQ(file.WriteInt(7, 0), 1);
    }
    EXPECT_EQ(ReadRaw(), "ab,;cxy|k=5\nno end-12 7");
}

TEST_F(TextFileTest, TextModeWritesCrLfAndSeekRereads)
{
    TextFile file(m_path.c_str(), "w+t");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.WriteTextThenChar("first", '\n'));
    EXPECT_TRUE(file.WriteTextThenChar("second", '\n'));
    // The C library requires a reposition between writing and reading on a stream opened for both.
    ASSERT_TRUE(file.Seek(0, SEEK_SET));
    char buf[32];
    ASSERT_TRUE(file.ReadLine(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "first");
    ASSERT_TRUE(file.ReadLine(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "second");
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    // The reads above saw plain line ends; only the raw bytes show the CR that text mode added.
    EXPECT_EQ(ReadRaw(), "first\r\nsecond\r\n");
}

}  // namespace
