// A VARIANT as a self-describing byte block and back: what CDataStream stores for a
// VARIANT. The block (integers little-endian):
//   0  int32   number of VT_BYREF|VT_VARIANT levels that led to the value
//   4  int32   m_nBytes, the size of the data
//   8  uint16  the value's VARTYPE, by-reference bit included
//   10 data    a scalar's bytes; a BSTR's bytes without terminator; for a one-dimensional
//              array with lower bound 0: int32 1, int32 count, uint16 element type, the
//              elements and two zero bytes
//   10 + m_nBytes  two zero bytes
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <vector>

// The size of the header and trailer around the data.
const int VARIANT_SERIAL_OVERHEAD = 12;

// The block of a VARIANT of a supported type; any other type is a programming error.
std::vector<BYTE> VariantToSerial(const VARIANT& value);

// The whole block's size from its header, 0 when fewer than the header's bytes, or fewer
// than the block announces, are available.
int SerialSizeOf(const BYTE* pBlock, int cbAvailable);

// Rebuilds the VARIANT (value is overwritten, not cleared): the counted by-reference levels
// as new VARIANTs, then the value. Returns the block's size, or 0 when the block is cut
// short, of a type that cannot be rebuilt or inconsistent; value is then VT_EMPTY.
int SerialToVariant(const BYTE* pBlock, int cbAvailable, VARIANT& value);

// Frees what SerialToVariant made: the value and the by-reference levels it created.
void FreeSerialVariant(VARIANT& value);

// Bytes of a single value of the type in a block, 0 when a single value is not accepted.
int VariantScalarSize(VARTYPE vt);
// Bytes of an array element of the type, 0 when arrays of it are not accepted.
int VariantArrayElementSize(VARTYPE vt);
