/*
 * Linear passes over the server list that count, pick a new id or look one up, without changing
 * the list.
 */
#include "ServerEntry.h"

int CountValidServers(const ServerList& servers)
{
    int count = 0;
    for (const CServerEntry& entry : servers) {
        if (entry.m_validated == SERVER_VALID)
            ++count;
    }
    return count;
}

int UnusedServerId(const ServerList& servers)
{
    // One above the highest id, so gaps are not refilled: ids 1 and 5 give 6, an empty list gives
    // 1.
    int id = 1;
    for (const CServerEntry& entry : servers) {
        if (entry.m_id >= id)
            id = entry.m_id + 1;
    }
    return id;
}

int FindServerById(const ServerList& servers, int id)
{
    for (size_t i = 0; i < servers.size(); ++i) {
        if (servers[i].m_id == id)
            return (int)i;
    }
    return -1;
}
