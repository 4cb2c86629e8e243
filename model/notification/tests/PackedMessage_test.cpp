// The packed message text: what the join writes, and how the splitter reads decoded bytes
// under each reading of a second part without "|".
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>

#include "PackedMessage.h"
#include "uuencode.h"

namespace {

// The bytes of a literal, its NULs included (without the one that ends it).
template <size_t N> std::string Bytes(const char (&literal)[N])
{
    // N counts the literal's closing NUL, so N - 1 drops just that one: "only\0" has N = 6 and
    // gives five bytes. Without the length, the string would stop at the first NUL.
    return std::string(literal, N - 1);
}

std::string Encoded(const std::string& bytes)
{
    char* text = UUEncode(bytes.data(), (int)bytes.size());
    // Copied before the free; a null becomes "" because a std::string cannot be built from a null
    // pointer.
    std::string encoded = text ? text : "";
    free(text);
    return encoded;
}

// The decoded bytes; the codec has no padding, so a NUL may follow the last part.
std::string Decoded(const std::string& packed)
{
    int count = 0;
    char* bytes = UUDecode(packed.c_str(), &count);
    // The count is passed because NULs separate the parts; without it the string would end after
    // the first one.
    std::string decoded = bytes ? std::string(bytes, count) : std::string();
    free(bytes);
    return decoded;
}

TEST(PackedMessage, JoinsTheThreePartsEachEndedByItsNul)
{
    // The literals are split after each NUL: joined up, "\030" would be one octal escape instead
    // of a NUL followed by 30.
    struct Case {
        const char* name;
        std::string text, caption;
        long timeout, flags;
        std::string bytes;
    } cases[] = {
        // clang-format off
        {"all parts", "Printer", "Office", 30, 0x1044, Bytes("Printer\0" "30|Office\0" "4164\0")},
        {"empty text and caption", "", "", 0, 0, Bytes("\0" "0|\0" "0\0")},
        {"a bar in the caption", "t", "a|b", 5, 64, Bytes("t\0" "5|a|b\0" "64\0")},
        // clang-format on
    };
    // Compared in encoded form, so a NUL that decoding may add plays no part. The flags are
    // written in decimal: 0x1044 becomes 4164.
    for (const Case& c : cases)
        EXPECT_EQ(Encoded(c.bytes), PackMessageText(c.text, c.caption, c.timeout, c.flags)) << c.name;
}

TEST(PackedMessage, SplitsWhatTheJoinWrote)
{
    // The joined text has a bar, so both rules must read it alike.
    std::string bytes = Decoded(PackMessageText("Hello, Sales", "News", 120, 0x1800));
    for (TimingWithoutBar rule : {TimingWithoutBar::TimeoutFromPrefix, TimingWithoutBar::NoTimeoutNoCaption}) {
        MessageParts parts = SplitMessageText(bytes.data(), bytes.size(), rule);
        EXPECT_EQ("Hello, Sales", parts.text);
        EXPECT_EQ("News", parts.caption);
        EXPECT_EQ(120, parts.timeout);
        EXPECT_EQ(0x1800, parts.flags);
    }
}

TEST(PackedMessage, ReadsEachRuleOfASecondPartWithoutBarAndMissingParts)
{
    // The rule matters for "45x": the prefix rule reads 45 and stops at the x, the other gives 0.
    // The caption is empty and the flags are 16 under both.
    const TimingWithoutBar prefix = TimingWithoutBar::TimeoutFromPrefix, none = TimingWithoutBar::NoTimeoutNoCaption;
    struct Case {
        const char* name;
        std::string bytes;
        TimingWithoutBar rule;
        std::string text, caption;
        int timeout, flags;
    } cases[] = {
        // clang-format off
        {"no bar, prefix rule", Bytes("t\0" "45x\0" "16\0"), prefix, "t", "", 45, 16},
        {"no bar, agent rule", Bytes("t\0" "45x\0" "16\0"), none, "t", "", 0, 16},
        {"bar first", Bytes("t\0" "|cap\0" "8\0"), none, "t", "cap", 0, 8},
        {"first bar splits", Bytes("t\0" "7|a|b\0" "8\0"), prefix, "t", "a|b", 7, 8},
        {"text only, ended", Bytes("only\0"), prefix, "only", "", 0, 0},
        {"text only, no NUL", "only", none, "only", "", 0, 0},
        {"last part without its NUL", Bytes("t\0" "3|c\0" "32"), none, "t", "c", 3, 32},
        {"bytes after the third part", Bytes("t\0" "3|c\0" "32\0" "99\0"), prefix, "t", "c", 3, 32},
        {"nothing", "", prefix, "", "", 0, 0},
        // clang-format on
    };
    for (const Case& c : cases) {
        // The size is passed because some cases lack the last NUL and one has bytes beyond the
        // third part.
        MessageParts parts = SplitMessageText(c.bytes.data(), c.bytes.size(), c.rule);
        EXPECT_EQ(c.text, parts.text) << c.name;
        EXPECT_EQ(c.caption, parts.caption) << c.name;
        EXPECT_EQ(c.timeout, parts.timeout) << c.name;
        EXPECT_EQ(c.flags, parts.flags) << c.name;
    }
}

}  // namespace
