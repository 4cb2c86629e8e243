// Recipients: the identities of receiving computers (ClientTable), receipts and
// acknowledgements (the message's counters and RecipientTable).
#include "DatabaseInternal.h"
#include "FileTimeUtil.h"
#include "NyxNode.h"
#include "dbcs.h"

namespace {

// The four identity texts of a ClientTable row, as a node gives them.
struct ClientIdentity {
    std::string name, address, mac, host;

    explicit ClientIdentity(const CNyxClient& node)
        : name(node.GetDisplayName()), address(node.GetAddress()), mac(node.GetMacAddress()), host(node.GetHostName())
    {
    }
};

// One point for each identity text the node has that equals the row's, case aside.
int LooseScore(const ClientIdentity& node, const std::string (&row)[4])
{
    const std::string* values[] = {&node.name, &node.address, &node.mac, &node.host};
    int score = 0;
    for (int i = 0; i < 4; ++i)
        if (!values[i]->empty() && DbcsStrICmp(values[i]->c_str(), row[i].c_str()) == 0)
            ++score;
    return score;
}

#define RECIPIENT_COLUMNS                                                                                              \
    "c.ComputerName, c.IPAddress, c.Hostname, r.ReceiveTime, r.UserFlags, r.Username, r.Dept, "                        \
    "r.AcknowledgeTime"

RecipientRow ReadRecipientRow(CDatabaseStatement& query)
{
    RecipientRow row;
    row.MessageID = query.ColumnInt(0);
    row.ComputerName = query.ColumnText(1);
    row.IPAddress = query.ColumnText(2);
    row.Hostname = query.ColumnText(3);
    row.ReceiveTime = query.ColumnTime(4);
    row.UserFlags = query.ColumnInt(5);
    row.Username = query.ColumnText(6);
    row.Dept = query.ColumnText(7);
    row.AcknowledgeTime = query.ColumnTime(8);
    return row;
}

}  // namespace

bool CDatabase::FindClientRow(const CNyxClient& node, bool exact, int* clientId)
{
    *clientId = -1;
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    ClientIdentity identity(node);
    int step;
    if (exact) {
        CDatabaseStatement query(m_library, m_db,
                                 "SELECT ClientID FROM ClientTable WHERE AppType = ? AND ComputerName = ? "
                                 "AND IPAddress = ? AND MAC = ? AND Hostname = ?");
        query.BindInt(1, node.GetAppType());
        query.BindText(2, identity.name);
        query.BindText(3, identity.address);
        query.BindText(4, identity.mac);
        query.BindText(5, identity.host);
        while ((step = query.Step()) == SQLITE_RESULT_ROW)
            *clientId = query.ColumnInt(0);
    } else {
        CDatabaseStatement query(m_library, m_db,
                                 "SELECT ClientID, ComputerName, IPAddress, MAC, Hostname FROM ClientTable "
                                 "WHERE AppType = ?");
        query.BindInt(1, node.GetAppType());
        int best = 1;  // a match needs two equal texts
        while ((step = query.Step()) == SQLITE_RESULT_ROW) {
            std::string row[4] = {query.ColumnText(1), query.ColumnText(2), query.ColumnText(3), query.ColumnText(4)};
            int score = LooseScore(identity, row);
            if (score > best) {
                best = score;
                *clientId = query.ColumnInt(0);
            }
        }
    }
    if (step != SQLITE_RESULT_DONE) {
        *clientId = -1;
        return SqlFailed(true);
    }
    return *clientId != -1;
}

bool CDatabase::GetOrAddClient(const CNyxClient& node, int* clientId)
{
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    if (FindClientRow(node, true, clientId))
        return true;
    CDatabaseTransaction transaction(this);
    int id = 0;
    if (!transaction.IsOpen() || !GetParamInt("NextClientID", &id))
        return false;
    ClientIdentity identity(node);
    CDatabaseStatement insert(m_library, m_db,
                              "INSERT INTO ClientTable (ClientID, ComputerName, IPAddress, MAC, Hostname, AppType, "
                              "Time) VALUES (?, ?, ?, ?, ?, ?, ?)");
    insert.BindInt(1, id);
    insert.BindText(2, identity.name);
    insert.BindText(3, identity.address);
    insert.BindText(4, identity.mac);
    insert.BindText(5, identity.host);
    insert.BindInt(6, node.GetAppType());
    insert.BindTime(7, GetUtcFileTimeNow());
    if (!insert.Run())
        return SqlFailed();
    if (!UpdateParamInt("NextClientID", id + 1) || !transaction.Commit())
        return false;
    *clientId = id;
    return true;
}

