// The Gsk and Control Users lists as the utility loads and saves them.
#include <windows.h>
#include <shlwapi.h>

#include <string.h>

#include "GatewayRegistry.h"
#include "RegKey.h"
#include "SetupRegistry.h"

namespace {

// The size of the utility's buffer for each text value of an entry.
const DWORD kTextValueSize = 256;

std::string ReadText(RegistryKey& entry, const char* name)
{
    char text[kTextValueSize] = "";
    DWORD size = sizeof text - 1, type = 0;
    if (entry.QueryValue(name, &type, text, &size) != ERROR_SUCCESS || type != REG_SZ)
        return std::string();
    text[size < sizeof text ? size : sizeof text - 1] = '\0';
    return text;
}

}  // namespace

std::string ListEntry::Text(const char* name) const
{
    for (const auto& text : texts)
        if (text.first == name)
            return text.second;
    return std::string();
}

void ListEntry::SetText(const char* name, const std::string& value)
{
    for (auto& text : texts) {
        if (text.first == name) {
            text.second = value;
            return;
        }
    }
    texts.emplace_back(name, value);
}

DWORD ListEntry::Number(const char* name) const
{
    for (const auto& number : numbers)
        if (number.first == name)
            return number.second;
    return 0;
}

void ListEntry::SetNumber(const char* name, DWORD value)
{
    for (auto& number : numbers) {
        if (number.first == name) {
            number.second = value;
            return;
        }
    }
    numbers.emplace_back(name, value);
}

const ListLayout& KeyListLayout()
{
    static const ListLayout layout = {GATEWAY_KEYS_SUBKEY, {"Created", "Description", "Key"}, {}};
    return layout;
}

const ListLayout& OperatorListLayout()
{
    static const ListLayout layout = {
        GATEWAY_USERS_SUBKEY, {"Created", "Username", "Fullname", "Password"}, {"Permissions"}};
    return layout;
}

int LoadListEntries(const ListLayout& layout, std::vector<ListEntry>* entries)
{
    RegistryKey list;
    if (list.Open(HKEY_LOCAL_MACHINE, ConfigKeyPath(layout.list).c_str(), KEY_READ) != ERROR_SUCCESS)
        return 0;
    int count = 0;
    for (DWORD index = 0;; ++index) {
        char id[50];
        DWORD length = sizeof id;
        if (list.EnumKey(index, id, &length) != ERROR_SUCCESS)
            break;
        RegistryKey entry;
        if (entry.Open(list, id, KEY_ALL_ACCESS) != ERROR_SUCCESS)
            break;
        ++count;
        if (!entries)
            continue;
        ListEntry row;
        row.id = id;
        row.stored = true;
        for (const char* name : layout.textValues)
            row.SetText(name, ReadText(entry, name));
        for (const char* name : layout.numberValues) {
            DWORD value = 0;
            if (entry.GetDword(name, &value) != ERROR_SUCCESS)
                value = 0;
            row.SetNumber(name, value);
        }
        entries->push_back(row);
    }
    return count;
}

void SaveListEntries(const ListLayout& layout, std::vector<ListEntry*>& entries, std::vector<std::string>* deletedIds)
{
    std::string root = GetConfigRootKey();
    for (ListEntry* row : entries) {
        RegistryKey entry;
        if (CreateGatewayListEntry(root.c_str(), layout.list, row->id.c_str(), entry) != ERROR_SUCCESS)
            continue;
        for (const char* name : layout.textValues)
            entry.SetString(name, row->Text(name).c_str());
        for (const char* name : layout.numberValues)
            entry.SetDword(name, row->Number(name));
        row->stored = true;
    }
    std::string listPath = ConfigKeyPath(layout.list);
    for (const std::string& id : *deletedIds)
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, (listPath + "\\" + id).c_str());
    deletedIds->clear();
}
