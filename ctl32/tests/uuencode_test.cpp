#include "uuencode.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

struct CodecCase {
    std::string bytes;
    const char* text;
};

// Bytes and their text; the final group of a count that is no multiple of three is
// filled with zero bits, so those cases decode to the bytes plus zero bytes.
const CodecCase kCodecCases[] = {
    {std::string("\x00\x10\x83", 3), "ABCD"},
    {"\xFF", ")wAA"},
    {"", ""},
    {"Man", "TWFu"},
    {"Ma", "TWEA"},
    {"\xFB\xEF\xBE", "(((("},  // 62 is "("
    {"\xFF\xFF\xFF", "))))"},  // 63 is ")"
    {std::string("\x00\x00\x00", 3), "AAAA"},
    // The whole alphabet in order.
    {std::string("\x00\x10\x83\x10\x51\x87\x20\x92\x8B\x30\xD3\x8F\x41\x14\x93\x51\x55\x97\x61\x96\x9B\x71\xD7\x9F"
                 "\x82\x18\xA3\x92\x59\xA7\xA2\x9A\xAB\xB2\xDB\xAF\xC3\x1C\xB3\xD3\x5D\xB7\xE3\x9E\xBB\xF3\xDF\xBF",
                 48),
     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789()"},
};

std::string Decode(const char* text)
{
    int count = -1;
    char* bytes = UUDecode(text, &count);
    EXPECT_NE(bytes, nullptr);
    std::string result(bytes, count > 0 ? count : 0);
    EXPECT_EQ(bytes[count], '\0') << "decoded bytes stay NUL-terminated";
    free(bytes);
    return result;
}

}  // namespace

TEST(UUEncode, TableOfVectors)
{
    for (const CodecCase& c : kCodecCases) {
        SCOPED_TRACE(c.text);
        char* text = UUEncode(c.bytes.data(), (int)c.bytes.size());
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        free(text);
    }
}

TEST(UUEncode, NegativeCountGivesEmptyText)
{
    char* text = UUEncode("abc", -4);
    EXPECT_STREQ(text, "");
    free(text);
}

TEST(UUDecode, TableOfVectors)
{
    for (const CodecCase& c : kCodecCases) {
        SCOPED_TRACE(c.text);
        std::string expected = c.bytes;
        expected.resize((c.bytes.size() + 2) / 3 * 3, '\0');
        EXPECT_EQ(Decode(c.text), expected);
    }
}

// Decoding ends at the first character outside the alphabet, the NUL included; a group
// of two or three valid characters still gives one or two bytes.
TEST(UUDecode, StopsAtForeignCharacter)
{
    const struct {
        const char* text;
        std::string bytes;
        // clang-format off
    } cases[] = {
        {"TWFu=TWFu", "Man"},
        {"TWFu TWFu", "Man"},
        {"TWFuTW", "ManM"},
        {"TWFuTWF", "ManMa"},
        {"TWFuT", "Man"},
        {"T", ""},
        {"=", ""},
        {"+/+/", ""},
        {"TW+u", "M"},
        {"TWF\xC1", "Ma"},
        {"", ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Decode(c.text), c.bytes);
    }
}

TEST(UUDecode, NullTextAndNullCount)
{
    EXPECT_EQ(Decode(nullptr), "");
    char* bytes = UUDecode("TWFu", nullptr);
    EXPECT_STREQ(bytes, "Man");
    free(bytes);
}

TEST(UUDecodeChar, Alphabet)
{
    const struct {
        char c;
        int value;
    } cases[] = {
        {'A', 0},  {'Z', 25}, {'a', 26}, {'z', 51},    {'0', 52},    {'9', 61},  {'(', 62},
        {')', 63}, {'=', -1}, {'+', -1}, {'/', -1},    {' ', -1},    {'\0', -1}, {'@', -1},
        {'[', -1}, {'`', -1}, {'{', -1}, {'\x80', -1}, {'\xC1', -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "character " << (int)(unsigned char)c.c);
        EXPECT_EQ(UUDecodeChar(c.c), c.value);
    }
}

// Every byte value at every position of a group, for the three group remainders.
TEST(UUEncode, RoundTripOfEveryByte)
{
    for (int length = 1; length <= 6; ++length) {
        for (int first = 0; first < 256; ++first) {
            std::string bytes;
            for (int i = 0; i < length; ++i)
                bytes += (char)(first + 37 * i);
            char* text = UUEncode(bytes.data(), length);
            ASSERT_EQ(strlen(text), 4u * ((length + 2) / 3));
            std::string decoded = Decode(text);
            free(text);
            ASSERT_EQ(decoded.size(), (size_t)(length + 2) / 3 * 3);
            ASSERT_EQ(decoded.substr(0, length), bytes) << "length " << length << " first " << first;
            ASSERT_EQ(decoded.find_first_not_of('\0', length), std::string::npos);
        }
    }
}
