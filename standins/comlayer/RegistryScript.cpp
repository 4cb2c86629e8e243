/*
 * Collects registry keys and string values in a list, then writes or removes them under a root the
 * caller picks. Key and Value only append entries; Register replays them in order and stops at the
 * first error, leaving earlier ones written. Unregister walks backwards and deletes only owned
 * keys.
 */
#include "RegistryScript.h"

RegistryScript& RegistryScript::Key(const std::string& path, const char* defaultText, bool owned)
{
    Entry entry;
    entry.path = path;
    entry.hasName = false;
    // Null leaves the default value untouched, while an empty string is written as one.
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
        HKEY key = nullptr;
        LONG error = RegCreateKeyExA(root, entry.path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
        if (error != ERROR_SUCCESS)
            return error;
        // A null name addresses the key's default value; the size counts the terminator, so "abc"
        // takes 4 bytes.
        if (entry.hasText)
            error = RegSetValueExA(key, entry.hasName ? entry.name.c_str() : nullptr, 0, REG_SZ,
                                   (const BYTE*)entry.text.c_str(), (DWORD)entry.text.size() + 1);
        RegCloseKey(key);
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
        // A key already gone counts as removed; the first other error is kept while the loop goes
        // on.
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND && result == ERROR_SUCCESS)
            result = error;
    }
    return result;
}
