// The Gsk and Control Users lists as the utility loads and saves them.
#include <windows.h>
#include <shlwapi.h>

#include <string.h>

#include "GatewayRegistry.h"
#include "RegKey.h"
#include "SetupRegistry.h"

namespace {

// A text value whole, of the types the gateway takes for texts (REG_EXPAND_SZ unexpanded, as
// the gateway reads it); empty when it is missing or of another type.
std::string ReadText(RegistryKey& entry, const char* name)
{
    std::string text;
    // A value that grows between the size query and the read gives ERROR_MORE_DATA. After three
    // such rounds the result is empty.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD size = 0, type = 0;
        if (entry.QueryValue(name, &type, nullptr, &size) != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
            return std::string();
        // One byte more than the data, so there is always a NUL behind it even when the value was
        // stored without one.
        text.assign(size + 1, '\0');
        LONG error = entry.QueryValue(name, &type, &text[0], &size);
        if (error == ERROR_MORE_DATA)
            continue;  // rewritten between the two calls
        if (error != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
            return std::string();
        // "Bob" stored with its NUL has size 4: the buffer gets 5 bytes, is cut to 4 here, and
        // c_str() then yields the three letters.
        text.resize(size);
        return text.c_str();  // up to the first NUL, stored with it or not
    }
    return std::string();
}

void WriteValue(RegistryKey& entry, const ListEntry& row, const char* name, bool number)
{
    if (number)
        entry.SetDword(name, row.Number(name));
    else
        entry.SetString(name, row.Text(name).c_str());
}

}  // namespace

// A missing name gives the same result as an empty value; callers cannot tell the two apart.
std::string ListEntry::Text(const char* name) const
{
    for (const auto& text : texts)
        if (text.first == name)
            return text.second;
    return std::string();
}

// Replaces the value of a known name and appends an unknown one, so each name appears once. The
// name is not marked as edited, which suits loading and new rows; a stored row's change made this
// way is not saved.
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

// For changes made by the user: sets the number and notes the name once, however often it is
// edited, so that SaveListEntries writes it to an existing subkey.
void ListEntry::EditNumber(const char* name, DWORD value)
{
    SetNumber(name, value);
    if (!IsEdited(name))
        edited.push_back(name);
}

bool ListEntry::IsEdited(const char* name) const
{
    for (const std::string& held : edited)
        if (held == name)
            return true;
    return false;
}

// The names given here steer both loading and saving, so a value missing from the layout is
// neither read nor written. The layout is built on the first call and shared afterwards.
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

// Returns the number of subkeys opened, or 0 when the list key cannot be opened. With a null
// entries it only counts. Rows are appended, so the caller's vector is not cleared first.
int LoadListEntries(const ListLayout& layout, std::vector<ListEntry>* entries)
{
    RegistryKey list;
    if (list.Open(HKEY_LOCAL_MACHINE, ConfigKeyPath(layout.list).c_str(), KEY_READ) != ERROR_SUCCESS)
        return 0;
    int count = 0;
    for (DWORD index = 0;; ++index) {
        char id[50];
        // Set anew for each subkey, because the call takes the buffer size in it and returns the
        // name's length there.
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
        // Marks the subkey as existing, so that a later save writes only edited values and a
        // deletion removes the subkey.
        row.stored = true;
        for (const char* name : layout.textValues)
            row.SetText(name, ReadText(entry, name));
        for (const char* name : layout.numberValues) {
            DWORD value = 0;
            if (entry.GetDword(name, &value) != ERROR_SUCCESS)
                value = 0;
            // A number that is missing or cannot be read is held as 0.
            row.SetNumber(name, value);
        }
        entries->push_back(row);
    }
    return count;
}

// Writes all values of a new row but only the edited ones of a stored row, so that values another
// program changed meanwhile are kept. Deleted ids are handled last. Failures are not reported to
// the caller.
void SaveListEntries(const ListLayout& layout, std::vector<ListEntry*>& entries, std::vector<std::string>* deletedIds)
{
    std::string root = GetConfigRootKey();
    std::string listPath = ConfigKeyPath(layout.list);
    for (ListEntry* row : entries) {
        RegistryKey entry;
        if (!row->stored) {
            // When the subkey cannot be created the row stays unstored, and the next save tries
            // again.
            if (CreateGatewayListEntry(root.c_str(), layout.list, row->id.c_str(), entry) != ERROR_SUCCESS)
                continue;
        } else if (row->edited.empty() ||
                   entry.Open(HKEY_LOCAL_MACHINE, (listPath + "\\" + row->id).c_str(), KEY_SET_VALUE) != ERROR_SUCCESS) {
            // Unedited, or removed by another program since it was read: nothing to write,
            // and nothing brought back.
            row->edited.clear();
            continue;
        }
        for (const char* name : layout.textValues)
            if (!row->stored || row->IsEdited(name))
                WriteValue(entry, *row, name, false);
        for (const char* name : layout.numberValues)
            if (!row->stored || row->IsEdited(name))
                WriteValue(entry, *row, name, true);
        // Turns a new row into a stored one, so a second save without further edits writes nothing
        // for it.
        row->stored = true;
        row->edited.clear();
    }
    // SHDeleteKeyA removes a subkey together with anything below it.
    for (const std::string& id : *deletedIds)
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, (listPath + "\\" + id).c_str());
    // Emptied so that the next save, such as OK after Apply, does not repeat the deletions.
    deletedIds->clear();
}
