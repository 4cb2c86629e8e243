// The text records the control object hands to observers and returns as connection lists:
// wide texts, fields joined by '|', numbers in unsigned decimal, at most 1024 characters.
// Lists join records with "\n" between them and none after the last.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>

#include "GatewayConnectionInfo.h"

const size_t MAX_RECORD_LENGTH = 1024;

// connection|app type|client name|client address|MAC address|key text|departments; the
// key field is the gateway's mask, never a key or its digest.
std::wstring FormatClientRecord(const NyxClientConnectionInfo& info);
// connection|app type|client name: what is left to say of a client that has gone.
std::wstring FormatClientGoneRecord(const NyxClientConnectionInfo& info);
// connection id|control name|client name.
std::wstring FormatControlRecord(const NyxControlConnectionInfo& info);

// Builds a list in a working area that grows in steps of 32768 characters.
class RecordListText {
public:
    // False when the area could not grow; the list is then unusable.
    bool Append(const std::wstring& record);
    // The list as one string of exactly its length (empty for no records); E_OUTOFMEMORY
    // when it cannot be made or an Append failed.
    HRESULT ToBstr(BSTR* result) const;
    size_t Capacity() const { return m_text.capacity(); }

private:
    std::wstring m_text;
    bool m_failed = false;
    size_t m_count = 0;
};

HRESULT ClientListText(const NyxClientConnectionList& list, BSTR* result);
HRESULT ControlListText(const NyxControlConnectionList& list, BSTR* result);
