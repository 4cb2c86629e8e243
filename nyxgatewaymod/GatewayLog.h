// The gateway log: GW001.log to GW100.log, one line per event, worded by the message file
// BrixGwmsg.dll, and LogEvent, the one entry every gateway report goes through. While the
// program has no configuration store the log declines and reports go to the Windows event
// log instead (source "BrixGateway").
//
// A line is "<date>, <time>, <text> \n", the date "dd-MMM-yy" and the time in the user's
// default format; the text is the message-file entry with its insertion strings, line
// ends cut off, and " (<code>)" when the message carries an error code. The file is
// written as text, so every line end is CR LF on disk.
//
// The files rotate: once the open file is longer than LogFileSize x 1000 bytes the next
// line goes to the next index (100 is followed by 1), whose old file is overwritten, and
// CurrentLogFile records the new index. Folder, size and index are settings of section
// "Gateway" in the store the host hands over.
#pragma once

#include <windows.h>

#include <string>

#include "ErrorHandler.h"
#include "Handles.h"
#include "zorbthread.h"

class ConfigStore;

// Entries of the message file.
enum : DWORD {
    GWMSG_EVENT = 1008,    // every gateway event: the finished text as %1
    GWMSG_BANNER = 11002,  // the start banner and message 0x7FFF
};

class GatewayLog {
public:
    // pszMessageFile null: "BrixGwmsg.dll" in the program folder.
    explicit GatewayLog(const char* pszMessageFile = NULL);
    ~GatewayLog();

    // The store with the log settings; null takes it away. The log's lock is taken before
    // the store's.
    void SetConfigStore(ConfigStore* pStore);

    // False (nothing written) only while there is no configuration store; otherwise
    // writes one line and answers true, also when the file could not be opened.
    // dwErrorCode 0 means none.
    bool Write(DWORD dwMessageId, DWORD dwErrorCode, int nStrings, const char* const* ppszStrings);

    // The line's text: "Cannot Open file <path>, error <n>" without the message file,
    // "Cannot find message <id>" without the entry.
    std::string FormatText(DWORD dwMessageId, DWORD dwErrorCode, int nStrings, const char* const* ppszStrings);

private:
    GatewayLog(const GatewayLog&) = delete;
    GatewayLog& operator=(const GatewayLog&) = delete;

    std::string LogFolder();
    // Opens the current file, or the next one when the open file is full; false when
    // there is no file to write to.
    bool PrepareFile(const std::string& folder);
    HANDLE OpenLogFile(const std::string& folder, int nIndex, DWORD dwDisposition);

    zorb2::CCriticalSection m_lock;
    ConfigStore* m_pStore;
    std::string m_messageFile;
    ModuleHandle m_hMessages;
    KernelHandle m_hFile;
    int m_nIndex;
    ULONGLONG m_cbLimit;
};

// The process's log, which LogEvent writes to; null when it goes. Setting it waits for a
// report in progress.
void SetGatewayLog(GatewayLog* pLog);

// Reports message dwMessageId with at most 4 insertion strings. The id gives the type
// (information below 2000, warning below 3000, else error, after taking the low 24 bits
// and 10000 off ids from 10000 on) and the category (id / 100); an error-type message
// carries the thread's last error code. The text goes to the process's log, or to the
// Windows event log when the log declines. The thread's last error is kept.
void LogEvent(DWORD dwMessageId, int nStrings, const char* const* ppszStrings);

// What LogEvent hands the Windows event log. The event log may keep nothing (it does not
// under Wine), so a sink can watch the same reports.
struct EventLogReport {
    const char* pszSource;
    WORD wType;  // EVENTLOG_INFORMATION_TYPE, _WARNING_TYPE or _ERROR_TYPE
    WORD wCategory;
    DWORD dwEventId;  // the message id as given
    int nStrings;
    const char* const* ppszStrings;
    const DWORD* pdwErrorCode;  // the raw data; null when the message carries no code
};
typedef void (*EventLogSink)(const EventLogReport& report, void* pContext);
// Called after each event-log report; null stops it.
void SetEventLogSink(EventLogSink pfnSink, void* pContext);

// The service host's error handler: a message that would be shown in a box goes to the
// log as a text (entry 11002 for help id 3 or 0x7FFF, else 1008); nothing is shown and
// the answer is 2 (IDCANCEL).
class GatewayErrorHandler : public ErrorHandler {
public:
    int ShowMessageBox(HWND hOwner, const char* pszText, const char* pszCaption, UINT nHelpId, UINT uStyle,
                       int nTimeout) override;
};
