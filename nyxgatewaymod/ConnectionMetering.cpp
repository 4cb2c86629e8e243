/*
 * Turns a relayed session into one comma-separated line and appends it to a file. RecordConnection
 * reads the session into a plain record, and WriteRecord opens the file at the first need, formats
 * the record and flushes it. The file then stays open until the destructor closes it.
 */
#include "ConnectionMetering.h"

#include "GatewayEvents.h"
#include "LogicalConnection.h"
#include "NyxNode.h"
#include "TextSanitize.h"
#include "TraceClient.h"

CConnectionMetering::CConnectionMetering(const std::string& folder) : m_path(folder + "connections.csv"), m_file(NULL)
{
}

CConnectionMetering::~CConnectionMetering()
{
    if (m_file)
        fclose(m_file);
}

ConnectionMeteringRecord CConnectionMetering::DescribeSession(CLogicalConnection* session)
{
    ConnectionMeteringRecord record;
    record.keyId = session->GetKeyId();
    CNyxControl* control = AsControl(session->GetControl());
    // Without a linked control the name comes from the session itself and the address stays empty.
    // Without a client its three fields stay empty.
    record.controlName = control ? control->GetControlName() : session->GetControlName();
    record.controlAddress = control ? control->GetPeerIp() : std::string();
    CNyxClient* client = AsClient(session->GetClient());
    if (client) {
        record.clientName = client->GetClientName();
        record.clientAddress = client->GetClientAddress();
        record.clientHostName = client->GetHostName();
    }
    record.startTime = session->GetStartTime();
    record.durationMs = session->GetDurationMs();
    return record;
}

std::string CConnectionMetering::FormatLine(const ConnectionMeteringRecord& record)
{
    ULARGE_INTEGER value;
    // The 64-bit start time is split into the two halves FILETIME wants. The result is day first
    // and in UTC: 5 March 2024, 07:08:09 becomes 05/03/2024 07:08:09.
    value.QuadPart = record.startTime;
    FILETIME start = {value.LowPart, value.HighPart};
    SYSTEMTIME utc = {};
    FileTimeToSystemTime(&start, &utc);
    char when[64];
    snprintf(when, sizeof when, "%02hu/%02hu/%hu %02hu:%02hu:%02hu", utc.wDay, utc.wMonth, utc.wYear, utc.wHour,
             utc.wMinute, utc.wSecond);
    char duration[16];
    snprintf(duration, sizeof duration, "%lu", (unsigned long)record.durationMs);

    const std::string* texts[] = {&record.keyId,      &record.controlName,   &record.controlAddress,
                                  &record.clientName, &record.clientAddress, &record.clientHostName};
    std::string line;
    // An empty text still writes its comma, so the start time is always preceded by six commas.
    for (const std::string* text : texts)
        line += ReplaceControlCharacters(*text) + ",";
    line += when;
    line += ",";
    line += duration;
    line += "\n";
    return line;
}

void CConnectionMetering::WriteRecord(const ConnectionMeteringRecord& record)
{
    if (!m_file) {
        m_file = fopen(m_path.c_str(), "a");
        if (!m_file) {
            // Fetched before tracing, which could change the last error.
            int error = (int)GetLastError();
            TracePrintf("CConnectionMetering::RecordConnection - fopen failed (%d)\n", error);
            ReportGatewayEvent(1023, error);
            return;
        }
    }
    if (record.durationMs == 0)
        return;
    fputs(FormatLine(record).c_str(), m_file);
    // Hands the line to the system at once, so it is not lost in the C library's buffer if the
    // process dies.
    fflush(m_file);
}

void CConnectionMetering::RecordConnection(CLogicalConnection* session)
{
    if (session)
        WriteRecord(DescribeSession(session));
}
