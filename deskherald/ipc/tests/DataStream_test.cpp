/*
 * Checks the byte layout, the bounds checks and the copying rules of CDataStream. A table of
 * RoundTrip rows drives one parameterised test: a row's writer fills a stream, the bytes are
 * compared as hex text, and its reader takes the value back from the whole stream and then fails
 * on each shorter cut. Single tests cover views, refused reads, capacity, overwriting and
 * positions. A contract violation ends the process, so each of those runs by name in the program
 * DataStream_child, whose exit code, output and report are then examined.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <string.h>

#include <string>

#include "DataStream.h"
#include "ReportChild.h"
#include "VariantUtil.h"
#include "ZorbString.h"

namespace {

// Bytes in memory order, high digit first and without separators: 0x5A followed by 0x01 gives
// "5a01".
std::string Hex(const BYTE* p, int n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < n; ++i) {
        text += kDigits[p[i] >> 4];
        text += kDigits[p[i] & 15];
    }
    return text;
}

// Covers Length() bytes, not Extent(), so reserved but unused room never shows in a comparison.
std::string Hex(const CDataStream& s)
{
    return Hex(s.Data(), s.Length());
}

// All sixteen bytes differ, so a byte written to the wrong place cannot go unnoticed.
const GUID kGuid = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01}};

// One value of each kind the stream carries: its writer, the exact bytes, and a reader
// that must give the same value back and stop after those bytes.
struct RoundTrip {
    // Also becomes part of the test's name once other characters are replaced by underscores, so
    // two rows must still differ after that. The round-trip test looks for "stream" by this name.
    const char* name;
    // A plain function pointer: the lambdas in the table convert to it only as long as they
    // capture nothing.
    void (*write)(CDataStream&);
    // Lower-case hex as Hex gives it, without the marker that the test appends. The table splits
    // it into adjacent literals, one for each field.
    const char* bytes;
    // Also called on cut data, where it has to return false and still release whatever it
    // allocated.
    bool (*readBack)(CDataStream&);
};

// The member function is a template argument, so a reader whose parameter is not exactly a T& does
// not compile. The value is compared only after a successful read.
template <class T, bool (CDataStream::*Read)(T&)> bool ReadsAs(CDataStream& s, T expected)
{
    T value{};
    return (s.*Read)(value) && value == expected;
}

// clang-format off
const RoundTrip kRoundTrips[] = {
    {"int16", [](CDataStream& s) { s.WriteInt16(-2); }, "feff",
     [](CDataStream& s) { return ReadsAs<int16_t, &CDataStream::ReadInt16>(s, -2); }},
    {"int32", [](CDataStream& s) { s.WriteInt32(7); }, "07000000",
     [](CDataStream& s) { return ReadsAs<int32_t, &CDataStream::ReadInt32>(s, 7); }},
    {"int8", [](CDataStream& s) { s.WriteInt8(-1); }, "ff",
     [](CDataStream& s) { return ReadsAs<int8_t, &CDataStream::ReadInt8>(s, -1); }},
    {"uint32", [](CDataStream& s) { s.WriteUInt32(0x01020304); }, "04030201",
     [](CDataStream& s) { return ReadsAs<uint32_t, &CDataStream::ReadUInt32>(s, 0x01020304); }},
    {"uint16", [](CDataStream& s) { s.WriteUInt16(0xBEEF); }, "efbe",
     [](CDataStream& s) { return ReadsAs<uint16_t, &CDataStream::ReadUInt16>(s, 0xBEEF); }},
    {"uint8", [](CDataStream& s) { s.WriteUInt8(0xA5); }, "a5",
     [](CDataStream& s) { return ReadsAs<uint8_t, &CDataStream::ReadUInt8>(s, 0xA5); }},
    {"ulong", [](CDataStream& s) { s.WriteULong(0x89ABCDEFul); }, "efcdab89",
     [](CDataStream& s) { return ReadsAs<unsigned long, &CDataStream::ReadULong>(s, 0x89ABCDEFul); }},
    {"long", [](CDataStream& s) { s.WriteLong(-2); }, "feffffff",
     [](CDataStream& s) { return ReadsAs<long, &CDataStream::ReadLong>(s, -2); }},
    {"int64", [](CDataStream& s) { s.WriteInt64(0x0102030405060708LL); }, "0807060504030201",
     [](CDataStream& s) { return ReadsAs<int64_t, &CDataStream::ReadInt64>(s, 0x0102030405060708LL); }},
    {"uint64", [](CDataStream& s) { s.WriteUInt64(0xFFFFFFFF00000001ull); }, "01000000ffffffff",
     [](CDataStream& s) { return ReadsAs<uint64_t, &CDataStream::ReadUInt64>(s, 0xFFFFFFFF00000001ull); }},
    // The second 32-bit word first, then the first, third and fourth.
    {"guid", [](CDataStream& s) { s.WriteGuid(kGuid); }, "66558877" "44332211" "99aabbcc" "ddeeff01",
     [](CDataStream& s) { GUID id = {}; return s.ReadGuid(id) && IsEqualGUID(id, kGuid); }},
    {"text copy", [](CDataStream& s) { s.WriteText("abc"); }, "61626300",
     [](CDataStream& s) {
         // Starts as null so that delete[] has a valid argument when a read of cut data fails. A
         // copy that was read belongs to the caller.
         char* text = nullptr;
         bool ok = s.ReadTextCopy(text) && strcmp(text, "abc") == 0;
         delete[] text;
         return ok;
     }},
    {"text pointer", [](CDataStream& s) { s.WriteText(""); }, "00",
     [](CDataStream& s) { const char* text = nullptr; return s.ReadTextPointer(text) && *text == '\0'; }},
    {"writable text pointer", [](CDataStream& s) { s.WriteText("x"); }, "7800",
     [](CDataStream& s) { char* text = nullptr; return s.ReadTextPointer(text) && strcmp(text, "x") == 0; }},
    {"ZorbString", [](CDataStream& s) { s.WriteString(ZorbString("xy")); }, "787900",
     [](CDataStream& s) { ZorbString text; return s.ReadString(text) && text == "xy"; }},
    {"wide text copy", [](CDataStream& s) { s.WriteWideText(L"ab"); }, "610062000000",
     [](CDataStream& s) {
         wchar_t* text = nullptr;
         bool ok = s.ReadWideTextCopy(text) && wcscmp(text, L"ab") == 0;
         delete[] text;
         return ok;
     }},
    {"wide text pointer", [](CDataStream& s) { s.WriteWideText(L"ab"); }, "610062000000",
     [](CDataStream& s) { const wchar_t* text = nullptr; return s.ReadWideTextPointer(text) && wcscmp(text, L"ab") == 0; }},
    {"blob", [](CDataStream& s) {
         // Three numbers and the count, 4 bytes each, then the two bytes themselves: 18 bytes in
         // all.
         BYTE bytes[2] = {0xAA, 0xBB};
         s.WriteBlob(DataStreamBlob{1, 2, 3, 2, bytes});
     }, "01000000" "02000000" "03000000" "02000000" "aabb",
     [](CDataStream& s) {
         DataStreamBlob blob = {};
         // The count is tested before the bytes, so pbData is not touched when the read failed or
         // gave another size.
         bool ok = s.ReadBlob(blob) && blob.dwFirst == 1 && blob.dwSecond == 2 && blob.dwThird == 3 &&
                   blob.cbData == 2 && blob.pbData[0] == 0xAA && blob.pbData[1] == 0xBB;
         delete[] blob.pbData;
         return ok;
     }},
    {"empty blob", [](CDataStream& s) { s.WriteBlob(DataStreamBlob{4, 5, 6, 0, nullptr}); },
     "04000000" "05000000" "06000000" "00000000",
     [](CDataStream& s) { DataStreamBlob blob = {}; return s.ReadBlob(blob) && blob.cbData == 0 && !blob.pbData; }},
    // The later 64-bit value (offset 20) goes before the earlier one (offset 12).
    {"record", [](CDataStream& s) { s.WriteRecord(DataStreamRecord{0, 1, 2, 3, 4, kGuid}); },
     "01000000" "02000000" "0400000000000000" "0300000000000000" "66558877" "44332211" "99aabbcc" "ddeeff01",
     [](CDataStream& s) {
         DataStreamRecord r = {};
         // The size field is not among the written bytes: the row writes a record with 0 there and
         // 40 bytes come out, yet the reader gives 44, the 40 plus the field's own 4.
         return s.ReadRecord(r) && r.cbSize == 44 && r.dwFirst == 1 && r.dwSecond == 2 && r.qwEarlier == 3 &&
                r.qwLater == 4 && IsEqualGUID(r.id, kGuid);
     }},
    {"variant", [](CDataStream& s) {
         // The block of VariantToSerial: no levels, 4 data bytes, type 3 (VT_I4), the value and
         // two zero bytes, 16 bytes in all.
         VARIANT v;
         v.vt = VT_I4;
         v.lVal = 5;
         s.WriteVariant(v);
     }, "00000000" "04000000" "0300" "05000000" "0000",
     [](CDataStream& s) {
         VARIANT v;
         VariantInit(&v);  // a failed read leaves it as it was
         bool ok = s.ReadVariant(v) && v.vt == VT_I4 && v.lVal == 5;
         FreeSerialVariant(v);
         return ok;
     }},
    {"stream", [](CDataStream& s) {
         // A stream is appended as its bare bytes, with no length in front, so the reader has to
         // know what was in it.
         CDataStream other;
         other.WriteInt16(1).WriteUInt8(2);
         s.WriteStream(other);
     }, "010002",
     [](CDataStream& s) { return ReadsAs<int16_t, &CDataStream::ReadInt16>(s, 1) &&
                                 ReadsAs<uint8_t, &CDataStream::ReadUInt8>(s, 2); }},
};
// clang-format on

void PrintTo(const RoundTrip& c, std::ostream* os)
{
    *os << c.name;
}

class DataStreamRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(DataStreamRoundTrip, WritesExactlyItsBytesAndReadsThemBack)
{
    const RoundTrip& c = GetParam();
    CDataStream s;
    c.write(s);
    s.WriteUInt8(0x5A);  // a marker: the reader must stop right before it
    // For the int32 row this is "070000005a".
    EXPECT_EQ(Hex(s), std::string(c.bytes) + "5a");
    EXPECT_EQ(s.Extent(), s.Length());  // grown by exactly what was missing
    EXPECT_TRUE(c.readBack(s));
    // Only the marker is left: in the int32 row the length is 5 and the position 4.
    EXPECT_EQ(s.Position(), s.Length() - 1);
    uint8_t marker = 0;
    EXPECT_TRUE(s.ReadUInt8(marker));
    EXPECT_EQ(marker, 0x5A);

    // Cut anywhere before its end, the value is not read and the position stays.
    int full = s.Length() - 1;
    // The int32 row is cut to 0, 1, 2 and 3 bytes. The full length is left out, since there the
    // read would succeed.
    for (int cut = 0; cut < full; ++cut) {
        // A view over the bytes of s, which must not change while the view is in use.
        CDataStream part(s.Data(), cut);
        EXPECT_FALSE(c.readBack(part)) << "cut at " << cut;
        // The stream case is two reads, of which the first may succeed.
        if (strcmp(c.name, "stream") != 0) {
            EXPECT_EQ(part.Position(), 0) << "cut at " << cut;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DataStreamRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter's name, so "text copy" becomes "text_copy".
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// Pins the layout that the reports between pop-up and service rely on: BuildReportBytes makes the
// same three writes, and ReadReport reads them in this order.
TEST(DataStream, AReportIsTwoIntegersAndATerminatedName)
{
    CDataStream s;
    s.WriteInt32(7).WriteInt32(1).WriteText("abc");
    EXPECT_EQ(Hex(s), "07000000"
                      "01000000"
                      "61626300");
    EXPECT_EQ(s.Length(), 12);
}

TEST(DataStream, AWideTextReadByPointerLeavesThePositionAfterItsTerminator)
{
    CDataStream s;
    s.WriteWideText(L"ab");
    const wchar_t* text = nullptr;
    ASSERT_TRUE(s.ReadWideTextPointer(text));
    // The pointer leads into the stream's own buffer and is no copy, so it is of use only while
    // that buffer stays.
    EXPECT_EQ(text, reinterpret_cast<const wchar_t*>(s.Data()));
    // Two characters and the terminator, 2 bytes each.
    EXPECT_EQ(s.Position(), 6);
}

TEST(DataStream, AViewReadsOnlyWhatItHolds)
{
    BYTE buffer[4] = {1, 0, 0, 0};
    CDataStream view(buffer, sizeof buffer);
    EXPECT_FALSE(view.IsOwner());
    int32_t value = 0;
    EXPECT_TRUE(view.ReadInt32(value));
    EXPECT_EQ(value, 1);
    // A value the buffer does not hold, so that a failed read that wrote to its output would be
    // noticed.
    value = 42;
    EXPECT_FALSE(view.ReadInt32(value));
    EXPECT_EQ(value, 42);
    EXPECT_EQ(view.Position(), 4);
}

TEST(DataStream, ATextWithoutItsTerminatorIsNotRead)
{
    CDataStream s;
    // Write adds no terminator, so the three letters run up to the end of the data.
    s.WriteInt32(3).Write("abc", 3);
    int32_t id = 0;
    ASSERT_TRUE(s.ReadInt32(id));
    const char* text = "unchanged";
    EXPECT_FALSE(s.ReadTextPointer(text));
    EXPECT_STREQ(text, "unchanged");
    ZorbString string("kept");
    EXPECT_FALSE(s.ReadString(string));
    EXPECT_TRUE(string == "kept");
    // Both failed reads leave the position behind the integer, not at the point where the search
    // for the terminator ended.
    EXPECT_EQ(s.Position(), 4);
    // A wide text needs a whole NUL character: one zero byte at the end is not one.
    CDataStream wide;
    // The first two bytes form the character 'a'; the third is only half of a NUL.
    wide.Write("a\0\0", 3);
    const wchar_t* wtext = nullptr;
    EXPECT_FALSE(wide.ReadWideTextPointer(wtext));
}

TEST(DataStream, ABlobCountBeyondTheDataIsNotRead)
{
    CDataStream s;
    // The count announces 100 bytes but a single one follows.
    s.WriteUInt32(1).WriteUInt32(2).WriteUInt32(3).WriteInt32(100).WriteUInt8(9);
    // The sevens show whether a refused read changes the caller's blob.
    DataStreamBlob blob = {7, 7, 7, 7, nullptr};
    EXPECT_FALSE(s.ReadBlob(blob));
    EXPECT_EQ(blob.dwFirst, 7u);
    // The three numbers and the count could be read, but the blob counts as one value, so the
    // position does not move past them.
    EXPECT_EQ(s.Position(), 0);
    CDataStream negative;
    // A negative count is less than whatever remains, so a check against the remaining bytes
    // alone, made with signed numbers, would let it through.
    negative.WriteUInt32(1).WriteUInt32(2).WriteUInt32(3).WriteInt32(-1);
    EXPECT_FALSE(negative.ReadBlob(blob));
    EXPECT_EQ(negative.Position(), 0);
}

TEST(DataStream, CapacityCopiesAndAssignment)
{
    // The number is room to reserve, not content: the extent is 16 while the stream is still
    // empty.
    CDataStream roomy(16);
    EXPECT_EQ(roomy.Extent(), 16);
    EXPECT_TRUE(roomy.IsEmpty());
    roomy.WriteInt32(1).WriteInt32(2);
    // Both integers fit into the reserved 16 bytes, so nothing grows.
    EXPECT_EQ(roomy.Extent(), 16);
    int32_t value = 0;
    // Moves the position to 4, so that the copy and the assignment below can be told apart by what
    // they do with it.
    roomy.ReadInt32(value);

    CDataStream copy(roomy);
    EXPECT_EQ(Hex(copy), Hex(roomy));
    EXPECT_EQ(copy.Position(), 4);  // the copy keeps the read position
    // The copy has room for the 8 bytes of content only; the spare room of the original is not
    // carried over.
    EXPECT_EQ(copy.Extent(), 8);
    EXPECT_TRUE(copy.IsOwner());

    CDataStream assigned;
    assigned.WriteText("old");
    assigned = roomy;
    EXPECT_EQ(Hex(assigned), Hex(roomy));
    // Assignment starts at the beginning, unlike the copy constructor, which keeps the position.
    EXPECT_EQ(assigned.Position(), 0);

    roomy.Clear();
    EXPECT_EQ(roomy.Length(), 0);
    // Clear drops the content and keeps the room.
    EXPECT_EQ(roomy.Extent(), 16);
    // Reserve names the total room wanted and does not shrink: 8 leaves the 16 as they are, 20
    // raises them to 20.
    roomy.Reserve(8);
    EXPECT_EQ(roomy.Extent(), 16);
    roomy.Reserve(20);
    EXPECT_EQ(roomy.Extent(), 20);

    CDataStream empty;
    EXPECT_EQ(empty.Data(), nullptr);
    EXPECT_TRUE(empty.IsA());
    // Only a non-null starting value, never dereferenced; the refusal is seen from the return
    // value.
    const BYTE* at = reinterpret_cast<const BYTE*>(1);
    EXPECT_FALSE(empty.ReadPositionPointer(at));
}

TEST(DataStream, OverwriteMayEndExactlyAtTheLength)
{
    CDataStream s;
    s.WriteUInt32(0).WriteUInt32(0);
    // Offset 4 plus 4 bytes ends exactly at the length of 8. The child's overwrite-past-length
    // step goes one byte further, 6 + 3 = 9.
    s.Overwrite(4, "\x01\x02\x03\x04", 4);
    EXPECT_EQ(Hex(s), "0000000001020304");
    s.Overwrite(0, "\xff", 1);
    EXPECT_EQ(Hex(s), "ff00000001020304");

    BYTE buffer[4] = {};
    // With false as the third argument the view may write into the caller's buffer, but it cannot
    // grow, as the child's grow-view step shows.
    CDataStream view(buffer, sizeof buffer, false);
    view.Overwrite(1, "\x07", 1);
    EXPECT_EQ(buffer[1], 7);
}

TEST(DataStream, PositionPointerAndSeek)
{
    CDataStream s;
    s.WriteInt32(1).WriteInt32(2);
    s.Seek(4);
    const BYTE* at = nullptr;
    ASSERT_TRUE(s.ReadPositionPointer(at));
    EXPECT_EQ(at, s.Data() + 4);
    // Asking for the pointer does not consume anything.
    EXPECT_EQ(s.Position(), 4);
    s.Seek(8);  // the end is a position too
    s.Rewind();
    EXPECT_EQ(s.Position(), 0);
}

// One value of each basic kind, the stream appended to itself, everything read back twice.
TEST(DataStream, AStreamAppendedToItselfReadsBackTwice)
{
    CDataStream s;
    s.WriteText("ansi string")
        .WriteWideText(L"unicode string")
        .WriteString(ZorbString("ZorbString string"))
        .WriteInt8(-8)
        .WriteUInt8(8)
        .WriteInt16(-16)
        .WriteUInt16(16)
        .WriteInt32(-32)
        .WriteUInt32(32)
        .WriteLong(-33)
        .WriteULong(33)
        .WriteInt64(-64)
        .WriteUInt64(64);
    int once = s.Length();
    // Source and target are the same object, so the append must cope with its buffer growing and
    // must copy only the length the stream had at the start.
    s.WriteStream(s);
    ASSERT_EQ(s.Length(), 2 * once);
    EXPECT_EQ(memcmp(s.Data(), s.Data() + once, once), 0);
    // There is no rewind between the passes: the second goes on where the first stopped, at the
    // start of the appended half.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const char* text = nullptr;
        const wchar_t* wide = nullptr;
        ZorbString string;
        // The numbers have no starting values; the ASSERT below leaves the test before they are
        // compared if one of the reads fails.
        int8_t i8;
        uint8_t u8;
        int16_t i16;
        uint16_t u16;
        int32_t i32;
        uint32_t u32;
        long l;
        unsigned long ul;
        int64_t i64;
        uint64_t u64;
        // The chain of && reads strictly from left to right, which has to be the order of the
        // writes above.
        ASSERT_TRUE(s.ReadTextPointer(text) && s.ReadWideTextPointer(wide) && s.ReadString(string) && s.ReadInt8(i8) &&
                    s.ReadUInt8(u8) && s.ReadInt16(i16) && s.ReadUInt16(u16) && s.ReadInt32(i32) && s.ReadUInt32(u32) &&
                    s.ReadLong(l) && s.ReadULong(ul) && s.ReadInt64(i64) && s.ReadUInt64(u64));
        EXPECT_STREQ(text, "ansi string");
        EXPECT_STREQ(wide, L"unicode string");
        EXPECT_TRUE(string == "ZorbString string");
        EXPECT_EQ(i8, -8);
        EXPECT_EQ(u8, 8);
        EXPECT_EQ(i16, -16);
        EXPECT_EQ(u16, 16);
        EXPECT_EQ(i32, -32);
        EXPECT_EQ(u32, 32u);
        EXPECT_EQ(l, -33);
        EXPECT_EQ(ul, 33u);
        EXPECT_EQ(i64, -64);
        EXPECT_EQ(u64, 64u);
    }
    EXPECT_EQ(s.Position(), s.Length());
}

// Contract violations end the process through the assertion report.
struct Violation {
    // The argument given to the child, which has to match a name in its scenario table.
    const char* step;
    // A part of the assertion report that identifies the check expected to fire.
    const char* text;
};

void PrintTo(const Violation& v, std::ostream* os)
{
    *os << v.step;
}

class DataStreamViolation : public ::testing::TestWithParam<Violation> {};

TEST_P(DataStreamViolation, EndsThroughTheAssertionReport)
{
    ChildRun run = RunChild("DataStream_child", GetParam().step, 60000);
    EXPECT_EQ(run.exitCode, 3u) << run.output;
    // Together these two lines place the end of the process: the preparation got through, and the
    // violating call did not return.
    EXPECT_NE(run.output.find("reached"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("survived"), std::string::npos) << run.output;
    // The exit code alone would not tell which check fired, so the report must also hold the text
    // expected for this one.
    EXPECT_NE(run.report.find(GetParam().text), std::string::npos) << run.report;
}

// In the first case the length 12 is two integers and "abc" with its NUL; the text stops at
// "m_pData=" because the address differs between runs. In the overwrite case 3 bytes face 8 - 6 =
// 2. The last reports only "false", the text VariantToSerial gives when a single VT_I8 has no
// scalar size.
INSTANTIATE_TEST_SUITE_P(Cases, DataStreamViolation,
                         ::testing::Values(Violation{"seek-past-length", "m_iPos=100, m_nLen=12, m_nExt=12, m_pData="},
                                           Violation{"write-read-only", "!m_bReadOnly"},
                                           Violation{"grow-view", "m_bOwner"},
                                           Violation{"negative-size", "nBytes >= 0"},
                                           Violation{"data-without-size", "pData != nullptr || nBytes == 0"},
                                           Violation{"overwrite-past-length", "nBytes <= m_nLength - iPos"},
                                           Violation{"single-int64-variant", "false"}),
                         [](const ::testing::TestParamInfo<Violation>& info) {
                             // Hyphens are not allowed in a test name, so "grow-view" becomes
                             // "grow_view"; the child still gets the name with the hyphen.
                             std::string name = info.param.step;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

}  // namespace
