/*
 * Packs a VARIANT into one flat block and rebuilds a VARIANT from such a block. Going out,
 * VariantToSerial follows the by-reference VARIANTs down to the value, collects the value's bytes
 * and then puts header and trailer around them. Coming in, SerialToVariant has SerialSizeOf check
 * the announced size before it reads the data, then recreates the levels and passes the data to
 * RebuildValue. An unsupported type trips an assertion when packing, while a block that cannot be
 * rebuilt only gives 0.
 */
#include "VariantUtil.h"

#include <oleauto.h>
#include <stdint.h>
#include <string.h>

#include "zorbassert.h"

namespace {

// Two DWORDs and the type, 4 + 4 + 2; with the two trailing zero bytes this makes up
// VARIANT_SERIAL_OVERHEAD.
const int kHeaderBytes = 10;
const int kArrayHeaderBytes = 10;  // dimensions, count, element type

// Filled field by field, not copied from the block: alignment pads this struct to 12 bytes, while
// the block's header has 10.
struct SerialHeader {
    DWORD nLevels;
    DWORD nBytes;
    VARTYPE vtType;
};

void PutBytes(std::vector<BYTE>& out, const void* p, size_t n)
{
    const BYTE* b = static_cast<const BYTE*>(p);
    out.insert(out.end(), b, b + n);
}

// Callers that name T fix the width written, whatever type the argument has.
template <class T> void Put(std::vector<BYTE>& out, T value)
{
    PutBytes(out, &value, sizeof value);
}

// Copies instead of casting the pointer, as values in a block need not be aligned: an array's
// count lies at offset 10 + 4 = 14.
template <class T> T Get(const BYTE* p)
{
    T value;
    memcpy(&value, p, sizeof value);
    return value;
}

// A scalar's bytes as the block keeps them; a VT_BOOL widens to four bytes.
void PutScalar(std::vector<BYTE>& out, VARTYPE vt, const void* pValue)
{
    if (vt == VT_BOOL) {
        // The sign is kept, so VARIANT_TRUE (-1) becomes four 0xFF bytes.
        Put<int32_t>(out, *static_cast<const VARIANT_BOOL*>(pValue));
        return;
    }
    PutBytes(out, pValue, VariantScalarSize(vt));
}

void PutArray(std::vector<BYTE>& out, SAFEARRAY* pArray, VARTYPE vtElement)
{
    // These starting bounds describe an empty array: -1 - 0 + 1 = 0 elements.
    LONG lower = 0, upper = -1;
    ZORB_ASSERT_TEXT(pArray && SafeArrayGetDim(pArray) == 1, "false");
    SafeArrayGetLBound(pArray, 1, &lower);
    SafeArrayGetUBound(pArray, 1, &upper);
    ZORB_ASSERT_TEXT(lower == 0, "false");
    int elementSize = VariantArrayElementSize(vtElement);
    // The elements are copied as raw memory, count times this size, so the array's own element
    // size has to agree.
    ZORB_ASSERT_TEXT(elementSize != 0 && static_cast<int>(SafeArrayGetElemsize(pArray)) == elementSize, "false");
    int32_t count = upper - lower + 1;
    Put<int32_t>(out, 1);
    Put<int32_t>(out, count);
    Put<uint16_t>(out, vtElement);
    void* pElements = nullptr;
    if (count > 0 && SUCCEEDED(SafeArrayAccessData(pArray, &pElements))) {
        PutBytes(out, pElements, static_cast<size_t>(count) * elementSize);
        SafeArrayUnaccessData(pArray);
    }
    // The array's own trailer, apart from the block's. Three VT_I2 elements give 10 + 6 + 2 = 18
    // data bytes and a block of 30.
    Put<uint16_t>(out, 0);
}

bool RebuildArray(const BYTE* pData, DWORD nBytes, VARTYPE vtType, VARIANT& value)
{
    if (nBytes < kArrayHeaderBytes + 2 || Get<int32_t>(pData) != 1)
        return false;
    int32_t count = Get<int32_t>(pData + 4);
    VARTYPE vtElement = Get<uint16_t>(pData + 8);
    int elementSize = VariantArrayElementSize(vtElement);
    // The sizes must match exactly. The product is taken in 64 bits because 0x40000000 elements of
    // 4 bytes would wrap to 0 in 32 bits and pass for an empty array.
    if (elementSize == 0 || vtElement != (vtType & VT_TYPEMASK) || count < 0 ||
        static_cast<uint64_t>(count) * elementSize + kArrayHeaderBytes + 2 != nBytes)
        return false;
    SAFEARRAY* pArray = SafeArrayCreateVector(vtElement, 0, count);
    if (!pArray)
        return false;
    void* pElements = nullptr;
    if (count > 0 && SUCCEEDED(SafeArrayAccessData(pArray, &pElements))) {
        memcpy(pElements, pData + kArrayHeaderBytes, static_cast<size_t>(count) * elementSize);
        SafeArrayUnaccessData(pArray);
    }
    value.vt = VT_ARRAY | vtElement;
    value.parray = pArray;
    return true;
}

bool RebuildValue(const BYTE* pData, DWORD nBytes, VARTYPE vtType, VARIANT& value)
{
    // A by-reference value needs storage to point to, and none is made for it here; only the
    // counted VARIANT levels are recreated.
    if (vtType & VT_BYREF)
        return false;
    if (vtType == VT_EMPTY)
        return nBytes == 0;
    if (vtType == VT_BSTR) {
        // Without a source text this only allocates and sets the terminator, which the block does
        // not carry. Four data bytes give two characters.
        BSTR text = SysAllocStringLen(nullptr, nBytes / 2);
        if (!text)
            return false;
        memcpy(text, pData, (nBytes / 2) * 2);
        value.vt = VT_BSTR;
        value.bstrVal = text;
        return true;
    }
    if (vtType & VT_ARRAY)
        return RebuildArray(pData, nBytes, vtType, value);
    int size = VariantScalarSize(vtType);
    if (size == 0 || nBytes != static_cast<DWORD>(size))
        return false;
    value.vt = vtType;
    // Undoes the widening of PutScalar: four bytes are read, and a nonzero value becomes
    // VARIANT_TRUE.
    if (vtType == VT_BOOL)
        value.boolVal = Get<int32_t>(pData) ? VARIANT_TRUE : VARIANT_FALSE;
    else
        memcpy(&value.bVal, pData, size);
    return true;
}

}  // namespace

int VariantScalarSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
        return 2;
    case VT_I4:
    case VT_R4:
    case VT_BOOL:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
        return 4;
    case VT_R8:
    case VT_UI8:
        return 8;
    default:
        return 0;
    }
}

// Elements keep their size in memory, so a VT_BOOL takes 2 bytes here but 4 as a single value.
// VT_I8 and VT_HRESULT are accepted only as elements.
int VariantArrayElementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_BOOL:
        return sizeof(VARIANT_BOOL);  // the safe array's own element size
    case VT_I8:
        return 8;
    case VT_HRESULT:
        return 4;
    default:
        return VariantScalarSize(vt);
    }
}

std::vector<BYTE> VariantToSerial(const VARIANT& value)
{
    const VARIANT* pValue = &value;
    DWORD nLevels = 0;
    while (pValue->vt == (VT_BYREF | VT_VARIANT)) {
        ZORB_ASSERT_TEXT(pValue->pvarVal != nullptr, "false");
        pValue = pValue->pvarVal;
        ++nLevels;
    }
    // The header stores vt with its by-reference bit; vtBase only picks the branch and the size.
    VARTYPE vt = pValue->vt;
    VARTYPE vtBase = vt & ~VT_BYREF;
    std::vector<BYTE> data;
    if (vt == VT_EMPTY) {
    } else if (vtBase == VT_BSTR) {
        BSTR text = (vt & VT_BYREF) ? *pValue->pbstrVal : pValue->bstrVal;
        // The length of a null BSTR is 0, so it is packed like an empty text.
        PutBytes(data, text, SysStringByteLen(text));
    } else if (vt & VT_ARRAY) {
        ZORB_ASSERT_TEXT(!(vt & VT_BYREF), "false");
        PutArray(data, pValue->parray, vt & VT_TYPEMASK);
    } else {
        ZORB_ASSERT_TEXT(VariantScalarSize(vtBase) != 0, "false");
        // The union's members share one address, so &bVal serves for a scalar of whichever type.
        PutScalar(data, vtBase, (vt & VT_BYREF) ? pValue->byref : static_cast<const void*>(&pValue->bVal));
    }
    std::vector<BYTE> block;
    block.reserve(data.size() + VARIANT_SERIAL_OVERHEAD);
    Put<DWORD>(block, nLevels);
    Put<DWORD>(block, static_cast<DWORD>(data.size()));
    Put<VARTYPE>(block, vt);
    PutBytes(block, data.data(), data.size());
    Put<uint16_t>(block, 0);
    return block;
}

