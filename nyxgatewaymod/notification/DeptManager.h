// The department registry: every department name that a client or agent has announced,
// with its app type. Entries accumulate while the gateway runs and are never removed, so a
// department stays listed after its last node has gone.
#pragma once

#include <set>
#include <string>

#include "RefObj.h"

struct DeptEntry {
    std::string name;
    int appType;
};

// App type first, then the name without regard to case: names that differ only in case
// are one entry, which keeps the first spelling seen.
struct DeptEntryLess {
    bool operator()(const DeptEntry& a, const DeptEntry& b) const;
};

typedef std::set<DeptEntry, DeptEntryLess> DeptEntrySet;

class CDeptManager : public CRefObj {
public:
    // Adds the departments of a comma-separated list (items trimmed, empty items skipped)
    // with the app type. A list that is empty or blank registers the empty department,
    // under which nodes without a department are listed; a list of empty items alone
    // (",,") registers nothing. Returns the number of entries that were new.
    int Add(const char* departments, int appType);

    // Copies the entries of the app type (APPTYPE_ANY: all) into the caller's set, in
    // the registry's order, and returns how many went in. The copy is taken under the
    // registry's lock, so a browse can page it without holding that lock.
    int Enumerate(int appType, DeptEntrySet& entries);

private:
    DeptEntrySet m_entries;  // guarded by the object's lock
};
