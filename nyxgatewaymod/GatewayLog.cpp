/*
 * Words messages from the message file and appends them as dated lines to a rotating set of log
 * files, or hands them to the Windows event log while there is no log or no store. LogEvent
 * classifies the id and calls Write, which builds the line and lets PrepareFile open or rotate the
 * file. The report lock is taken before the log's own lock, and that order has to be kept to avoid
 * a deadlock.
 */
#include "GatewayLog.h"

#include <stdio.h>
#include <string.h>

#include "Config.h"
#include "GatewaySettingTable.h"
#include "ScopedHandle.h"
#include "dbcs.h"
#include "util.h"
#include "zorbassert.h"

namespace {

const char kMessageFileName[] = "BrixGwmsg.dll";
const int kLogFileCount = 100;
// FormatMessage reads as many insertions as the entry names (up to %99) and cannot be
// told how many it was given: unfilled ones read as "".
const int kMaxInsertions = 99;

// Puts a CR before each LF, so "a\nb" becomes "a\r\nb". A CR already in front of the LF is kept,
// which gives two.
std::string ToTextMode(const std::string& line)
{
    std::string out;
    out.reserve(line.size() + 4);
    for (char c : line) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// A part that cannot be formatted is left empty, so the line keeps its commas and its text.
std::string FormatDateTime(const SYSTEMTIME& now)
{
    char date[64] = "", time[64] = "";
    if (!GetDateFormatA(LOCALE_USER_DEFAULT, 0, &now, "dd-MMM-yy", date, sizeof date))
        date[0] = '\0';
    if (!GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &now, NULL, time, sizeof time))
        time[0] = '\0';
    return std::string(date) + ", " + time;
}

}  // namespace

// The index and limit set here are only starting values; PrepareFile replaces both from the
// settings before it opens a file.
GatewayLog::GatewayLog(const char* pszMessageFile) : m_pStore(NULL), m_nIndex(1), m_cbLimit(0)
{
    const char* program = GetProgramFolder(GP_PROGRAM);
    m_messageFile = pszMessageFile ? pszMessageFile : std::string(program ? program : "") + kMessageFileName;
}

GatewayLog::~GatewayLog()
{
}

void GatewayLog::SetConfigStore(ConfigStore* pStore)
{
    CSingleLock lock(&m_lock, true);
    m_pStore = pStore;
}

std::string GatewayLog::FormatText(DWORD dwMessageId, DWORD dwErrorCode, int nStrings, const char* const* ppszStrings)
{
    // Write calls this with the same lock held, so the lock has to let its own thread in again.
    CSingleLock lock(&m_lock, true);
    char buffer[MAX_PATH + 64];
    std::string text;
    // Loaded at the first text and then kept. After a failed load the handle stays invalid, so the
    // next call tries again.
    if (!m_hMessages.IsValid()) {
        // Loaded as data, never run: the message file is only a message table.
        m_hMessages.Reset(LoadLibraryExA(m_messageFile.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE));
        if (!m_hMessages.IsValid()) {
            snprintf(buffer, sizeof buffer, "Cannot Open file %s, error %d", m_messageFile.c_str(),
                     (int)GetLastError());
            text = buffer;
        }
    }
    if (m_hMessages.IsValid()) {
        const char* insertions[kMaxInsertions];
        for (int i = 0; i < kMaxInsertions; ++i)
            insertions[i] = (i < nStrings && ppszStrings[i]) ? ppszStrings[i] : "";
        // With ALLOCATE_BUFFER, FormatMessage stores the address of a buffer of its own here,
        // which LocalFree gives back once the text is copied.
        char* pszMessage = NULL;
        DWORD cch =
            FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                           m_hMessages, dwMessageId, LANG_USER_DEFAULT, (LPSTR)&pszMessage, 0, (va_list*)insertions);
        if (cch && pszMessage) {
            text = pszMessage;
        } else {
            snprintf(buffer, sizeof buffer, "Cannot find message %d", (int)dwMessageId);
            text = buffer;
        }
        if (pszMessage)
            LocalFree(pszMessage);
    }
    // Cuts the line end off the entry: "Stopped\r\n" becomes "Stopped". The unsigned cast keeps
    // bytes from 0x80 up, which would count as negative where char is signed.
    while (!text.empty() && (unsigned char)text.back() < ' ')
        text.pop_back();
    // Added after the trimming, so that the code lands on the same line, as in "Failed (5)".
    if (dwErrorCode) {
        snprintf(buffer, sizeof buffer, " (%d)", (int)dwErrorCode);
        text += buffer;
    }
    return text;
}

