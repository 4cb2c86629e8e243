#include "DeptManager.h"

#include <windows.h>

#include <string.h>

#include "NyxNode.h"

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Bytes below 0x40 are never DBCS trail bytes, so cutting at blanks and commas is safe.
static std::string Trim(const char* begin, const char* end)
{
    while (begin < end && IsBlank(*begin))
        ++begin;
    while (end > begin && IsBlank(end[-1]))
        --end;
    return std::string(begin, end);
}

bool DeptEntryLess::operator()(const DeptEntry& a, const DeptEntry& b) const
{
    if (a.appType != b.appType)
        return a.appType < b.appType;
    // The same comparison that matches a node's departments, so that one registry entry
    // stands for exactly the nodes a delivery to that name reaches.
    return lstrcmpiA(a.name.c_str(), b.name.c_str()) < 0;
}

int CDeptManager::Add(const char* departments, int appType)
{
    const char* text = departments ? departments : "";
    const char* end = text + strlen(text);
    CRefObjLock lock(this);
    if (Trim(text, end).empty())
        return m_entries.insert(DeptEntry{std::string(), appType}).second ? 1 : 0;
    int added = 0;
    for (const char* item = text; item <= end;) {
        const char* comma = strchr(item, ',');
        if (!comma)
            comma = end;
        std::string name = Trim(item, comma);
        if (!name.empty() && m_entries.insert(DeptEntry{name, appType}).second)
            ++added;
        item = comma + 1;
    }
    return added;
}

int CDeptManager::Enumerate(int appType, DeptEntrySet& entries)
{
    CRefObjLock lock(this);
    int copied = 0;
    for (const DeptEntry& entry : m_entries)
        if ((appType == APPTYPE_ANY || entry.appType == appType) && entries.insert(entry).second)
            ++copied;
    return copied;
}
