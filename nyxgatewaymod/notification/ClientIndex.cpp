#include "ClientIndex.h"

#include "NyxNode.h"
#include "dbcs.h"

ClientIdentity::ClientIdentity(const CNyxClient& node) : appType(node.GetAppType())
{
    texts[NAME] = node.GetDisplayName();
    texts[ADDRESS] = node.GetAddress();
    texts[MAC] = node.GetMacAddress();
    texts[HOST] = node.GetHostName();
}

bool CClientIndex::NoCaseLess::operator()(const std::string& a, const std::string& b) const
{
    return DbcsStrICmp(a.c_str(), b.c_str()) < 0;
}

CClientIndex::ExactKey CClientIndex::KeyOf(const ClientIdentity& identity)
{
    const std::string* t = identity.texts;
    return ExactKey(identity.appType, t[0], t[1], t[2], t[3]);
}

void CClientIndex::Clear()
{
    m_by_app_type.clear();
    m_exact.clear();
    m_loaded = false;
}

void CClientIndex::BeginLoad()
{
    Clear();
}

void CClientIndex::Add(int clientId, const ClientIdentity& identity, bool exactMatch)
{
    AppTypeRows& set = m_by_app_type[identity.appType];
    size_t position = set.rows.size();
    set.rows.push_back(Row{clientId, identity});
    // An empty text never scores, so it needs no entry.
    for (int i = 0; i < ClientIdentity::TEXT_COUNT; ++i)
        if (!identity.texts[i].empty())
            set.byText[i][identity.texts[i]].push_back(position);
    if (exactMatch)
        m_exact[KeyOf(identity)] = clientId;
}

int CClientIndex::FindExact(const ClientIdentity& node) const
{
    auto found = m_exact.find(KeyOf(node));
    return found != m_exact.end() ? found->second : -1;
}

int CClientIndex::FindLoose(const ClientIdentity& node) const
{
    auto set = m_by_app_type.find(node.appType);
    if (set == m_by_app_type.end())
        return -1;
    const AppTypeRows& rows = set->second;
    // The rows that share each of the node's texts. A row that scores two or more is in
    // at least two of these lists, so at least one of them is not the longest: only the
    // others need scoring, which keeps a text that many rows share (one address behind a
    // router) from making every acknowledgement read them all.
    const std::vector<size_t>* lists[ClientIdentity::TEXT_COUNT];
    int count = 0;
    int longest = -1;
    for (int i = 0; i < ClientIdentity::TEXT_COUNT; ++i) {
        if (node.texts[i].empty())
            continue;
        auto same = rows.byText[i].find(node.texts[i]);
        if (same == rows.byText[i].end())
            continue;
        lists[count] = &same->second;
        if (longest < 0 || lists[count]->size() > lists[longest]->size())
            longest = count;
        ++count;
    }
    if (count < 2)
        return -1;
    int best = 1;  // a match needs two equal texts
    size_t bestPosition = 0;
    for (int list = 0; list < count; ++list) {
        if (list == longest)
            continue;
        for (size_t position : *lists[list]) {
            const ClientIdentity& row = rows.rows[position].identity;
            int score = 0;
            for (int i = 0; i < ClientIdentity::TEXT_COUNT; ++i)
                if (!node.texts[i].empty() && DbcsStrICmp(node.texts[i].c_str(), row.texts[i].c_str()) == 0)
                    ++score;
            // Of rows with the same best score the first in table order wins.
            if (score > best || (score == best && best > 1 && position < bestPosition)) {
                best = score;
                bestPosition = position;
            }
        }
    }
    return best > 1 ? rows.rows[bestPosition].clientId : -1;
}
