/*
 * Implements a byte buffer that is appended to at its length and read from a separate position.
 * The typed writers end in Write, which makes room through Grow and Reserve; the fixed-size
 * readers end in Read, which checks what is left before it copies. Text readers first measure up
 * to the terminator, then copy the bytes or hand out a pointer into the buffer. Composite readers
 * fill a local value and assign it last, so a failed read leaves the caller's target alone. A
 * stream either owns its buffer from malloc or views the caller's, and Release and Reserve depend
 * on that difference.
 */
#include "DataStream.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "VariantUtil.h"
#include "ZorbString.h"
#include "zorbassert.h"

namespace {

// The 32-bit words of a 16-byte value in the order the stream keeps them.
const int kGuidWordOrder[4] = {1, 0, 2, 3};

}  // namespace

// An empty stream counts as owner so that the first write may allocate.
CDataStream::CDataStream() : m_iPos(0), m_nLength(0), m_nExtent(0), m_bOwner(true), m_bReadOnly(false), m_pData(nullptr)
{
}

CDataStream::CDataStream(int nCapacity) : CDataStream()
{
    Reserve(nCapacity);
}

CDataStream::CDataStream(const CDataStream& other) : CDataStream()
{
    CopyFrom(other);
    // CopyFrom leaves the position alone, so it is taken over here. It fits, because the copy has
    // the same length.
    m_iPos = other.m_iPos;
    CheckValid();
}

CDataStream::CDataStream(void* pData, int nSize, bool bReadOnly)
    : m_iPos(0),
      m_nLength(nSize),
      m_nExtent(nSize),
      m_bOwner(false),
      m_bReadOnly(bReadOnly),
      m_pData(nSize > 0 ? static_cast<BYTE*>(pData) : nullptr)
{
    ZORB_ASSERT(nSize >= 0);
    ZORB_ASSERT(pData != nullptr || nSize == 0);
    CheckValid();
}

// The cast is backed by the read-only flag, on which Grow and Overwrite assert.
CDataStream::CDataStream(const void* pData, int nSize) : CDataStream(const_cast<void*>(pData), nSize, true)
{
}

CDataStream& CDataStream::operator=(const CDataStream& other)
{
    // Without this test, a self-assignment would free the bytes it is about to copy. A view that
    // is assigned to lets go of the caller's buffer and becomes an owner.
    if (this != &other) {
        Release();
        CopyFrom(other);
    }
    CheckValid();
    return *this;
}

CDataStream::~CDataStream()
{
    Release();
}

// Frees the buffer only if it is owned, then returns to the state of a new stream, so it can run
// again in the destructor after an assignment.
void CDataStream::Release()
{
    if (m_bOwner)
        free(m_pData);
    m_pData = nullptr;
    m_iPos = m_nLength = m_nExtent = 0;
    m_bOwner = true;
    m_bReadOnly = false;
}

// Expects an empty stream, since it sets m_pData without freeing an old buffer. Spare room is not
// copied: the new extent equals the length.
void CDataStream::CopyFrom(const CDataStream& other)
{
    other.CheckValid();
    if (other.m_nLength > 0) {
        m_pData = static_cast<BYTE*>(malloc(other.m_nLength));
        ZORB_ASSERT(m_pData != nullptr);
        memcpy(m_pData, other.m_pData, other.m_nLength);
    }
    m_nLength = m_nExtent = other.m_nLength;
}

bool CDataStream::IsA() const
{
    return 0 <= m_iPos && m_iPos <= m_nLength && m_nLength <= m_nExtent && (m_pData == nullptr) == (m_nExtent == 0);
}

void CDataStream::CheckValid() const
{
    if (IsA())
        return;
    char text[128];
    snprintf(text, sizeof text, "m_iPos=%d, m_nLen=%d, m_nExt=%d, m_pData=%p\n", m_iPos, m_nLength, m_nExtent,
             static_cast<const void*>(m_pData));
    AssertFailed(text, __FILE__, __LINE__);
}

// Asking for no more than the extent is allowed even on a view; only real growth needs ownership.
// realloc with a null pointer allocates afresh, and it may move the bytes, so pointers handed out
// by the text pointer readers do not outlive growth.
void CDataStream::Reserve(int nBytes)
{
    CheckValid();
    ZORB_ASSERT(nBytes >= 0);
    if (nBytes <= m_nExtent)
        return;
    ZORB_ASSERT(m_bOwner);
    BYTE* pData = static_cast<BYTE*>(realloc(m_pData, nBytes));
    ZORB_ASSERT(pData != nullptr);
    m_pData = pData;
    m_nExtent = nBytes;
}

