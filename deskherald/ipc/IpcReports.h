// The pop-up's two reports to the agent service: WM_COPYDATA with wParam 0 through the
// service's channel, the bytes a CDataStream of an int32 message id, an int32 value and
// the user name with its NUL.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>

#include "ReceiptValues.h"

class CIpcClient;

// Copy-data values of the reports.
enum : DWORD {
    CDS_MESSAGE_RECEIVED = 1125,      // value 0
    CDS_MESSAGE_ACKNOWLEDGED = 1126,  // value ACK_BY_USER or ACK_TIMED_OUT
};

// The service's channel, and the size of its data area.
const char IPC_AGENT_CHANNEL[] = "Global\\LarkspurClientService";
const DWORD IPC_AGENT_DATA_SIZE = 8192;

struct IpcReport {
    DWORD dwKind;  // CDS_MESSAGE_RECEIVED or CDS_MESSAGE_ACKNOWLEDGED
    int32_t nMessageId;
    int32_t nValue;
    std::string userName;
};

// The report's bytes.
std::string BuildReportBytes(int32_t nMessageId, int32_t nValue, const char* pszUserName);

// Reads a received copy-data block; false for another value or a block too short to hold
// the two integers and a terminated name.
bool ReadReport(const COPYDATASTRUCT* pcds, IpcReport* pReport);

// Sends one report when the channel is connected within 100 ms (IpcSendMessage): the
// service's result; 0 when the report could not be delivered, -1 when neither the channel
// nor its window was there.
LRESULT SendReport(CIpcClient& client, DWORD dwKind, int32_t nMessageId, int32_t nValue, const char* pszUserName);

// Sends the report until the service takes it: a try that found the slot held by another
// client, or the service restarting, is made again. False when it was given up: the
// service is not there, or dropped it while stopping. A report written into the slot is
// never sent twice (the gateway would count it twice), even when its answer came too late.
bool HandOverReport(CIpcClient& client, const IpcReport& report);
