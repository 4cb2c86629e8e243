/*
 * Turns a report into the bytes of a WM_COPYDATA block, reads such a block back, and sends reports
 * to the service. Both directions go through CDataStream in one field order, so BuildReportBytes
 * and ReadReport must change together. HandOverReport repeats SendReport and reads the channel's
 * last outcome after a try to decide whether another is allowed.
 */
#include "IpcReports.h"

#include "DataStream.h"
#include "IpcChannel.h"

std::string BuildReportBytes(int32_t nMessageId, int32_t nValue, const char* pszUserName)
{
    CDataStream stream;
    stream.WriteInt32(nMessageId).WriteInt32(nValue).WriteText(pszUserName ? pszUserName : "");
    return std::string(reinterpret_cast<const char*>(stream.Data()), stream.Length());
}

bool ReadReport(const COPYDATASTRUCT* pcds, IpcReport* pReport)
{
    // The stream takes its length as an int, so a larger byte count is refused before the cast
    // could make it negative.
    if (!pcds || (pcds->dwData != CDS_MESSAGE_RECEIVED && pcds->dwData != CDS_MESSAGE_ACKNOWLEDGED) || !pcds->lpData ||
        pcds->cbData > INT32_MAX)
        return false;
    CDataStream stream(static_cast<const void*>(pcds->lpData), static_cast<int>(pcds->cbData));
    // Filled apart from *pReport, which a failed read therefore leaves as it was.
    IpcReport report;
    const char* pszUserName = nullptr;
    if (!stream.ReadInt32(report.nMessageId) || !stream.ReadInt32(report.nValue) ||
        !stream.ReadTextPointer(pszUserName))
        return false;
    report.dwKind = static_cast<DWORD>(pcds->dwData);
    report.userName = pszUserName;
    *pReport = report;
    return true;
}

LRESULT SendReport(CIpcClient& client, DWORD dwKind, int32_t nMessageId, int32_t nValue, const char* pszUserName)
{
    if (!client.IsConnected(100))
        return 0;
    std::string bytes = BuildReportBytes(nMessageId, nValue, pszUserName);
    // The record points into bytes, which has to live until Send returns.
    COPYDATASTRUCT cds = {dwKind, static_cast<DWORD>(bytes.size()), &bytes[0]};
    return client.Send(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
}

bool HandOverReport(CIpcClient& client, const IpcReport& report)
{
    for (;;) {
        if (!client.IsConnected(100))
            return false;
        // Only the class window, no channel: one try, as there is no slot to wait for.
        if (!client.Channel().HasBlock())
            return SendReport(client, report.dwKind, report.nMessageId, report.nValue, report.userName.c_str()) > 0;
        LRESULT result = SendReport(client, report.dwKind, report.nMessageId, report.nValue, report.userName.c_str());
        switch (client.Channel().LastOutcome()) {
        case CIpcChannel::CALL_ANSWERED:
        case CIpcChannel::CALL_SENT:
            return true;
        case CIpcChannel::CALL_INVALID:
        case CIpcChannel::CALL_REFUSED:
            return result > 0;
        case CIpcChannel::CALL_NOT_SENT:
            // The slot never held the report, but a positive result means the class window took
            // it, so another try would deliver it twice.
            if (result > 0)
                return true;
            break;
        }
    }
}
