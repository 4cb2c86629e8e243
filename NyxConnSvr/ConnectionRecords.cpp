/*
 * Turns connection structs into wide text, one field after another, and joins such records into
 * the lists the control object returns. The Format functions each run a temporary RecordBuilder,
 * which widens, separates and finally cuts the fields. The list functions feed those records to a
 * RecordListText, whose failure flag carries an allocation failure from Append through to ToBstr.
 */
#include "ConnectionRecords.h"

#include <new>

namespace {

const size_t kAreaStep = 32768;

std::wstring Widen(const char* text)
{
    int count = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    // The count includes the terminator, so 1 is an empty text and 0 a failed conversion; both
    // give an empty field. For "abc" the count is 4, and the resize to 3 below drops the
    // terminator.
    if (count <= 1)
        return std::wstring();
    std::wstring wide(count, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], count);
    wide.resize(count - 1);
    return wide;
}

// The record fields in order, cut to the record's size.
class RecordBuilder {
public:
    RecordBuilder& Number(unsigned long value) { return Field(std::to_wstring(value)); }
    RecordBuilder& Text(const char* value) { return Field(Widen(value)); }
    std::wstring Done()
    {
        // The cut comes off the end, so an overlong client record loses its departments first and
        // keeps the connection number.
        if (m_text.size() > MAX_RECORD_LENGTH)
            m_text.resize(MAX_RECORD_LENGTH);
        return m_text;
    }

private:
    RecordBuilder& Field(const std::wstring& value)
    {
        // Counting fields rather than testing for empty text keeps the positions fixed: an empty
        // first field is still followed by a separator.
        if (m_fields++ > 0)
            m_text += L'|';
        m_text += value;
        return *this;
    }

    std::wstring m_text;
    int m_fields = 0;
};

}  // namespace

std::wstring FormatClientRecord(const NyxClientConnectionInfo& info)
{
    return RecordBuilder()
        .Number(info.connection)
        .Number((unsigned long)info.appType)
        .Text(info.clientName)
        .Text(info.clientAddress)
        .Text(info.macAddress)
        .Text(info.key)
        .Text(info.departments)
        .Done();
}

std::wstring FormatClientGoneRecord(const NyxClientConnectionInfo& info)
{
    return RecordBuilder().Number(info.connection).Number((unsigned long)info.appType).Text(info.clientName).Done();
}

std::wstring FormatControlRecord(const NyxControlConnectionInfo& info)
{
    return RecordBuilder().Number(info.connectionId).Text(info.controlName).Text(info.clientName).Done();
}

bool RecordListText::Append(const std::wstring& record)
{
    if (m_failed)
        return false;
    // The record, a separator and a terminator must fit.
    size_t needed = m_text.size() + record.size() + 2;
    try {
        if (needed > m_text.capacity()) {
            // With a capacity of 32768 and 32770 characters needed, the area becomes 65536.
            // Reserving up front spares a reallocation for each record.
            size_t area = m_text.capacity() < kAreaStep ? kAreaStep : m_text.capacity();
            while (area < needed)
                area += kAreaStep;
            m_text.reserve(area);
        }
        if (m_count++ > 0)
            m_text += L'\n';
        m_text += record;
    } catch (const std::bad_alloc&) {
        // The flag is never reset, so later calls fail at once and ToBstr cannot hand out a list
        // with a gap.
        m_failed = true;
        return false;
    }
    return true;
}

HRESULT RecordListText::ToBstr(BSTR* result) const
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (m_failed)
        return E_OUTOFMEMORY;
    *result = SysAllocStringLen(m_text.data(), (UINT)m_text.size());
    return *result ? S_OK : E_OUTOFMEMORY;
}

HRESULT ClientListText(const NyxClientConnectionList& list, BSTR* result)
{
    RecordListText text;
    // Stopping early needs no error path here, because ToBstr reports the failed Append as
    // E_OUTOFMEMORY.
    for (const NyxClientConnectionInfo* info : list)
        if (!text.Append(FormatClientRecord(*info)))
            break;
    return text.ToBstr(result);
}

HRESULT ControlListText(const NyxControlConnectionList& list, BSTR* result)
{
    RecordListText text;
    for (const NyxControlConnectionInfo* info : list)
        if (!text.Append(FormatControlRecord(*info)))
            break;
    return text.ToBstr(result);
}
