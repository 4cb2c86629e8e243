/*
 * Collects registry keys and text values in order, then applies them under a given root. Key and
 * Value return the script itself so that calls can be chained; Register writes the entries
 * forwards, and Unregister deletes the owned keys backwards, each with everything below it.
 */
#include "RegistryScript.h"

#include "RegKey.h"

RegistryScript& RegistryScript::Key(const std::string& path, const char* defaultText, bool owned)
{
    Entry entry;
    entry.path = path;
    entry.hasName = false;
    // A null text creates the key without touching its default value, while an empty text does
    // write one.
    entry.hasText = defaultText != nullptr;
    entry.text = defaultText ? defaultText : "";
    entry.owned = owned;
    m_entries.push_back(entry);
    return *this;
}

RegistryScript& RegistryScript::Value(const std::string& path, const char* name, const std::string& text)
{
    Entry entry;
    entry.path = path;
    entry.hasName = name != nullptr;
    entry.name = name ? name : "";
    entry.hasText = true;
    entry.text = text;
    entry.owned = false;
    m_entries.push_back(entry);
    return *this;
}

LONG RegistryScript::Register(HKEY root) const
{
    for (const Entry& entry : m_entries) {
        RegistryKey key;
        LONG error = key.Create(root, entry.path.c_str(), KEY_WRITE);
        // The size counts the closing null, as REG_SZ data requires. A null name addresses the
        // key's default value.
        if (error == ERROR_SUCCESS && entry.hasText)
            error = key.SetValue(entry.hasName ? entry.name.c_str() : nullptr, REG_SZ, entry.text.c_str(),
                                 (DWORD)entry.text.size() + 1);
        if (error != ERROR_SUCCESS)
            return error;
    }
    return ERROR_SUCCESS;
}

LONG RegistryScript::Unregister(HKEY root) const
{
    LONG result = ERROR_SUCCESS;
    for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry) {
        if (!entry->owned)
            continue;
        LONG error = RegDeleteTreeA(root, entry->path.c_str());
        if (error == ERROR_SUCCESS)
            error = RegDeleteKeyA(root, entry->path.c_str());
        // A key that is already gone counts as removed, so unregistering twice succeeds. Other
        // errors don't stop the loop; the first is returned.
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND && result == ERROR_SUCCESS)
            result = error;
    }
    return result;
}
