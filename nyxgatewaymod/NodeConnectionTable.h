// NodeConnectionTable: the gateway's records of its accepted sockets, by connection handle.
// Walks go in handle order, which is the order the sockets were accepted in (handles count
// up), so the agents of a department get a broadcast in the order they connected. Every
// receive looks its record up, so a hash index beside the ordered map answers lookups: the
// ordered map's search grows with the connections, and with thousands of agents it was the
// largest single part of the i/o thread's own work per request.
#pragma once

#include <windows.h>

#include <map>
#include <unordered_map>

class CNodeConnection;

class NodeConnectionTable {
public:
    typedef std::map<DWORD, CNodeConnection*> Ordered;
    typedef Ordered::iterator iterator;

    iterator begin() { return m_ordered.begin(); }
    iterator end() { return m_ordered.end(); }
    size_t size() const { return m_ordered.size(); }

    // The record of the handle, or NULL.
    CNodeConnection* Find(DWORD handle) const
    {
        auto it = m_index.find(handle);
        return it == m_index.end() ? NULL : it->second;
    }
    // False, and nothing changed, when the handle has a record already.
    bool Insert(DWORD handle, CNodeConnection* record)
    {
        if (!m_ordered.emplace(handle, record).second)
            return false;
        m_index.emplace(handle, record);
        return true;
    }
    // Takes the handle's record out and gives it back, or NULL when there was none.
    CNodeConnection* Remove(DWORD handle)
    {
        auto it = m_index.find(handle);
        if (it == m_index.end())
            return NULL;
        CNodeConnection* record = it->second;
        m_index.erase(it);
        m_ordered.erase(handle);
        return record;
    }
    // Takes the walk's entry out; the walk goes on at the entry returned.
    iterator Erase(iterator it)
    {
        m_index.erase(it->first);
        return m_ordered.erase(it);
    }

private:
    Ordered m_ordered;
    std::unordered_map<DWORD, CNodeConnection*> m_index;
};
