#include "yenc.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

std::string Encode(const std::string& bytes)
{
    char* text = reinterpret_cast<char*>(1);
    int count = YEncEncode(bytes.data(), (int)bytes.size(), &text);
    if (!text) {
        EXPECT_EQ(count, 0);
        return "<null>";
    }
    EXPECT_EQ((size_t)count, strlen(text));
    std::string result(text, count);
    free(text);
    return result;
}

std::string Decode(const std::string& text, int count)
{
    char* bytes = nullptr;
    int stored = YEncDecode(text.c_str(), count, &bytes);
    EXPECT_NE(bytes, nullptr);
    std::string result(bytes, stored > 0 ? stored : 0);
    free(bytes);
    return result;
}

std::string Decode(const std::string& text)
{
    return Decode(text, (int)text.size());
}

struct YEncCase {
    std::string bytes;
    const char* text;
    const char* why;
};

// clang-format off
const YEncCase kCases[] = {
    {"\xD6", "=@", "becomes NUL"},
    {"\xDF", "=I", "becomes TAB"},
    {"\xE0", "=J", "becomes LF"},
    {"\xE3", "=M", "becomes CR"},
    {"\x04", "=n", "becomes a full stop"},
    {"\x13", "=}", "becomes an equals sign"},
    {std::string("\x00", 1), "*", "plain"},
    {"\x37", "a", "plain"},
    {"\xFF", ")", "wraps round"},
    {"\xD5", "\xFF", "plain high byte"},
    {"\xD7", "\x01", "control byte other than the six travels plain"},
    {"\x14", ">", "plain neighbour of an escaped value"},
    {std::string("\x37\xD6\x38\x00\x13", 5), "a=@b*=}", "mixed"},
};
// clang-format on

}  // namespace

TEST(YEncEncode, TableOfVectors)
{
    for (const YEncCase& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Encode(c.bytes), c.text);
    }
}

TEST(YEncDecode, TableOfVectors)
{
    for (const YEncCase& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Decode(c.text), c.bytes);
    }
}

TEST(YEncEncode, NothingToEncodeGivesNull)
{
    EXPECT_EQ(Encode(""), "<null>");
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(YEncEncode("abc", -1, &text), 0);
    EXPECT_EQ(text, nullptr);
}

// All 256 values: the six escaped results take two characters, every other one; the
// text holds none of the six except "=" as the escape mark, and decodes back.
TEST(YEncEncode, EveryByteRoundTrip)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += (char)i;
    std::string text = Encode(bytes);
    EXPECT_EQ(text.size(), 256u + 6u);
    EXPECT_EQ(text.find_first_of(std::string("\0\t\n\r.", 5)), std::string::npos);
    int escapes = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=') {
            ++escapes;
            ++i;  // the escaped character itself may be anything
        }
    }
    EXPECT_EQ(escapes, 6);
    EXPECT_EQ(Decode(text), bytes);
}

TEST(YEncEncode, NeverMoreThanTwiceTheBytes)
{
    // Only bytes that need escapes: the worst case.
    std::string worst = std::string("\xD6\xDF\xE0\xE3\x04\x13", 6);
    for (int n = 1; n <= 3; ++n)
        worst += worst;
    std::string text = Encode(worst);
    EXPECT_EQ(text.size(), 2 * worst.size());
    EXPECT_EQ(Decode(text), worst);
}

// The count limits the characters read; a NUL ends decoding early; an "=" with nothing
// after it within the count is dropped without reading on.
TEST(YEncDecode, CountNulAndTrailingEscape)
{
    const struct {
        std::string text;
        int count;
        std::string bytes;
        // clang-format off
    } cases[] = {
        {"ab", 1, "\x37"},
        {"ab", 2, "\x37\x38"},
        {std::string("ab\0cd", 5), 5, "\x37\x38"},
        {"a=", 2, "\x37"},
        {"=", 1, ""},
        {"a=@", 2, "\x37"},
        {"a=@", 3, "\x37\xD6"},
        {"=A", 2, "\xD7"},  // any character may follow "="
        {"abc", 0, ""},
        {"abc", -5, ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" count " << c.count);
        EXPECT_EQ(Decode(c.text, c.count), c.bytes);
    }
}

TEST(YEncCrc32Update, StandardCheckValues)
{
    const struct {
        std::string bytes;
        uint32_t crc;  // the finished CRC-32, with its final XOR
        // clang-format off
    } cases[] = {
        {"", 0x00000000},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
        {std::string("\x00", 1), 0xD202EF8D},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        uint32_t crc = 0xFFFFFFFF;
        int counter = 5;
        for (char b : c.bytes)
            YEncCrc32Update((unsigned char)b, &crc, &counter);
        EXPECT_EQ(crc ^ 0xFFFFFFFF, c.crc);
        EXPECT_EQ(counter, 5 + (int)c.bytes.size());
    }
}
