/*
 * Checks three layers: the MD5 functions that hashvault.dll exports, the key digest HashKeyText
 * returns, and the reversible scrambling of key texts. The library is loaded at run time and
 * driven through function pointers, so its results are compared with known digests without
 * HashKeyText in between. What HashKeyText does when the library is absent is observed in a child
 * process, which reports by exit code. The scrambling tests go through two helpers that surround
 * each output area with filler, so every call also checks how far was written.
 */
#include "keydigest.h"

#include "ChildProcess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

// The stand-in hash library as the system binds it: by name, C calling convention.
struct HashvaultDll : testing::Test {
    // These signatures must agree with the exports, since GetProcAddress carries no type
    // information. Update and Final return 1 when they accept the call and 0 when they refuse it;
    // Final takes the digest area first and the context second.
    typedef void* (*CreateProc)(void);
    typedef int (*UpdateProc)(void*, const void*, size_t);
    typedef int (*FinalProc)(unsigned char*, void*);
    typedef void (*DestroyProc)(void*);

    HMODULE module = nullptr;
    CreateProc create = nullptr;
    UpdateProc update = nullptr;
    FinalProc finish = nullptr;
    DestroyProc destroy = nullptr;

    template <typename Proc> Proc Bind(const char* name)
    {
        // The step through void* keeps compilers from warning about a cast between unrelated
        // function pointer types. A name that is not exported gives null, which SetUp catches
        // after all four are bound.
        return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
    void SetUp() override
    {
        module = LoadLibraryA("hashvault.dll");
        ASSERT_NE(module, nullptr) << "error " << GetLastError();
        create = Bind<CreateProc>("MD5_Create");
        update = Bind<UpdateProc>("MD5_Update");
        finish = Bind<FinalProc>("MD5_Final");
        destroy = Bind<DestroyProc>("MD5_Destroy");
        // A fatal failure here skips the test body, so the tests can call the four pointers
        // unchecked. TearDown still runs then, which is why it tests module before freeing it.
        ASSERT_TRUE(create && update && finish && destroy);
    }
    void TearDown() override
    {
        if (module)
            FreeLibrary(module);
    }

    // The digest in hexadecimal, the text fed in pieces of at most chunk bytes.
    std::string Md5Hex(const std::string& text, size_t chunk)
    {
        // One context lives through create, update, finish and destroy in that order. The checks
        // are EXPECT because the ASSERT macros return without a value and so cannot stand in a
        // function that returns a string.
        void* context = create();
        EXPECT_NE(context, nullptr);
        // chunk must not be zero, or done would never advance. The 14 bytes of "message digest" in
        // pieces of 3 go in as 3, 3, 3, 3 and 2; an empty text makes no update call at all.
        for (size_t done = 0; done < text.size(); done += chunk)
            EXPECT_EQ(update(context, text.data() + done, std::min(chunk, text.size() - done)), 1);
        unsigned char digest[16];
        EXPECT_EQ(finish(digest, context), 1);
        destroy(context);
        // Room for 32 digits and a NUL. Each snprintf writes two digits and a NUL that the next
        // one overwrites; the last, at offset 30, leaves its NUL in hex[32].
        char hex[33];
        for (int i = 0; i < 16; ++i)
            snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        return hex;
    }
};

// The test suite of RFC 1321, appendix A.5.
const struct {
    const char* text;
    const char* md5;
} kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

}  // namespace

TEST_F(HashvaultDll, Rfc1321TestSuite)
{
    // Pieces that split blocks and the padding at every kind of boundary.
    const size_t chunks[] = {1, 3, 7, 55, 56, 63, 64, 65, 1000};
    for (const auto& c : kRfc1321Suite) {
        for (size_t chunk : chunks) {
            SCOPED_TRACE(testing::Message() << '"' << c.text << "\" in pieces of " << chunk);
            EXPECT_EQ(Md5Hex(c.text, chunk), c.md5);
        }
    }
}

