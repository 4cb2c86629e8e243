// The published-service list: name and value pairs that attached nodes publish about
// themselves (PUBLISHSERVICE) and that Controls browse by name. One owner has at most one
// entry per name; names of different owners never interfere.
//
// The list has no lock of its own: publishing and browsing run on the i/o thread, removal
// wherever a node connection is released, and every caller holds the gateway lock.
#pragma once

#include <list>
#include <string>

class CNyxNode;

struct PublishedEntry {
    // Not referenced: the gateway removes a node's entries (RemoveAll) before it lets the
    // node go, so an owner in the list is always alive while the gateway lock is held.
    CNyxNode* owner;
    std::string name;
    std::string value;
};

typedef std::list<PublishedEntry> PublishedEntryList;

class CServiceManager {
public:
    CServiceManager() {}
    virtual ~CServiceManager() {}

    // A value for a name the owner has not published appends an entry; a value for one it
    // has replaces that entry's value; an empty value removes the entry (or does nothing
    // when there is none). Names are compared without regard to case. Each change is
    // traced with the owner's name.
    void Publish(CNyxNode* owner, const char* name, const char* value);

    // Appends copies of the entries of the name (without regard to case), or of every
    // entry when the name begins with "*", in publishing order; returns how many.
    int Enumerate(const char* name, PublishedEntryList& entries) const;

    // Removes every entry of the owner; called when its node connection is released.
    void RemoveAll(CNyxNode* owner);

    // The entries in publishing order, for a caller that walks them in place (a browse
    // that pages the list). Valid while the caller holds the gateway lock.
    const PublishedEntryList& GetEntries() const { return m_entries; }

    // True when the name selects the entry: "*..." selects all, otherwise equal names.
    static bool NameSelects(const char* name, const PublishedEntry& entry);

private:
    CServiceManager(const CServiceManager&) = delete;
    CServiceManager& operator=(const CServiceManager&) = delete;

    PublishedEntryList m_entries;
};