void CDataStream::Grow(int nNeeded)
{
    ZORB_ASSERT(!m_bReadOnly);
    // Written as a subtraction because the sum could overflow an int. A writable view passes as
    // long as its extent suffices: with 100 bytes, after Clear, a write of 60 fits and a further
    // 50 asks Reserve for 110, which asserts.
    ZORB_ASSERT(nNeeded >= 0 && m_nLength <= INT_MAX - nNeeded);
    if (m_nLength + nNeeded > m_nExtent)
        Reserve(m_nLength + nNeeded);
}

CDataStream& CDataStream::Write(const void* pData, int nBytes)
{
    CheckValid();
    ZORB_ASSERT(nBytes >= 0);
    ZORB_ASSERT(pData != nullptr || nBytes == 0);
    if (nBytes == 0)
        return *this;
    // The source may lie in this stream's own buffer (a stream appended to itself), which
    // growing moves.
    bool bOwnBytes = m_pData && pData >= m_pData && pData < m_pData + m_nExtent;
    // Kept as an offset, since the old address may be gone after Grow. For 8 bytes appended to
    // themselves, the offset is 0, the extent becomes 16 and bytes 0 to 7 are copied to 8 to 15.
    ptrdiff_t iOffset = bOwnBytes ? static_cast<const BYTE*>(pData) - m_pData : 0;
    Grow(nBytes);
    const void* pSource = bOwnBytes ? m_pData + iOffset : pData;
    memmove(m_pData + m_nLength, pSource, nBytes);
    m_nLength += nBytes;
    return *this;
}

bool CDataStream::Read(void* pData, int nBytes)
{
    CheckValid();
    ZORB_ASSERT(nBytes >= 0);
    ZORB_ASSERT(pData != nullptr || nBytes == 0);
    // Compared with the bytes left rather than added to the position, so a very large count cannot
    // overflow.
    if (nBytes > m_nLength - m_iPos)
        return false;
    // Reading 0 bytes succeeds even on an empty stream, where the buffer is null.
    if (nBytes > 0)
        memcpy(pData, m_pData + m_iPos, nBytes);
    m_iPos += nBytes;
    return true;
}

// Replaces bytes already written, without touching the length or the read position. A position
// beyond the length makes the difference negative and so fails the assertion too.
void CDataStream::Overwrite(int iPos, const void* pData, int nBytes)
{
    CheckValid();
    ZORB_ASSERT(!m_bReadOnly);
    ZORB_ASSERT(iPos >= 0 && nBytes >= 0 && pData != nullptr);
    ZORB_ASSERT(nBytes <= m_nLength - iPos);
    memmove(m_pData + iPos, pData, nBytes);
}

void CDataStream::Seek(int iPos)
{
    ZORB_ASSERT(iPos >= 0);
    // Set first and checked afterwards: the length itself is a valid position, anything beyond it
    // ends the process.
    m_iPos = iPos;
    CheckValid();
}

// The buffer and its extent stay, so refilling the stream needs no new allocation up to that size.
void CDataStream::Clear()
{
    CheckValid();
    m_nLength = 0;
    m_iPos = 0;
}

int CDataStream::TextBytesAtPosition(int nUnit) const
{
    static const BYTE kNul[2] = {0, 0};
    // Steps in whole units from the read position, so for wide text two zero bytes count only as
    // one complete unit: 41 00 00 00 gives 4, not 3. An empty text gives nUnit, which keeps 0 free
    // to mean "no terminator".
    for (int at = m_iPos; at + nUnit <= m_nLength; at += nUnit)
        if (memcmp(m_pData + at, kNul, nUnit) == 0)
            return at + nUnit - m_iPos;
    return 0;
}

// ---- Writers -------------------------------------------------------------------------

CDataStream& CDataStream::WriteBlob(const DataStreamBlob& blob)
{
    ZORB_ASSERT(blob.cbData >= 0);
    ZORB_ASSERT((blob.pbData == nullptr) == (blob.cbData == 0));
    // The count goes before the bytes, because ReadBlob needs it to size its buffer.
    WriteUInt32(blob.dwFirst).WriteUInt32(blob.dwSecond).WriteUInt32(blob.dwThird).WriteInt32(blob.cbData);
    return Write(blob.pbData, blob.cbData);
}

CDataStream& CDataStream::WriteRecord(const DataStreamRecord& record)
{
    // qwLater is written before qwEarlier, the reverse of the struct's order, and cbSize is not
    // written at all. ReadRecord must follow the same sequence.
    return WriteUInt32(record.dwFirst)
        .WriteUInt32(record.dwSecond)
        .WriteUInt64(record.qwLater)
        .WriteUInt64(record.qwEarlier)
        .WriteGuid(record.id);
}

