/*
 * Pins down the byte form that VariantToSerial gives a VARIANT and checks that SerialToVariant
 * reads it back. A table pairs values with their expected blocks; its test serialises each value,
 * compares the hexadecimal text, rebuilds the value, serialises it again and then tries each
 * shortened block. The other tests take chains of references, blocks damaged by hand, and values
 * made by VariantChangeType. Values made here are mostly released by VariantClear through the
 * small wrapper, while successfully rebuilt ones go to FreeSerialVariant.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "VariantUtil.h"

namespace {

// Bytes appear in memory order, high digit first, so the little-endian VT_UI2 value 0x1234 reads
// "3412".
std::string Hex(const std::vector<BYTE>& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (BYTE b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// A VARIANT that clears itself.
struct Variant : VARIANT {
    // Without VariantInit the destructor's VariantClear would act on an indeterminate vt. Copying
    // would be shallow: both copies would free the same string or array.
    Variant() { VariantInit(this); }
    ~Variant() { VariantClear(this); }
};

// Makes a one-dimensional array with lower bound 0. sizeof(T) must equal the element size of vt,
// because the elements are copied as raw bytes. The array belongs to the VARIANT whose parray
// receives it, and VariantClear destroys it there.
template <class T> SAFEARRAY* Vector(VARTYPE vt, std::vector<T> elements)
{
    SAFEARRAY* array = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(elements.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    memcpy(data, elements.data(), elements.size() * sizeof(T));
    SafeArrayUnaccessData(array);
    return array;
}

// The expected text is split by field: level count (4 bytes), data size (4), type (2), the data,
// and two closing zero bytes. The "i4" row therefore gives 4 + 4 + 2 + 4 + 2 = 16 bytes. The size
// field counts the data alone, which for an array includes its own header and padding: 10 + 4 + 2
// = 16, or 0x10, for "bool array".
struct SerialCase {
    const char* name;
    // Gets a VARIANT that is already initialised; what it allocates is released when that VARIANT
    // is cleared.
    std::function<void(VARIANT&)> make;
    const char* block;  // the whole block in hexadecimal
};

// clang-format off
const SerialCase kCases[] = {
    {"empty", [](VARIANT& v) { v.vt = VT_EMPTY; }, "00000000" "00000000" "0000" "0000"},
    {"i4", [](VARIANT& v) { v.vt = VT_I4; v.lVal = 7; }, "00000000" "04000000" "0300" "07000000" "0000"},
    {"i2", [](VARIANT& v) { v.vt = VT_I2; v.iVal = -2; }, "00000000" "02000000" "0200" "feff" "0000"},
    {"r4", [](VARIANT& v) { v.vt = VT_R4; v.fltVal = 1.0f; }, "00000000" "04000000" "0400" "0000803f" "0000"},
    {"r8", [](VARIANT& v) { v.vt = VT_R8; v.dblVal = 1.0; }, "00000000" "08000000" "0500" "000000000000f03f" "0000"},
    // A single VT_BOOL takes four bytes.
    {"bool", [](VARIANT& v) { v.vt = VT_BOOL; v.boolVal = VARIANT_TRUE; }, "00000000" "04000000" "0b00" "ffffffff" "0000"},
    {"i1", [](VARIANT& v) { v.vt = VT_I1; v.cVal = -1; }, "00000000" "01000000" "1000" "ff" "0000"},
    {"ui1", [](VARIANT& v) { v.vt = VT_UI1; v.bVal = 0x80; }, "00000000" "01000000" "1100" "80" "0000"},
    {"ui2", [](VARIANT& v) { v.vt = VT_UI2; v.uiVal = 0x1234; }, "00000000" "02000000" "1200" "3412" "0000"},
    {"ui4", [](VARIANT& v) { v.vt = VT_UI4; v.ulVal = 0x01020304; }, "00000000" "04000000" "1300" "04030201" "0000"},
    {"ui8", [](VARIANT& v) { v.vt = VT_UI8; v.ullVal = 0x0102030405060708ull; }, "00000000" "08000000" "1500" "0807060504030201" "0000"},
    {"int", [](VARIANT& v) { v.vt = VT_INT; v.intVal = -3; }, "00000000" "04000000" "1600" "fdffffff" "0000"},
    {"uint", [](VARIANT& v) { v.vt = VT_UINT; v.uintVal = 3; }, "00000000" "04000000" "1700" "03000000" "0000"},
    {"bstr", [](VARIANT& v) { v.vt = VT_BSTR; v.bstrVal = SysAllocString(L"ab"); }, "00000000" "04000000" "0800" "61006200" "0000"},
    {"empty bstr", [](VARIANT& v) { v.vt = VT_BSTR; v.bstrVal = SysAllocString(L""); }, "00000000" "00000000" "0800" "0000"},
    // Three VT_I2 elements: 10 bytes of array header, 6 of elements and 2 zero bytes.
    {"i2 array", [](VARIANT& v) { v.vt = VT_ARRAY | VT_I2; v.parray = Vector<SHORT>(VT_I2, {1, 2, 3}); },
     "00000000" "12000000" "0220" "01000000" "03000000" "0200" "010002000300" "0000" "0000"},
    // VT_BOOL elements take the safe array's element size, two bytes.
    {"bool array", [](VARIANT& v) { v.vt = VT_ARRAY | VT_BOOL; v.parray = Vector<VARIANT_BOOL>(VT_BOOL, {VARIANT_TRUE, VARIANT_FALSE}); },
     "00000000" "10000000" "0b20" "01000000" "02000000" "0b00" "ffff0000" "0000" "0000"},
    {"i8 array", [](VARIANT& v) { v.vt = VT_ARRAY | VT_I8; v.parray = Vector<LONGLONG>(VT_I8, {-1}); },
     "00000000" "14000000" "1420" "01000000" "01000000" "1400" "ffffffffffffffff" "0000" "0000"},
    {"r8 array", [](VARIANT& v) { v.vt = VT_ARRAY | VT_R8; v.parray = Vector<double>(VT_R8, {1.0}); },
     "00000000" "14000000" "0520" "01000000" "01000000" "0500" "000000000000f03f" "0000" "0000"},
    {"empty ui1 array", [](VARIANT& v) { v.vt = VT_ARRAY | VT_UI1; v.parray = Vector<BYTE>(VT_UI1, {}); },
     "00000000" "0c000000" "1120" "01000000" "00000000" "1100" "0000" "0000"},
};
// clang-format on

void PrintTo(const SerialCase& c, std::ostream* os)
{
    *os << c.name;
}

class VariantSerial : public ::testing::TestWithParam<SerialCase> {};

TEST_P(VariantSerial, BlockBytesAndRoundTrip)
{
    Variant value;
    GetParam().make(value);
    std::vector<BYTE> block = VariantToSerial(value);
    EXPECT_EQ(Hex(block), GetParam().block);
    ASSERT_EQ(SerialSizeOf(block.data(), static_cast<int>(block.size())), static_cast<int>(block.size()));

    VARIANT rebuilt;
    ASSERT_EQ(SerialToVariant(block.data(), static_cast<int>(block.size()), rebuilt), static_cast<int>(block.size()));
    EXPECT_EQ(rebuilt.vt, value.vt);
    // Serialising the rebuilt value again compares strings and array elements too, without a
    // comparison for each type.
    EXPECT_EQ(Hex(VariantToSerial(rebuilt)), GetParam().block);
    FreeSerialVariant(rebuilt);

    // Every block cut short is refused, and leaves an empty VARIANT.
    for (size_t cut = 0; cut < block.size(); ++cut) {
        // Left uninitialised, so the VT_EMPTY expected below must have been written by the
        // refusing call itself.
        VARIANT part;
        EXPECT_EQ(SerialToVariant(block.data(), static_cast<int>(cut), part), 0) << "cut at " << cut;
        EXPECT_EQ(part.vt, VT_EMPTY);
    }
}

// The prefix names this suite Types/VariantSerial, which keeps it apart from the plain TEST cases
// under VariantSerial.
INSTANTIATE_TEST_SUITE_P(Types, VariantSerial, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SerialCase>& info) {
                             // Test names may hold only letters, digits and underscores, so "empty
                             // ui1 array" becomes "empty_ui1_array".
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

// Outer points to middle and middle to inner, which gives a level count of 2. Size, type and data
// are those of inner alone, so the block is as long as a plain VT_I4 block: 16 bytes.
TEST(VariantSerial, ByReferenceLevelsAreCountedAndRebuilt)
{
    Variant inner;
    inner.vt = VT_I4;
    inner.lVal = 9;
    VARIANT middle, outer;
    middle.vt = VT_BYREF | VT_VARIANT;
    middle.pvarVal = &inner;
    outer.vt = VT_BYREF | VT_VARIANT;
    outer.pvarVal = &middle;
    std::vector<BYTE> block = VariantToSerial(outer);
    EXPECT_EQ(Hex(block), "02000000"
                          "04000000"
                          "0300"
                          "09000000"
                          "0000");

    VARIANT rebuilt;
    ASSERT_EQ(SerialToVariant(block.data(), static_cast<int>(block.size()), rebuilt), 16);
    ASSERT_EQ(rebuilt.vt, VT_BYREF | VT_VARIANT);
    ASSERT_EQ(rebuilt.pvarVal->vt, VT_BYREF | VT_VARIANT);
    EXPECT_EQ(rebuilt.pvarVal->pvarVal->vt, VT_I4);
    EXPECT_EQ(rebuilt.pvarVal->pvarVal->lVal, 9);
    // VariantClear does not free what a VT_BYREF VARIANT points to, so the rebuilt chain needs
    // this call on its outermost level.
    FreeSerialVariant(rebuilt);
    EXPECT_EQ(rebuilt.vt, VT_EMPTY);
}

// Only references to a VARIANT count as levels. Here the count is 0, the type keeps its VT_BYREF
// bit (0x4003, written "0340"), and the data is the number pointed to.
TEST(VariantSerial, AByReferenceScalarKeepsItsTypeButIsNotRebuilt)
{
    LONG number = 5;
    VARIANT byRef;
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &number;
    std::vector<BYTE> block = VariantToSerial(byRef);
    EXPECT_EQ(Hex(block), "00000000"
                          "04000000"
                          "0340"
                          "05000000"
                          "0000");
    VARIANT rebuilt;
    EXPECT_EQ(SerialToVariant(block.data(), static_cast<int>(block.size()), rebuilt), 0);

    BSTR text = SysAllocString(L"t");
    VARIANT byRefText;
    byRefText.vt = VT_BYREF | VT_BSTR;
    byRefText.pbstrVal = &text;
    EXPECT_EQ(Hex(VariantToSerial(byRefText)), "00000000"
                                               "02000000"
                                               "0840"
                                               "7400"
                                               "0000");
    // The VARIANT only refers to the string, so the string is freed by hand.
    SysFreeString(text);
}

// Damaged blocks from outside are refused, never rebuilt into something else.
TEST(VariantSerial, InconsistentBlocksAreRefused)
{
    struct Damaged {
        const char* name;
        std::vector<BYTE> block;
    };
    // Each row's length agrees with its size field, so none is refused merely for being cut short.
    // In "array count beyond its bytes" the 12 data bytes are the 10 of header and 2 of padding,
    // yet the count asks for five VT_I2 elements, 10 bytes more. The two array rows after it have
    // a count of 0, which leaves the dimension count or the element type as the only mismatch.
    const Damaged kDamaged[] = {
        {"scalar of the wrong size", {0, 0, 0, 0, 2, 0, 0, 0, 3, 0, 1, 2, 0, 0}},
        {"unknown type", {0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0}},
        {"single i8", {0, 0, 0, 0, 8, 0, 0, 0, 20, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"array count beyond its bytes", {0, 0, 0, 0, 12, 0, 0, 0, 2, 0x20, 1, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 0, 0}},
        {"array of two dimensions", {0, 0, 0, 0, 12, 0, 0, 0, 2, 0x20, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0}},
        {"array element type differs", {0, 0, 0, 0, 12, 0, 0, 0, 2, 0x20, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0}},
        {"absurd level count", {0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Damaged& d : kDamaged) {
        VARIANT v;
        EXPECT_EQ(SerialToVariant(d.block.data(), static_cast<int>(d.block.size()), v), 0) << d.name;
        EXPECT_EQ(v.vt, VT_EMPTY) << d.name;
    }
}

// Texts converted to each type the way a caller would make its values, serialised and
// rebuilt equal.
TEST(VariantSerial, ConvertedTextsSurviveTheRoundTrip)
{
    struct Conversion {
        const wchar_t* text;
        VARTYPE vt;
    };
    const Conversion kConversions[] = {
        {L"1", VT_I2},      {L"1", VT_I4},   {L"1", VT_R4},   {L"1", VT_UI1},
        {L"true", VT_BOOL}, {L"t", VT_BSTR}, {L"", VT_EMPTY},
    };
    for (const Conversion& c : kConversions) {
        Variant value;
        // The VT_EMPTY row skips the conversion and serialises the value as VariantInit left it.
        if (c.vt != VT_EMPTY) {
            Variant text;
            text.vt = VT_BSTR;
            text.bstrVal = SysAllocString(c.text);
            ASSERT_EQ(VariantChangeType(&value, &text, 0, c.vt), S_OK) << c.vt;
        }
        std::vector<BYTE> block = VariantToSerial(value);
        VARIANT rebuilt;
        ASSERT_EQ(SerialToVariant(block.data(), static_cast<int>(block.size()), rebuilt),
                  static_cast<int>(block.size()));
        // VarCmp returns VARCMP_EQ, which is 1, for equal values; 0 means less, so a test for S_OK
        // would be wrong. It also compares across numeric types, so this checks the value and not
        // that vt is unchanged.
        EXPECT_EQ(VarCmp(&value, &rebuilt, LOCALE_USER_DEFAULT, 0), static_cast<HRESULT>(VARCMP_EQ)) << c.vt;
        FreeSerialVariant(rebuilt);
    }
}

}  // namespace