int SerialSizeOf(const BYTE* pBlock, int cbAvailable)
{
    if (!pBlock || cbAvailable < VARIANT_SERIAL_OVERHEAD)
        return 0;
    DWORD nBytes = Get<DWORD>(pBlock + 4);
    // The overhead is taken from the available side, as adding it to a huge nBytes could wrap.
    // With 20 bytes available, at most 8 may be data.
    if (nBytes > static_cast<DWORD>(cbAvailable - VARIANT_SERIAL_OVERHEAD))
        return 0;
    return static_cast<int>(nBytes) + VARIANT_SERIAL_OVERHEAD;
}

int SerialToVariant(const BYTE* pBlock, int cbAvailable, VARIANT& value)
{
    // Comes before the first check, so that each failure leaves VT_EMPTY.
    VariantInit(&value);
    int size = SerialSizeOf(pBlock, cbAvailable);
    if (size == 0)
        return 0;
    SerialHeader header = {Get<DWORD>(pBlock), Get<DWORD>(pBlock + 4), Get<VARTYPE>(pBlock + 8)};
    // A level count no real value reaches is a damaged block, not a reason to allocate.
    if (header.nLevels > 64)
        return 0;
    VARIANT* pTarget = &value;
    for (DWORD i = 0; i < header.nLevels; ++i) {
        VARIANT* pInner = static_cast<VARIANT*>(CoTaskMemAlloc(sizeof(VARIANT)));
        if (!pInner) {
            FreeSerialVariant(value);
            return 0;
        }
        // Initialised before it is linked in, so the chain ends in a valid VARIANT and
        // FreeSerialVariant can walk it when a later step fails.
        VariantInit(pInner);
        pTarget->vt = VT_BYREF | VT_VARIANT;
        pTarget->pvarVal = pInner;
        pTarget = pInner;
    }
    if (!RebuildValue(pBlock + kHeaderBytes, header.nBytes, header.vtType, *pTarget)) {
        FreeSerialVariant(value);
        return 0;
    }
    int used = kHeaderBytes + static_cast<int>(header.nBytes) + 2;
    ZORB_ASSERT_TEXT(used == size, "_nBy==SizeOf(serial)");
    return used;
}

// VariantClear does not follow a by-reference VARIANT, so the chain is walked by hand, each link
// being read before its holder is freed. With two levels, value to A to B, the loop frees A, then
// B is cleared and freed. The caller's own VARIANT is never freed, only reset, so a second call
// finds nothing to release.
void FreeSerialVariant(VARIANT& value)
{
    VARIANT* pLevel = &value;
    while (pLevel->vt == (VT_BYREF | VT_VARIANT) && pLevel->pvarVal) {
        VARIANT* pInner = pLevel->pvarVal;
        if (pLevel != &value)
            CoTaskMemFree(pLevel);
        pLevel = pInner;
    }
    VariantClear(pLevel);
    if (pLevel != &value)
        CoTaskMemFree(pLevel);
    VariantInit(&value);
}