CDataStream& CDataStream::WriteInt16(int16_t value)
{
    return Write(&value, sizeof value);
}

CDataStream& CDataStream::WriteInt32(int32_t value)
{
    return Write(&value, sizeof value);
}

CDataStream& CDataStream::WriteInt8(int8_t value)
{
    return Write(&value, sizeof value);
}

CDataStream& CDataStream::WriteUInt32(uint32_t value)
{
    return Write(&value, sizeof value);
}

CDataStream& CDataStream::WriteStream(const CDataStream& other)
{
    // Takes the other stream from its beginning, whatever its read position. Passing the stream
    // itself doubles it.
    return Write(other.m_pData, other.m_nLength);
}

CDataStream& CDataStream::WriteString(const ZorbString& text)
{
    return Write(text.GetText(), text.Length() + 1);
}

CDataStream& CDataStream::WriteVariant(const VARIANT& value)
{
    std::vector<BYTE> block = VariantToSerial(value);
    return Write(block.data(), static_cast<int>(block.size()));
}

CDataStream& CDataStream::WriteWideText(const wchar_t* pwszText)
{
    ZORB_ASSERT(pwszText != nullptr);
    return Write(pwszText, static_cast<int>((wcslen(pwszText) + 1) * sizeof(wchar_t)));
}

CDataStream& CDataStream::WriteInt64(int64_t value)
{
    return WriteUInt64(static_cast<uint64_t>(value));
}

CDataStream& CDataStream::WriteUInt64(uint64_t value)
{
    // The value 0x0000000100000002 is stored as 2, then 1.
    return WriteUInt32(static_cast<uint32_t>(value)).WriteUInt32(static_cast<uint32_t>(value >> 32));
}

CDataStream& CDataStream::WriteGuid(const GUID& id)
{
    uint32_t words[4];
    memcpy(words, &id, sizeof words);
    for (int i : kGuidWordOrder)
        WriteUInt32(words[i]);
    return *this;
}

CDataStream& CDataStream::WriteUInt16(uint16_t value)
{
    return Write(&value, sizeof value);
}

CDataStream& CDataStream::WriteULong(unsigned long value)
{
    // unsigned long has 32 bits on Windows; the cast pins that width in the stream.
    return WriteUInt32(static_cast<uint32_t>(value));
}

CDataStream& CDataStream::WriteText(const char* pszText)
{
    ZORB_ASSERT(pszText != nullptr);
    return Write(pszText, static_cast<int>(strlen(pszText) + 1));
}

CDataStream& CDataStream::WriteUInt8(uint8_t value)
{
    return Write(&value, sizeof value);
}

CDataStream& CDataStream::WriteLong(long value)
{
    return WriteInt32(static_cast<int32_t>(value));
}

// ---- Readers -------------------------------------------------------------------------

bool CDataStream::ReadBlob(DataStreamBlob& blob)
{
    // The header takes several reads, each of which advances, so a failure further on has to go
    // back to here.
    int iStart = m_iPos;
    DataStreamBlob read = {};
    // The count is checked against the bytes left before anything is allocated. With 20 bytes
    // remaining, the header uses 16, so a count of 5 is refused and the position restored.
    if (!ReadUInt32(read.dwFirst) || !ReadUInt32(read.dwSecond) || !ReadUInt32(read.dwThird) ||
        !ReadInt32(read.cbData) || read.cbData < 0 || read.cbData > m_nLength - m_iPos) {
        m_iPos = iStart;
        return false;
    }
    if (read.cbData > 0) {
        read.pbData = new BYTE[read.cbData];
        Read(read.pbData, read.cbData);
    }
    // The old pbData is overwritten, not freed; a buffer it pointed to remains the caller's
    // concern.
    blob = read;
    return true;
}

bool CDataStream::ReadRecord(DataStreamRecord& record)
{
    // The 40 bytes in the stream; with the 4 of cbSize, which is set rather than read, they make
    // 44.
    const int kRecordBytes = 4 + 4 + 8 + 8 + 16;
    // One check for the whole record, which is why the results of the reads below can be ignored.
    if (m_nLength - m_iPos < kRecordBytes)
        return false;
    DataStreamRecord read = {};
    ReadUInt32(read.dwFirst);
    ReadUInt32(read.dwSecond);
    ReadUInt64(read.qwLater);
    ReadUInt64(read.qwEarlier);
    ReadGuid(read.id);
    read.cbSize = 44;
    record = read;
    return true;
}