TEST_F(HashvaultDll, LengthsAroundTheBlockSize)
{
    // Digests of "a" repeated n times, around the 56-byte padding limit and 64-byte blocks.
    const struct {
        // MD5 padding adds at least one byte and an 8-byte length. 55 + 1 + 8 = 64 just fills a
        // block, while 56 bytes need another; 119 and 120 are the same pair one block later.
        size_t length;
        const char* md5;
        // clang-format off
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {57, "652b906d60af96844ebd21b674f35e93"},
        {64, "014842d480b571495a4a0363793f7367"},
        {119, "8a7bd0732ed6a28ce75f6dabc90e1613"},
        {120, "5f61c0ccad4cac44c75ff505e1f1e537"},
        {1000, "cabe45dcc9ae5b66ba86600cca6b8ba8"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes");
        EXPECT_EQ(Md5Hex(std::string(c.length, 'a'), 64), c.md5);
    }
}

TEST_F(HashvaultDll, RefusesMissingAndFinishedContexts)
{
    unsigned char digest[16];
    EXPECT_EQ(update(nullptr, "a", 1), 0);
    EXPECT_EQ(finish(digest, nullptr), 0);
    // There is no result to check: the test passes this step by not crashing.
    destroy(nullptr);

    void* context = create();
    ASSERT_NE(context, nullptr);
    // Finishing closes the context to further use but does not release it: the two calls below are
    // refused with 0, and destroy is still needed.
    EXPECT_EQ(finish(digest, context), 1);
    EXPECT_EQ(update(context, "a", 1), 0);
    EXPECT_EQ(finish(digest, context), 0);
    destroy(context);
}

// The library exports the four MD5 names, undecorated, and nothing else.
TEST_F(HashvaultDll, ExportsExactlyTheFourNames)
{
    // A module handle is the address at which the image is mapped, so the offsets stored in its
    // headers become pointers by adding base.
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // Without an export directory the offset is 0, and the code below would read the DOS header as
    // an export table.
    ASSERT_NE(dir.VirtualAddress, 0u);
    const IMAGE_EXPORT_DIRECTORY* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const DWORD* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::set<std::string> found;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        found.insert(reinterpret_cast<const char*>(base + names[i]));
    EXPECT_EQ(found, (std::set<std::string>{"MD5_Create", "MD5_Destroy", "MD5_Final", "MD5_Update"}));
    // The address table also counts exports that have only an ordinal, which the set of names
    // above cannot show.
    EXPECT_EQ(exports->NumberOfFunctions, 4u);
}

namespace {

// Copies the digest into a string and frees the block, which belongs to the caller. Null becomes
// "<null>", which no 24-character digest can equal.
std::string Digest(const char* text)
{
    char* digest = HashKeyText(text);
    if (!digest)
        return "<null>";
    std::string result = digest;
    free(digest);
    return result;
}

}  // namespace

// MD5 in the base-64 variant: 24 characters ending "AA", with "(" and ")" for 62 and 63.
TEST(HashKeyText, TableOfDigests)
{
    // The 16 digest bytes are 128 bits, so 22 characters of 6 bits carry them and "AA" stands
    // where usual base-64 has "==". For the empty text the first bytes d4 1d 8c give "1B2M". The
    // last two rows differ only in letter case.
    const struct {
        const char* text;
        const char* digest;
        // clang-format off
    } cases[] = {
        {"", "1B2M2Y8AsgTpgAmY7PhCfgAA"},
        {"abc", "kAFQmDzST7DWlj99KOF)cgAA"},
        {"GatewayKey1", "bd8I)BYNei6oIy6UPx(yKgAA"},
        {"GATEWAYKEY1", "Z9pd2d1WhDRAcmlQpMMmeQAA"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string digest = Digest(c.text);
        EXPECT_EQ(digest, c.digest);
        EXPECT_EQ(digest.size(), 24u);
        EXPECT_EQ(digest.substr(22), "AA");
    }
}

TEST(HashKeyText, EqualTextsEqualDigestsCaseSensitive)
{
    EXPECT_EQ(Digest("OperatorPass"), Digest("OperatorPass"));
    EXPECT_NE(Digest("OperatorPass"), Digest("operatorpass"));
    EXPECT_EQ(Digest(nullptr), "<null>");
}

namespace {

// Runs the child's digest scenario with the folder current; its exit code.
DWORD RunDigestChild(const std::string& exe, const std::string& folder)
{
    // The path is quoted in the command line so that a folder name with spaces stays one argument.
    ChildOptions options;
    options.folder = folder;
    options.output = ChildOutput::None;
    return RunProgram("\"" + exe + "\" digest", options).exitCode;
}

}  // namespace

// Beside the hash library the child gets a digest; copied to a folder without it, the
// child gets null from every call and ends normally.
TEST(HashKeyText, WithoutHashLibraryGivesNull)
{
    std::string bin = ProgramFolder();
    std::string child = bin + "keydigest_child.exe";
    // The exit codes are those of keydigest_child: 10 for a digest, 20 for null. The child calls
    // HashKeyText twice and exits with 30 if the two outcomes differ.
    EXPECT_EQ(RunDigestChild(child, bin), 10u);

    // Windows looks for a library in the folder of the running program, so the executable itself
    // has to move; changing only the current folder would still let the child find the library.
    TempFolder folder("keydigest");
    std::string copy = folder.File("keydigest_child.exe");
    ASSERT_TRUE(CopyFileA(child.c_str(), copy.c_str(), FALSE)) << "error " << GetLastError();
    EXPECT_FALSE(FileExists(folder.File("hashvault.dll")));
    EXPECT_EQ(RunDigestChild(copy, folder.Path()), 20u);
}

namespace {

// The three seeds the program names, and both ends of the 16-bit range.
const unsigned short kSeeds[] = {SCRAMBLE_SEED_STORED_KEY, SCRAMBLE_SEED_NEW_PASSWORD, SCRAMBLE_SEED_SERVER_KEY, 0x0000,
                                 0xFFFF};

// All are shorter than the limit of 64 used with them, so none is cut. The row of escapes has
// bytes of 0x80 and above, which are negative where char is signed.
const char* const kTexts[] = {
    "",
    "A",
    "GATEWAYKEY",
    "abc123",
    "AAAAAAAAAAAAAAA",
    "Pass word=1;\"'",
    "\x81\x40\x82\xA0\xE9\xFF\x01",
    "exactly sixteen.",
};

// limit counts plain characters including the NUL, so at most limit - 1 are scrambled, into 2 *
// (limit - 1) characters and a NUL. With limit 16 that is 31 bytes; the filler after them must
// survive. limit must be at least 1.
std::string Scramble(unsigned short seed, const char* text, int limit)
{
    std::string out(2 * limit + 8, '#');
    ScrambleText(seed, text, &out[0], limit);
    // Nothing is written past the 2 * limit - 1 bytes the area must hold.
    EXPECT_EQ(out.find_first_not_of('#', 2 * limit - 1), std::string::npos);
    return out.c_str();
}

// Here limit is the size of the output area itself, NUL included, and the filler starts right
// behind it.
std::string Unscramble(unsigned short seed, const char* scrambled, int limit)
{
    std::string out(limit + 8, '#');
    UnscrambleText(seed, scrambled, &out[0], limit);
    EXPECT_EQ(out.find_first_not_of('#', limit), std::string::npos);
    return out.c_str();
}

}  // namespace

TEST(ScrambleText, RoundTripsWithTheSameSeed)
{
    for (unsigned short seed : kSeeds) {
        for (const char* text : kTexts) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " text " << text);
            std::string scrambled = Scramble(seed, text, 64);
            EXPECT_EQ(scrambled.size(), 2 * strlen(text));
            EXPECT_EQ(Unscramble(seed, scrambled.c_str(), 64), text);
        }
    }
}

