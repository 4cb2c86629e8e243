// CDataStream: values packed raw, little-endian, one after the other into a byte buffer,
// and unpacked in the same order. No type tags: reader and writer agree on the sequence.
// The pop-up's reports to the service are such streams.
//
// Writers append at the length and return the stream, so calls chain; the buffer grows by
// exactly what is missing (callers that know the size reserve first). Readers read at the
// read position and advance it; a read that would pass the length, or a text without its
// NUL before the length, is not performed: the target and the position stay, and the
// reader returns false, so that the caller treats the data as malformed.
//
// Contract violations (negative sizes, data without size, writing to a read-only stream,
// growing a buffer the stream does not own, a broken invariant) end the process through
// AssertFailed.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <stdint.h>

class ZorbString;

// Writer and reader 1: three numbers and a counted block. The reader gives the block in
// a new buffer (delete[]), null when the count is 0.
struct DataStreamBlob {
    uint32_t dwFirst;
    uint32_t dwSecond;
    uint32_t dwThird;
    int32_t cbData;
    BYTE* pbData;
};

// Writer and reader 2: a 44-byte record that begins with its own size.
struct DataStreamRecord {
    int32_t cbSize;  // 44 after a read
    uint32_t dwFirst;
    uint32_t dwSecond;
    uint64_t qwEarlier;
    uint64_t qwLater;
    GUID id;
};

class CDataStream {
public:
    // Empty, owner, no buffer.
    CDataStream();
    // Empty owner with a buffer of that size.
    explicit CDataStream(int nCapacity);
    // An owned copy of the other's bytes, at its read position.
    CDataStream(const CDataStream& other);
    // A view on the caller's buffer (length and extent its size); not the owner.
    CDataStream(void* pData, int nSize, bool bReadOnly);
    CDataStream(const void* pData, int nSize);  // read-only view
    // Replaces the content with an owned copy of the other's bytes, read position 0.
    CDataStream& operator=(const CDataStream& other);
    virtual ~CDataStream();

    // Writers.
    virtual CDataStream& WriteBlob(const DataStreamBlob& blob);
    virtual CDataStream& WriteRecord(const DataStreamRecord& record);
    virtual CDataStream& WriteInt16(int16_t value);
    virtual CDataStream& WriteInt32(int32_t value);
    virtual CDataStream& WriteInt8(int8_t value);
    virtual CDataStream& WriteUInt32(uint32_t value);
    virtual CDataStream& WriteStream(const CDataStream& other);   // all its bytes
    virtual CDataStream& WriteString(const ZorbString& text);     // with its NUL
    virtual CDataStream& WriteVariant(const VARIANT& value);      // a serial block (VariantUtil.h)
    virtual CDataStream& WriteWideText(const wchar_t* pwszText);  // with its NUL
    virtual CDataStream& WriteInt64(int64_t value);               // low, then high 32 bits
    virtual CDataStream& WriteUInt64(uint64_t value);             // the same
    virtual CDataStream& WriteGuid(const GUID& id);               // words 2, 1, 3, 4
    virtual CDataStream& WriteUInt16(uint16_t value);
    virtual CDataStream& WriteULong(unsigned long value);
    virtual CDataStream& WriteText(const char* pszText);  // with its NUL
    virtual CDataStream& WriteUInt8(uint8_t value);
    virtual CDataStream& WriteLong(long value);

    // Readers.
    virtual bool ReadBlob(DataStreamBlob& blob);
    virtual bool ReadRecord(DataStreamRecord& record);
    virtual bool ReadInt16(int16_t& value);
    virtual bool ReadInt32(int32_t& value);
    virtual bool ReadInt8(int8_t& value);
    virtual bool ReadUInt32(uint32_t& value);
    virtual bool ReadString(ZorbString& text);
    // A new VARIANT from a serial block; the caller frees it with FreeSerialVariant.
    virtual bool ReadVariant(VARIANT& value);
    virtual bool ReadWideTextCopy(wchar_t*& pwszText);   // delete[]
    virtual bool ReadTextCopy(char*& pszText);           // delete[]
    virtual bool ReadTextPointer(const char*& pszText);  // into the buffer
    virtual bool ReadWideTextPointer(const wchar_t*& pwszText);
    virtual bool ReadTextPointer(char*& pszText);
    // The current read position; does not advance. Null for a stream without a buffer.
    virtual bool ReadPositionPointer(const BYTE*& pbAt);
    virtual bool ReadUInt16(uint16_t& value);
    virtual bool ReadInt64(int64_t& value);
    virtual bool ReadUInt64(uint64_t& value);
    virtual bool ReadGuid(GUID& id);
    virtual bool ReadULong(unsigned long& value);
    virtual bool ReadUInt8(uint8_t& value);
    virtual bool ReadLong(long& value);

    // 0 <= m_iPos <= m_nLength <= m_nExtent, and no buffer exactly when the extent is 0.
    virtual bool IsA() const;

    // Appends n bytes.
    CDataStream& Write(const void* pData, int nBytes);
    // Copies n bytes from the read position and advances; false (nothing copied) when
    // fewer are left.
    bool Read(void* pData, int nBytes);
    // Writes n bytes at a position; the bytes must lie within the length.
    void Overwrite(int iPos, const void* pData, int nBytes);
    void Seek(int iPos);
    void Rewind() { Seek(0); }
    void Clear();
    // The extent becomes at least n bytes.
    void Reserve(int nBytes);

    int Length() const { return m_nLength; }
    int Extent() const { return m_nExtent; }
    int Position() const { return m_iPos; }
    const BYTE* Data() const { return m_pData; }
    bool IsEmpty() const { return m_nLength == 0; }
    bool IsOwner() const { return m_bOwner; }

private:
    void CheckValid() const;
    void Grow(int nNeeded);
    void CopyFrom(const CDataStream& other);
    void Release();
    // The length of the NUL-ended text of unit size (1 or 2) at the read position,
    // terminator included, in bytes; 0 when no terminator lies before the length.
    int TextBytesAtPosition(int nUnit) const;

    int m_iPos;
    int m_nLength;
    int m_nExtent;
    bool m_bOwner;
    bool m_bReadOnly;
    BYTE* m_pData;
};
