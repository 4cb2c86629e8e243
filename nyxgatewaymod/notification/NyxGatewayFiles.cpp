// File upload, file links and linked-file download.
//
// Subfolder, file and link names from peers must be plain names (FileTransfer.h): a
// request with any other name is refused with RESULT 87 and its connection closed, so
// nothing outside the program folder's direct subfolders is ever written or served.
#include "NyxGateway.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "Database.h"
#include "FileTransfer.h"
#include "GatewayDiagnostics.h"
#include "GatewayEvents.h"
#include "GatewayReply.h"
#include "NyxNode.h"
#include "TraceClient.h"
#include "VerbFields.h"
#include "yenc.h"

// The result of a request whose names or link are missing or not plain.
static const int FILE_RESULT_BAD_PARAMS = ERROR_INVALID_PARAMETER;  // 87
static const int FILE_RESULT_NO_LINK = ERROR_NOT_FOUND;             // 1168
static const int FILE_RESULT_NOT_EXAMINED = ERROR_FILE_NOT_FOUND;   // 2, when no error was set

static std::string Safe(const char* text)
{
    char buffer[512];
    return MakeTraceSafe(text, buffer, sizeof buffer);
}

void CNyxGateway::RefuseFileRequest(CNodeConnection* record, const char* replyVerb, int result)
{
    SendMessageBody(record, "CMD=%s\nRESULT=%d\n", replyVerb, result);
    CloseNodeConnection(record->GetNetworkConnection());
}

void CNyxGateway::ProcessPutFile(HBUF* body, CNodeConnection* record)
{
    VerbFields fields;
    if (!ReadVerbFields(body, record, fields, NULL))
        return;
    if (!CheckGatewayKey(fields.Text("GSK"), record, "PUTFILE_REPLY") ||
        !CheckOperator(fields.Text("ON"), fields.Text("PWD"), APPTYPE_AGENT, record, "PUTFILE_REPLY"))
        return;
    const char* subfolder = fields.Text("SUB");
    const char* fileName = fields.Text("FNAME");
    if (!IsPlainSubfolderName(subfolder) || !IsPlainFileName(fileName)) {
        TracePrintf("PUTFILE - bad params [filename: %s] [subfolder: %s]\n", Safe(fileName).c_str(),
                    Safe(subfolder).c_str());
        RefuseFileRequest(record, "PUTFILE_REPLY", FILE_RESULT_BAD_PARAMS);
        return;
    }
    if (!m_file_transfer)
        return;
    const char* data = fields.Text("DATA");
    char* bytes = NULL;
    int count = YEncDecode(data, (int)strlen(data), &bytes);
    m_file_transfer->AddData(subfolder, fileName, fields.Int("FLEN"), fields.Int("OFFSET"), bytes, count,
                             fields.Int("MORE") != 0, record);
    free(bytes);
}

void CNyxGateway::ProcessPutFileLink(HBUF* body, CNodeConnection* record)
{
    VerbFields fields;
    if (!ReadVerbFields(body, record, fields, NULL))
        return;
    if (!CheckGatewayKey(fields.Text("GSK"), record, "PUTFILELINK_REPLY") ||
        !CheckOperator(fields.Text("ON"), fields.Text("PWD"), APPTYPE_AGENT, record, "PUTFILELINK_REPLY"))
        return;
    const char* link = fields.Text("LINK");
    const char* fileName = fields.Text("FNAME");
    const char* subfolder = fields.Text("SUB");
    bool missing = !*link || !*fileName;
    if (missing || !IsPlainFileName(link) || !IsPlainFileName(fileName) || !IsPlainSubfolderName(subfolder)) {
        TracePrintf("PUTFILELINK - bad params [linkname: %s] [filename: %s] [subfolder: %s]\n", Safe(link).c_str(),
                    Safe(fileName).c_str(), Safe(subfolder).c_str());
        // A link or name that is merely missing is only dropped, as it always was.
        if (!missing)
            RefuseFileRequest(record, "PUTFILELINK_REPLY", FILE_RESULT_BAD_PARAMS);
        return;
    }
    if (!m_database->AddFileLink(link, fileName, subfolder))
        TracePrintf("PUTFILELINK - the link %s cannot be stored\n", Safe(link).c_str());
}