// Two printable characters per byte: the first from "9" to "H", the second from "A" to
// "P"; the stored text shows nothing of the plain one.
TEST(ScrambleText, TwoPrintableCharactersPerByte)
{
    // Each range has 16 characters, so a pair has 16 * 16 = 256 forms, one for each byte value.
    for (unsigned short seed : kSeeds) {
        std::string scrambled = Scramble(seed, "GATEWAYKEYGATEWAYKEY", 64);
        ASSERT_EQ(scrambled.size(), 40u);
        for (size_t i = 0; i < scrambled.size(); i += 2) {
            EXPECT_GE(scrambled[i], '9');
            EXPECT_LE(scrambled[i], 'H');
            EXPECT_GE(scrambled[i + 1], 'A');
            EXPECT_LE(scrambled[i + 1], 'P');
        }
        EXPECT_EQ(scrambled.find("GATEWAY"), std::string::npos);
    }
}

TEST(ScrambleText, LengthRules)
{
    // The scrambled length is twice the smaller of textLength and limit - 1: 20 characters with
    // limit 16 give 2 * 15 = 30, and limit 1 leaves room for the NUL alone.
    const struct {
        size_t textLength;
        int limit;
        size_t scrambledLength;
    } cases[] = {
        {0, 16, 0}, {20, 16, 30}, {15, 16, 30}, {16, 16, 30},    {14, 16, 28},
        {3, 16, 6}, {5, 1, 0},    {31, 32, 62}, {200, 128, 254},
    };
    const std::string source = std::string(200, 'K') + "0123456789";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.textLength << " characters, limit " << c.limit);
        // Takes the text from the end of source, so that longer texts end in distinct digits and a
        // cut at the wrong place shows. Length 20 gives ten K and then 0123456789, of which limit
        // 16 keeps the K and 01234.
        std::string text = source.substr(source.size() - c.textLength);
        std::string scrambled = Scramble(SCRAMBLE_SEED_STORED_KEY, text.c_str(), c.limit);
        EXPECT_EQ(scrambled.size(), c.scrambledLength);
        // One more than the limit used for scrambling, so that any shortening comes from
        // ScrambleText and not from this call.
        EXPECT_EQ(Unscramble(SCRAMBLE_SEED_STORED_KEY, scrambled.c_str(), c.limit + 1),
                  text.substr(0, c.scrambledLength / 2));
    }
}

