// Published services and the departments of attached agents, as Controls browse them.
#include "NyxGateway.h"

#include "BrowseRecords.h"
#include "DeptManager.h"
#include "GatewayKeys.h"
#include "NyxNode.h"
#include "ServiceManager.h"
#include "VerbFields.h"

// TYPE becomes the entry's name and NAME its value, so a request with an empty NAME withdraws what
// the node published under that TYPE. No reply is sent in either case.
void CNyxGateway::ProcessPublishService(HBUF* body, CNodeConnection* record)
{
    VerbFields fields;
    if (!ReadVerbFields(body, record, fields, NULL))
        return;
    CNyxNode* node = record->GetNode();
    // Entries are found and later removed by their owner, so a connection without a node publishes
    // nothing.
    if (!node)
        return;
    CRefObjLock lock(this);
    m_service_manager->Publish(node, fields.Text("TYPE"), fields.Text("NAME"));
}

// SendBrowseDepartments calls this with the gateway lock already held, so the lock must be one
// that a thread can take twice.
int CNyxGateway::CountAgentsInDepartment(int appType, const char* department)
{
    CRefObjLock lock(this);
    int count = 0;
    for (auto& entry : m_node_connections) {
        CNyxClient* client = AsClient(entry.second->GetNode());
        if (client && (appType == APPTYPE_ANY || client->GetAppType() == appType) && client->IsInDepartment(department))
            ++count;
    }
    return count;
}

void CNyxGateway::SendBrowseServices(CNodeConnection* record, const char* serviceType, const char* context,
                                     const char* key)
{
    // Held until the pages are handed over: the entries are walked in place and their owners are
    // read through bare pointers.
    CRefObjLock lock(this);
    std::vector<std::string> records;
    for (const PublishedEntry& entry : m_service_manager->GetEntries()) {
        // An entry is left out when its owner is no client or the request's key does not match the
        // owner's.
        CNyxClient* client = AsClient(entry.owner);
        if (!client || !CServiceManager::NameSelects(serviceType, entry) ||
            !CGatewayKeys::Match(key, client->GetKey().c_str()))
            continue;
        records.push_back(ServiceBrowseRecord(client, entry.name, entry.value));
    }
    SendBrowsePages(record, context, records);
}

void CNyxGateway::SendBrowseDepartments(CNodeConnection* record, int appType, const char* context)
{
    CRefObjLock lock(this);
    DeptEntrySet departments;
    m_dept_manager->Enumerate(appType, departments);
    std::vector<std::string> records;
    for (const DeptEntry& department : departments) {
        // Counted with the same appType that selected the departments, at the cost of one pass
        // over the connections for each department.
        records.push_back(
            DepartmentBrowseRecord(department.name, CountAgentsInDepartment(appType, department.name.c_str())));
    }
    SendBrowsePages(record, context, records);
}
