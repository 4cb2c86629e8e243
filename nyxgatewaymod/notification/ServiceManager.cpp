/*
 * Every change starts from a walk of one list. Publish looks for the pair of owner and name, and
 * whether it is found and whether the value is empty decide between append, replace, erase and
 * nothing. Enumerate picks entries by NameSelects, while RemoveAll goes by owner alone.
 */
#include "ServiceManager.h"

#include <windows.h>

#include "NyxNode.h"
#include "TraceClient.h"

static void TraceRemoval(const PublishedEntry& entry)
{
    TracePrintf("Removing published %s=\"%s\" for %s\r\n", entry.name.c_str(), entry.value.c_str(),
                entry.owner ? entry.owner->GetName().c_str() : "");
}

void CServiceManager::Publish(CNyxNode* owner, const char* name, const char* value)
{
    const char* entryName = name ? name : "";
    const char* newValue = value ? value : "";
    PublishedEntryList::iterator it = m_entries.begin();
    // Entries are appended only after this search has failed, which keeps a pair of owner and name
    // unique.
    while (it != m_entries.end() && !(it->owner == owner && lstrcmpiA(it->name.c_str(), entryName) == 0))
        ++it;
    std::string ownerName = owner ? owner->GetName() : std::string();
    if (it == m_entries.end()) {
        if (!*newValue)
            return;
        TracePrintf("Publishing %s=\"%s\" for %s\r\n", entryName, newValue, ownerName.c_str());
        m_entries.push_back(PublishedEntry{owner, entryName, newValue});
        return;
    }
    if (!*newValue) {
        // Traced before the erase, because the trace reads the entry.
        TraceRemoval(*it);
        m_entries.erase(it);
        return;
    }
    TracePrintf("Updating published %s=\"%s\" for %s to %s=\"%s\"\r\n", it->name.c_str(), it->value.c_str(),
                ownerName.c_str(), it->name.c_str(), newValue);
    it->value = newValue;
}

bool CServiceManager::NameSelects(const char* name, const PublishedEntry& entry)
{
    // A null name counts as empty and selects only entries whose name is empty.
    const char* wanted = name ? name : "";
    return *wanted == '*' || lstrcmpiA(entry.name.c_str(), wanted) == 0;
}

int CServiceManager::Enumerate(const char* name, PublishedEntryList& entries) const
{
    int count = 0;
    for (const PublishedEntry& entry : m_entries) {
        if (!NameSelects(name, entry))
            continue;
        entries.push_back(entry);
        ++count;
    }
    return count;
}

void CServiceManager::RemoveAll(CNyxNode* owner)
{
    for (PublishedEntryList::iterator it = m_entries.begin(); it != m_entries.end();) {
        if (it->owner != owner) {
            ++it;
            continue;
        }
        TraceRemoval(*it);
        // erase returns the following entry, so the loop advances by itself only past entries it
        // keeps.
        it = m_entries.erase(it);
    }
}