bool CDatabase::AddRecipient(int messageId, const CNyxClient& node, int userFlags, const char* userName)
{
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    MessageRow message;
    if (!GetMessage(messageId, nullptr, &message))
        return false;
    CDatabaseTransaction transaction(this);
    if (!transaction.IsOpen() || !SetMessageColumnInt(messageId, "RecipientCount", message.RecipientCount + 1))
        return false;
    if (message.BroadcastFlags & BF_RECORD_RECIPIENTS) {
        int clientId = -1;
        if (!GetOrAddClient(node, &clientId))
            return false;
        ULONGLONG now = GetUtcFileTimeNow();
        CDatabaseStatement insert(m_library, m_db,
                                  "INSERT INTO RecipientTable (MessageID, ClientID, ReceiveTime, UserFlags, Username, "
                                  "Dept, AcknowledgeTime) VALUES (?, ?, ?, ?, ?, ?, 0)");
        insert.BindInt(1, messageId);
        insert.BindInt(2, clientId);
        insert.BindTime(3, now);
        insert.BindInt(4, userFlags);
        insert.BindText(5, userName);
        insert.BindText(6, node.GetDepartments());
        if (!insert.Run())
            return SqlFailed();
        CDatabaseStatement update(m_library, m_db, "UPDATE ClientTable SET Time = ? WHERE ClientID = ?");
        update.BindTime(1, now);
        update.BindInt(2, clientId);
        if (!update.Run())
            return SqlFailed();
    }
    return transaction.Commit();
}

bool CDatabase::AcknowledgeRecipient(int messageId, const CNyxClient& node, int userFlags, const char* userName)
{
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    MessageRow message;
    if (!GetMessage(messageId, nullptr, &message))
        return false;
    CDatabaseTransaction transaction(this);
    if (!transaction.IsOpen() || !SetMessageColumnInt(messageId, "AcknowledgeCount", message.AcknowledgeCount + 1))
        return false;
    if (message.BroadcastFlags & BF_RECORD_RECIPIENTS) {
        int clientId = -1;
        if (!FindClientRow(node, false, &clientId)) {
            // The acknowledgement still counts although its receipt row cannot be found.
            transaction.Commit();
            return false;
        }
        CDatabaseStatement update(
            m_library, m_db,
            "UPDATE RecipientTable SET UserFlags = ?, Username = ?, Dept = ?, AcknowledgeTime = ? "
            "WHERE MessageID = ? AND ClientID = ?");
        update.BindInt(1, userFlags);
        update.BindText(2, userName);
        update.BindText(3, node.GetDepartments());
        update.BindTime(4, GetUtcFileTimeNow());
        update.BindInt(5, messageId);
        update.BindInt(6, clientId);
        if (!update.Run())
            return SqlFailed();
    }
    return transaction.Commit();
}

bool CDatabase::ListRecipients(int messageId, const char* uniqueId, int flags, int maximum, RecipientRowList* rows)
{
    (void)flags;  // kept by the callers' interface; it does not narrow the list
    rows->clear();
    CSingleLock lock(&m_lock, true);
    if (!m_db)
        return false;
    bool byUniqueId = !IsEmptyText(uniqueId);
    const char* sql = byUniqueId ? "SELECT m.MessageID, " RECIPIENT_COLUMNS
                                   " FROM MessageTable m JOIN RecipientTable r ON r.MessageID = m.MessageID "
                                   "JOIN ClientTable c ON c.ClientID = r.ClientID WHERE m.UniqueID = ?"
                                 : "SELECT r.MessageID, " RECIPIENT_COLUMNS
                                   " FROM RecipientTable r JOIN ClientTable c ON c.ClientID = r.ClientID "
                                   "WHERE r.MessageID = ?";
    CDatabaseStatement query(m_library, m_db, sql);
    if (byUniqueId)
        query.BindText(1, uniqueId);
    else
        query.BindInt(1, messageId);
    if (ReadLastRows(query, maximum, rows, ReadRecipientRow) != SQLITE_RESULT_DONE)
        return SqlFailed(true);
    return true;
}
