// CClientIndex: the client table's identities in memory, so that a receipt or an
// acknowledgement finds its client row without reading the table. The database loads it
// when it opens, adds each row it inserts and reloads it after anything else changed the
// table (a purge, an undone transaction).
//
// The rows are kept in table order, because both matches depend on it: the exact match
// gives the last row whose four identity texts equal the node's (bytes compared), the
// loose match the first row with the best score of at least two texts equal without regard
// to case.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

class CNyxClient;

// The texts that tell one receiving computer from another, as a node gives them, with its
// app type. A copy, so that a report keeps the identity the node had when it arrived.
struct ClientIdentity {
    enum {
        NAME,
        ADDRESS,
        MAC,
        HOST,
        TEXT_COUNT
    };

    std::string texts[TEXT_COUNT];
    int appType = 0;

    ClientIdentity() {}
    explicit ClientIdentity(const CNyxClient& node);
};

class CClientIndex {
public:
    CClientIndex() : m_loaded(false) {}

    // Forgets every row: the index must be loaded again before it answers.
    void Clear();
    // The table is read (rows in table order through Add); Clear undoes a failed load.
    void BeginLoad();
    void EndLoad() { m_loaded = true; }
    bool IsLoaded() const { return m_loaded; }

    // A row after every row already known. A row with a NULL identity column in the file
    // (exactMatch false) is found only by the loose match, its NULL columns as empty texts,
    // which never score; the loader leaves out rows without an app type, which neither
    // match finds.
    void Add(int clientId, const ClientIdentity& identity, bool exactMatch = true);

    // -1 when no row matches.
    int FindExact(const ClientIdentity& node) const;
    int FindLoose(const ClientIdentity& node) const;

private:
    struct Row {
        int clientId;
        ClientIdentity identity;
    };
    // Texts equal without regard to case, in the code page's order, compare equal here.
    struct NoCaseLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    typedef std::map<std::string, std::vector<size_t>, NoCaseLess> PositionsByText;
    struct AppTypeRows {
        std::vector<Row> rows;
        PositionsByText byText[ClientIdentity::TEXT_COUNT];  // positions in rows, ascending
    };
    typedef std::tuple<int, std::string, std::string, std::string, std::string> ExactKey;

    static ExactKey KeyOf(const ClientIdentity& identity);

    bool m_loaded;
    std::map<int, AppTypeRows> m_by_app_type;
    std::map<ExactKey, int> m_exact;  // the last row's client id
};