bool CDataStream::ReadInt16(int16_t& value)
{
    return Read(&value, sizeof value);
}

bool CDataStream::ReadInt32(int32_t& value)
{
    return Read(&value, sizeof value);
}

bool CDataStream::ReadInt8(int8_t& value)
{
    return Read(&value, sizeof value);
}

bool CDataStream::ReadUInt32(uint32_t& value)
{
    return Read(&value, sizeof value);
}

bool CDataStream::ReadString(ZorbString& text)
{
    const char* pszText = nullptr;
    if (!ReadTextPointer(pszText))
        return false;
    text = pszText;
    return true;
}

bool CDataStream::ReadVariant(VARIANT& value)
{
    CheckValid();
    VARIANT read;
    // Gets only the bytes from the position to the length and returns how many it used; 0 means no
    // valid block, and then neither position nor target changes.
    int used = SerialToVariant(m_pData + m_iPos, m_nLength - m_iPos, read);
    if (used == 0)
        return false;
    m_iPos += used;
    value = read;
    return true;
}

bool CDataStream::ReadWideTextCopy(wchar_t*& pwszText)
{
    int nBytes = TextBytesAtPosition(sizeof(wchar_t));
    if (nBytes == 0)
        return false;
    // The measured size includes the terminator, so the copy needs no extra element, and the Read
    // that follows cannot run short.
    wchar_t* pCopy = new wchar_t[nBytes / sizeof(wchar_t)];
    Read(pCopy, nBytes);
    pwszText = pCopy;
    return true;
}

bool CDataStream::ReadTextCopy(char*& pszText)
{
    int nBytes = TextBytesAtPosition(1);
    if (nBytes == 0)
        return false;
    char* pCopy = new char[nBytes];
    Read(pCopy, nBytes);
    pszText = pCopy;
    return true;
}

bool CDataStream::ReadTextPointer(const char*& pszText)
{
    char* pText = nullptr;
    // Goes through the overload for char*, since a const char* reference cannot be passed to it
    // directly.
    if (!ReadTextPointer(pText))
        return false;
    pszText = pText;
    return true;
}

bool CDataStream::ReadWideTextPointer(const wchar_t*& pwszText)
{
    CheckValid();
    int nBytes = TextBytesAtPosition(sizeof(wchar_t));
    if (nBytes == 0)
        return false;
    // Points into the buffer without copying, so it holds only while the stream keeps that buffer.
    pwszText = reinterpret_cast<const wchar_t*>(m_pData + m_iPos);
    m_iPos += nBytes;
    return true;
}

bool CDataStream::ReadTextPointer(char*& pszText)
{
    CheckValid();
    int nBytes = TextBytesAtPosition(1);
    if (nBytes == 0)
        return false;
    pszText = reinterpret_cast<char*>(m_pData + m_iPos);
    m_iPos += nBytes;
    return true;
}

bool CDataStream::ReadPositionPointer(const BYTE*& pbAt)
{
    CheckValid();
    // At the end of the data this is one past the last byte and still returns true, so the caller
    // has to compare Position() with Length() before reading from it.
    pbAt = m_pData ? m_pData + m_iPos : nullptr;
    return m_pData != nullptr;
}

bool CDataStream::ReadUInt16(uint16_t& value)
{
    return Read(&value, sizeof value);
}

bool CDataStream::ReadInt64(int64_t& value)
{
    uint64_t read;
    if (!ReadUInt64(read))
        return false;
    value = static_cast<int64_t>(read);
    return true;
}

bool CDataStream::ReadUInt64(uint64_t& value)
{
    uint32_t words[2];
    // Both halves are read at once: with 4 to 7 bytes left, separate reads would consume the low
    // half before failing.
    if (!Read(words, sizeof words))
        return false;
    value = words[0] | (static_cast<uint64_t>(words[1]) << 32);
    return true;
}

bool CDataStream::ReadGuid(GUID& id)
{
    uint32_t stored[4], words[4];
    if (!Read(stored, sizeof stored))
        return false;
    for (int i = 0; i < 4; ++i)
        words[kGuidWordOrder[i]] = stored[i];
    memcpy(&id, words, sizeof id);
    return true;
}

bool CDataStream::ReadULong(unsigned long& value)
{
    uint32_t read;
    if (!ReadUInt32(read))
        return false;
    value = read;
    return true;
}

bool CDataStream::ReadUInt8(uint8_t& value)
{
    return Read(&value, sizeof value);
}

bool CDataStream::ReadLong(long& value)
{
    int32_t read;
    if (!ReadInt32(read))
        return false;
    value = read;
    return true;
}
