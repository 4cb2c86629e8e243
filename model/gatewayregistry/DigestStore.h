// CDigestStore: the entries of one of the gateway's registry lists (its keys, its operators)
// as the gateway holds them, each by its name with the digest of its secret. Load reads the
// list, each entry through the derived store's ReadEntry; Clear wipes the digests before it
// lets them go. Neither secrets nor digests are ever traced.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "GatewayRegistry.h"
#include "RefObj.h"

class RegistryKey;

// Registry names ignore case, so names that differ only in case are one entry.
struct RegistryNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// The digest of a secret as a list stores it, scrambled (which is wiped here), the text cut
// to maxLength characters: empty when the text is shorter than minLength (traced as
// invalidTrace) or no digest could be made.
std::string DigestOfStoredSecret(char* scrambled, size_t scrambledSize, size_t minLength, size_t maxLength,
                                 const char* invalidTrace);

// The digest of a secret given for a new entry, of minLength to maxLength characters:
// ERROR_SUCCESS, ERROR_INVALID_PARAMETER for a secret of another length, or
// ERROR_MOD_NOT_FOUND when no digest can be made (no hash library).
DWORD DigestOfNewSecret(const char* secret, size_t minLength, size_t maxLength, std::string* digest);

// Entry: a struct with the digest in std::string m_digest.
template <class Entry> class CDigestStore : public CRefObj {
public:
    // An entry whose digest could not be made is left out; a name already held keeps its
    // first entry.
    void Load()
    {
        CRefObjLock lock(this);
        ForEachListEntry(m_root.c_str(), m_list, [this](const char* id, RegistryKey& key) {
            std::string name;
            Entry entry;
            if (ReadEntry(id, key, &name, &entry) && !entry.m_digest.empty())
                m_entries.emplace(name, entry);
        });
    }

    void Clear()
    {
        CRefObjLock lock(this);
        for (auto& entry : m_entries)
            WipeText(entry.second.m_digest);
        m_entries.clear();
    }

    void Reload()
    {
        CRefObjLock lock(this);
        Clear();
        Load();
    }

    size_t Count()
    {
        CRefObjLock lock(this);
        return m_entries.size();
    }

protected:
    // root: the gateway's root key below HKEY_LOCAL_MACHINE; list: the list's subkey below it.
    CDigestStore(const char* root, const char* list) : m_root(root), m_list(list) {}

    // One entry of the list (its subkey's name is id): the name it is held by and the entry
    // with its digest; false leaves it out.
    virtual bool ReadEntry(const char* id, RegistryKey& key, std::string* name, Entry* entry) = 0;

    std::string m_root;
    const char* m_list;
    std::map<std::string, Entry, RegistryNameLess> m_entries;
};