std::string GatewayLog::LogFolder()
{
    // Read again for each line but used only when a file is opened, so a changed folder takes
    // effect at the next rotation or reopening.
    std::string folder = ReadGatewaySettingText(m_pStore, GS_LOG_FILE_PATH);
    const char* program = GetProgramFolder(GP_PROGRAM);
    std::string result = !folder.empty() ? folder : (program ? program : "");
    // The last character, not the last byte: a trail byte may look like a backslash.
    if (DbcsLastChar(result.c_str()) != '\\')
        result += '\\';
    return result;
}

HANDLE GatewayLog::OpenLogFile(const std::string& folder, int nIndex, DWORD dwDisposition)
{
    char name[16];
    snprintf(name, sizeof name, "GW%03d.log", nIndex);
    std::string path = folder + name;
    // Append access only: every write lands at the end of the file, whoever else writes it.
    return CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, dwDisposition,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

bool GatewayLog::PrepareFile(const std::string& folder)
{
    // Index and size limit are read only while no file is open; with a file open, a changed size
    // setting has no effect.
    if (!m_hFile.IsValid()) {
        int nIndex = ReadGatewaySettingInt(m_pStore, GS_CURRENT_LOG_FILE);
        m_nIndex = (nIndex >= 1 && nIndex <= kLogFileCount) ? nIndex : 1;
        // A limit of nothing would turn every line into a rotation and wipe the history.
        int nSize = ReadGatewaySettingInt(m_pStore, GS_LOG_FILE_SIZE);
        // Widened before the multiplication, so a large setting cannot overflow an int. A setting
        // of 500 gives 500000 bytes.
        m_cbLimit = (ULONGLONG)(nSize >= 1 ? nSize : GatewaySettingDefaultInt(GS_LOG_FILE_SIZE)) * 1000;
        // OPEN_ALWAYS keeps the lines already there, so a restart goes on in the same file.
        m_hFile.Reset(OpenLogFile(folder, m_nIndex, OPEN_ALWAYS));
        if (!m_hFile.IsValid())
            return false;
    }
    LARGE_INTEGER size;
    // Checked before the line is written, so a file may end up longer than the limit by its last
    // line; one exactly at the limit still takes another.
    if (GetFileSizeEx(m_hFile, &size) && (ULONGLONG)size.QuadPart > m_cbLimit) {
        m_hFile.Close();
        // Index 7 gives 8, and 100 gives 100 % 100 + 1 = 1.
        m_nIndex = m_nIndex % kLogFileCount + 1;
        m_hFile.Reset(OpenLogFile(folder, m_nIndex, CREATE_ALWAYS));
        // Recorded even when the new file could not be made, so the next start goes on from it.
        m_pStore->SetInt(GATEWAY_SETTINGS_SECTION, GetGatewaySetting(GS_CURRENT_LOG_FILE).name, m_nIndex);
    }
    return m_hFile.IsValid();
}

bool GatewayLog::Write(DWORD dwMessageId, DWORD dwErrorCode, int nStrings, const char* const* ppszStrings)
{
    CSingleLock lock(&m_lock, true);
    // This answer makes LogEvent use the Windows event log instead.
    if (!m_pStore)
        return false;
    std::string folder = LogFolder();
    std::string text = FormatText(dwMessageId, dwErrorCode, nStrings, ppszStrings);
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::string line = ToTextMode(FormatDateTime(now) + ", " + text + " \n");
    // An unwritable folder loses the line: once there is a store, nothing falls back.
    if (PrepareFile(folder)) {
        DWORD cbWritten = 0;
        WriteFile(m_hFile, line.data(), (DWORD)line.size(), &cbWritten, NULL);
    }
    return true;
}

namespace {

const char kEventSource[] = "BrixGateway";  // the service name

// Guards the process's log and the sink: a log or sink that goes away waits for the
// report that uses it.
zorb2::CCriticalSection& ReportLock()
{
    // Created at the first call, so it is ready even for a report made while other static objects
    // are being constructed.
    static zorb2::CCriticalSection lock;
    return lock;
}

GatewayLog* s_pLog = NULL;
EventLogSink s_pfnSink = NULL;
void* s_pSinkContext = NULL;

void ClassifyMessage(DWORD dwMessageId, WORD* pwType, WORD* pwCategory)
{
    // Id 11002 becomes 1002: information, category 10. Id 3005 stays as it is: error, category 30.
    DWORD m = dwMessageId & 0xFFFFFF;
    if (m >= 10000)
        m -= 10000;
    *pwType = m < 2000 ? EVENTLOG_INFORMATION_TYPE : m < 3000 ? EVENTLOG_WARNING_TYPE : EVENTLOG_ERROR_TYPE;
    *pwCategory = (WORD)(m / 100);
}

void ReportToEventLog(const EventLogReport& report)
{
    EventSourceHandle source(RegisterEventSourceA(NULL, report.pszSource));
    if (source.IsValid())
        ReportEventA(source, report.wType, report.wCategory, report.dwEventId, NULL, (WORD)report.nStrings,
                     report.pdwErrorCode ? sizeof(DWORD) : 0, (LPCSTR*)report.ppszStrings, (LPVOID)report.pdwErrorCode);
    // Runs with the report lock held, and also when the event source could not be opened. A sink
    // that waits for another thread's report would therefore block both.
    if (s_pfnSink)
        s_pfnSink(report, s_pSinkContext);
}

}  // namespace

void SetGatewayLog(GatewayLog* pLog)
{
    // Once this returns, no report is still using the previous log, so its owner can destroy it.
    CSingleLock lock(&ReportLock(), true);
    s_pLog = pLog;
}

void SetEventLogSink(EventLogSink pfnSink, void* pContext)
{
    // Both values change under one lock, so a report cannot pair the new function with the old
    // context.
    CSingleLock lock(&ReportLock(), true);
    s_pfnSink = pfnSink;
    s_pSinkContext = pContext;
}

void LogEvent(DWORD dwMessageId, int nStrings, const char* const* ppszStrings)
{
    // Read before any other call can overwrite it; an error-type message carries this value.
    DWORD dwLastError = GetLastError();
    ZORB_ASSERT_TEXT(nStrings <= 4, "nstrings <= 4");
    ZORB_ASSERT(nStrings >= 0 && (nStrings == 0 || ppszStrings));
    WORD wType, wCategory;
    ClassifyMessage(dwMessageId, &wType, &wCategory);
    DWORD dwErrorCode = wType == EVENTLOG_ERROR_TYPE ? dwLastError : 0;

    CSingleLock lock(&ReportLock(), true);
    if (!s_pLog || !s_pLog->Write(dwMessageId, dwErrorCode, nStrings, ppszStrings)) {
        // The report points at a local variable and at the caller's strings, so a sink has to copy
        // what it wants to keep.
        EventLogReport report = {
            kEventSource, wType, wCategory, dwMessageId, nStrings, ppszStrings, dwErrorCode ? &dwErrorCode : NULL};
        ReportToEventLog(report);
    }
    // Unlocked before the error code is put back, so that unlocking cannot change it.
    lock.Unlock();
    SetLastError(dwLastError);
}

int GatewayErrorHandler::ShowMessageBox(HWND hOwner, const char* pszText, const char* pszCaption, UINT nHelpId,
                                        UINT uStyle, int nTimeout)
{
    const char* strings[1] = {pszText ? pszText : ""};
    LogEvent(nHelpId == 3 || nHelpId == 0x7FFF ? GWMSG_BANNER : GWMSG_EVENT, 1, strings);
    return IDCANCEL;
}
