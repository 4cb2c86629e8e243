/*
 * Builds the text records of a browse list as strings. Client and service records share the same
 * identity lines and then add their own, while a department record has no client behind it and is
 * written from its name and count alone. Each ends with the END_CLIENT line.
 */
#include "BrowseRecords.h"

#include "NyxNode.h"

// A client record is composed in an area of this size; attributes that would not fit are
// left out.
static const size_t BROWSE_RECORD_AREA = 1024;
static const char END_RECORD[] = "END_CLIENT\n";

static void AppendLine(std::string& out, const char* name, const std::string& value)
{
    out += name;
    out += '=';
    out += value;
    out += '\n';
}

// The lines every client and service record starts with.
static std::string ClientIdentity(CNyxClient* client)
{
    std::string out;
    AppendLine(out, "CLIENT_NAME", client->GetClientName());
    AppendLine(out, "CLIENT_IP_ADDRESS", client->GetClientAddress());
    AppendLine(out, "HOSTNAME", client->GetHostName());
    AppendLine(out, "USER", client->GetUserName());
    AppendLine(out, "MACADDRESS", client->GetMacAddress());
    AppendLine(out, "STATUS", client->HasLogicalConnections() ? "1" : "0");
    return out;
}

std::string ClientBrowseRecord(CNyxClient* client)
{
    std::string out = ClientIdentity(client);
    AppendLine(out, "CHATID", client->GetChatId());
    static const char* const NAMES[] = {"A1", "A2", "A3", "A4"};
    // Attributes are numbered from 1, the names array from 0. Empty ones produce no line.
    for (int number = 1; number <= 4; ++number) {
        std::string value = client->GetAttribute(number);
        if (value.empty())
            continue;
        std::string line;
        AppendLine(line, NAMES[number - 1], value);
        // The end line is reserved with its NUL, 12 bytes in all. With 1000 bytes written, a
        // 12-byte line still fits (1024), a 13-byte one is dropped. The loop goes on, so a shorter
        // attribute after it can still get in.
        if (out.size() + line.size() + sizeof END_RECORD <= BROWSE_RECORD_AREA)
            out += line;
    }
    out += END_RECORD;
    return out;
}

std::string ServiceBrowseRecord(CNyxClient* client, const std::string& serviceType, const std::string& serviceName)
{
    std::string out = ClientIdentity(client);
    AppendLine(out, "SERVICETYPE", serviceType);
    AppendLine(out, "SERVICENAME", serviceName);
    out += END_RECORD;
    return out;
}

std::string DepartmentBrowseRecord(const std::string& department, int clientCount)
{
    // CLIENT_NAME is present but empty; SERVICETYPE=DEPT marks the record as a department.
    std::string out = "CLIENT_NAME=\nSERVICETYPE=DEPT\n";
    AppendLine(out, "SERVICENAME", department);
    AppendLine(out, "CLIENTCOUNT", std::to_string(clientCount));
    out += END_RECORD;
    return out;
}