void CNyxGateway::ProcessGetFileInfo(HBUF* body, CNodeConnection* record)
{
    VerbFields fields;
    if (!ReadVerbFields(body, record, fields, NULL))
        return;
    // Attached clients and agents ask without credentials.
    if (!AsClient(record->GetNode()) &&
        (!CheckGatewayKey(fields.Text("GSK"), record, "GETFILEINFO_REPLY") ||
         !CheckOperator(fields.Text("ON"), fields.Text("PWD"), APPTYPE_AGENT, record, "GETFILEINFO_REPLY")))
        return;

    GatewayReply message(record);
    message.Append("CMD=GETFILEINFO_REPLY\n");
    const char* link = fields.Text("LINK");
    int result;
    if (!*link) {
        TracePrintf("GETFILEINFO - bad params [linkname: %s]\n", link);
        result = FILE_RESULT_BAD_PARAMS;
    } else {
        message.Append(std::string("LINK=") + link + "\n");
        std::string fileName, subfolder;
        if (!m_database->GetFileLink(link, &fileName, &subfolder)) {
            result = FILE_RESULT_NO_LINK;
        } else {
            message.Append("SUB=" + subfolder + "\nFNAME=" + fileName + "\n");
            ULONGLONG size = 0;
            FILETIME lastWrite = {};
            bool examined = false;
            SetLastError(0);
            // A link stored before names were checked must not reach outside the folder.
            if (!IsPlainSubfolderName(subfolder.c_str()) || !IsPlainFileName(fileName.c_str()))
                SetLastError(ERROR_INVALID_NAME);
            else
                examined = GetProgramFileInfo(m_program_folder, fileName.c_str(), subfolder.c_str(), &size,
                                              &lastWrite);
            if (examined) {
                ULARGE_INTEGER time;
                time.LowPart = lastWrite.dwLowDateTime;
                time.HighPart = lastWrite.dwHighDateTime;
                message.Append("FSIZE=" + std::to_string(size) + "\nLWT=" + std::to_string(time.QuadPart) + "\n");
                result = 0;
            } else {
                DWORD error = GetLastError();
                result = error ? (int)error : FILE_RESULT_NOT_EXAMINED;
            }
        }
    }
    message.Printf("RESULT=%d\n", result);
    message.Send(this);
}

// "Wed, 16 Dec 2026 06:36:32 GMT" of a UTC time.
static std::string HttpDate(const FILETIME& time)
{
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    SYSTEMTIME utc;
    if (!FileTimeToSystemTime(&time, &utc))
        GetSystemTime(&utc);
    char text[64];
    snprintf(text, sizeof text, "%s, %02u %s %04u %02u:%02u:%02u GMT", DAYS[utc.wDayOfWeek % 7], utc.wDay,
             MONTHS[(utc.wMonth + 11) % 12], utc.wYear, utc.wHour, utc.wMinute, utc.wSecond);
    return text;
}

// Makes room for count more bytes behind the held ones, and their NUL.
static bool ReserveBytes(GWBUF* message, int64_t count)
{
    int64_t needed = (int64_t)message->datalen + count + 1;
    if (needed > INT32_MAX)
        return false;
    if (needed <= message->capacity)
        return true;
    char* grown = (char*)realloc(message->data, (size_t)needed);
    if (!grown)
        return false;
    message->data = grown;
    message->capacity = message->size = (int32_t)needed;
    return true;
}

// The linked file whole, with status 200 whatever the request's own headers ask (a Range
// included). The caller closes the connection after the answer.
void CNyxGateway::HttpGetFile(const char* path, char**, int, CNodeConnection* record)
{
    std::string fileName, subfolder;
    if (!m_database->GetFileLink(path, &fileName, &subfolder)) {
        TracePrintf("HttpGetFile - %s NOT resolved\n", Safe(path).c_str());
        return;
    }
    if (!IsPlainSubfolderName(subfolder.c_str()) || !IsPlainFileName(fileName.c_str())) {
        TracePrintf("HttpGetFile - %s names no plain file\n", Safe(path).c_str());
        return;
    }
    std::string filePath = m_program_folder + (subfolder.empty() ? "" : subfolder + "\\") + fileName;
    int file = _open(filePath.c_str(), _O_RDONLY | _O_BINARY);
    if (file == -1) {
        TracePrintf("HttpGetFile - _topen FAILED (error: %d)\n", errno);
        return;
    }
    long length = _filelength(file);
    if (length < 0) {
        TracePrintf("HttpGetFile - _filelength FAILED (error: %d)\n", errno);
        _close(file);
        return;
    }
    FILETIME lastWrite = {};
    if (!GetFileTime((HANDLE)_get_osfhandle(file), NULL, NULL, &lastWrite))
        GetSystemTimeAsFileTime(&lastWrite);

    GatewayReply reply(record, GatewayReply::BARE);
    GWBUF* message = reply.Buffer();
    HttpBufferAppend(message, "HTTP/1.1 200 OK\nServer: Corvane Gateway/1.1 (Windows NT)\nAccept-Ranges: bytes\n"
                              "Content-Type: application/octet-stream\n");
    HttpBufferPrintf(message, "Content-Length: %ld\n", length);
    HttpBufferAppend(message, ("Content-Disposition: attachment; filename=\"" + fileName + "\";\n").c_str());
    HttpBufferAppend(message, ("Last-Modified: " + HttpDate(lastWrite) + "\n\n").c_str());
    if (!ReserveBytes(message, length)) {
        TracePrintf("HttpGetFile - no memory for %ld bytes\n", length);
        _close(file);
        return;
    }
    long total = 0;
    while (total < length) {
        int count = _read(file, message->data + message->datalen + total, (unsigned)(length - total));
        if (count <= 0)
            break;
        total += count;
    }
    int readError = errno;
    _close(file);
    if (total != length) {
        TracePrintf("HttpGetFile - _read FAILED (error: %d)\n", readError);
        return;
    }
    message->datalen += (int32_t)length;
    message->data[message->datalen] = '\0';
    reply.Send(this);
}