TEST(UnscrambleText, LimitOddCharacterAndOtherSeed)
{
    const unsigned short seed = SCRAMBLE_SEED_NEW_PASSWORD;
    // 17 is the 16 characters and the NUL, so nothing is cut. Below, limit 9 returns 8 characters
    // and limit 1 an empty text.
    std::string scrambled = Scramble(seed, "Operator16Chars!", 17);
    ASSERT_EQ(scrambled.size(), 32u);
    EXPECT_EQ(Unscramble(seed, scrambled.c_str(), 9), "Operator");
    EXPECT_EQ(Unscramble(seed, scrambled.c_str(), 1), "");
    // The 33rd character is half a pair and is ignored.
    EXPECT_EQ(Unscramble(seed, (scrambled + "C").c_str(), 17), "Operator16Chars!");
    EXPECT_EQ(Unscramble(seed, "", 17), "");

    // Another seed scrambles differently and unscrambles to something else.
    EXPECT_NE(Scramble(SCRAMBLE_SEED_STORED_KEY, "Operator16Chars!", 17), scrambled);
    EXPECT_NE(Unscramble(SCRAMBLE_SEED_STORED_KEY, scrambled.c_str(), 17), "Operator16Chars!");
    // Text that was never scrambled gives bytes, within the limit.
    EXPECT_LE(Unscramble(seed, "not scrambled at all", 8).size(), 7u);
}
