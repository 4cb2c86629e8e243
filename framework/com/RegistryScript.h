// The registry entries a COM server writes when it registers and removes when it
// unregisters: keys and their text values under one root. Removal deletes each owned key
// with everything below it; the shared parents (CLSID, AppID) are never touched.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class RegistryScript {
public:
    // Creates the key; a value name of null sets the key's default value, and a null text
    // sets nothing. An owned key is deleted with its subkeys on removal.
    RegistryScript& Key(const std::string& path, const char* defaultText = nullptr, bool owned = false);
    RegistryScript& OwnedKey(const std::string& path, const char* defaultText = nullptr)
    {
        return Key(path, defaultText, true);
    }
    RegistryScript& Value(const std::string& path, const char* name, const std::string& text);

    // Stops at the first failure and returns its code.
    LONG Register(HKEY root) const;
    // Keys that are gone already count as removed.
    LONG Unregister(HKEY root) const;

    struct Entry {
        std::string path;
        bool hasName;
        std::string name;
        bool hasText;
        std::string text;
        bool owned;
    };
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};
