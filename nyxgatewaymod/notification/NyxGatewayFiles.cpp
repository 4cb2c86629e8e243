// File upload, file links and linked-file download.
//
// Subfolder, file and link names from peers must be plain names and the subfolder must not
// be empty (FileTransfer.h): a request with any other name is dropped without a reply, so
// nothing but a file in a direct subfolder of the program folder is ever written, linked
// or served. The program, its libraries, settings and database are never reachable.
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

// The result of a file information request without a link.
static const int FILE_RESULT_BAD_PARAMS = ERROR_INVALID_PARAMETER;  // 87
static const int FILE_RESULT_NO_LINK = ERROR_NOT_FOUND;             // 1168
static const int FILE_RESULT_NOT_EXAMINED = ERROR_FILE_NOT_FOUND;   // 2, when no error was set

static std::string Safe(const char* text)
{
    char buffer[512];
    return MakeTraceSafe(text, buffer, sizeof buffer);
}

// The same file, however the two paths spell it.
static bool IsSameFile(const std::string& a, const std::string& b)
{
    char fullA[MAX_PATH], fullB[MAX_PATH];
    DWORD lengthA = GetFullPathNameA(a.c_str(), sizeof fullA, fullA, NULL);
    DWORD lengthB = GetFullPathNameA(b.c_str(), sizeof fullB, fullB, NULL);
    return lengthA && lengthA < sizeof fullA && lengthB && lengthB < sizeof fullB && _stricmp(fullA, fullB) == 0;
}

bool CNyxGateway::IsFileForPeers(const char* subfolder, const char* fileName)
{
    // The database may be set to live in a subfolder.
    return IsSubfolderFile(subfolder, fileName) &&
           !IsSameFile(m_program_folder + subfolder + "\\" + fileName, m_database->GetPath());
}

// The file of a stored link. A link stored before names were checked may name another
// place (the program folder itself above all): it is treated as missing.
bool CNyxGateway::FindLinkedFile(const char* link, std::string* fileName, std::string* subfolder)
{
    if (!m_database->GetFileLink(link, fileName, subfolder))
        return false;
    if (IsFileForPeers(subfolder->c_str(), fileName->c_str()))
        return true;
    TracePrintf("the link %s names no file of a subfolder\n", Safe(link).c_str());
    return false;
}

void CNyxGateway::DiscardUploads(CNodeConnection* record)
{
    if (m_file_transfer)
        m_file_transfer->DiscardUploadsOf(record);
}

void CNyxGateway::DiscardExpiredUploads()
{
    if (m_file_transfer)
        m_file_transfer->DiscardExpired();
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
    if (!IsFileForPeers(subfolder, fileName)) {
        TracePrintf("PUTFILE - bad params [filename: %s] [subfolder: %s]\n", Safe(fileName).c_str(),
                    Safe(subfolder).c_str());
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
    if (!IsPlainFileName(link) || !IsFileForPeers(subfolder, fileName)) {
        TracePrintf("PUTFILELINK - bad params [linkname: %s] [filename: %s] [subfolder: %s]\n", Safe(link).c_str(),
                    Safe(fileName).c_str(), Safe(subfolder).c_str());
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
        if (!FindLinkedFile(link, &fileName, &subfolder)) {
            result = FILE_RESULT_NO_LINK;
        } else {
            message.Append("SUB=" + subfolder + "\nFNAME=" + fileName + "\n");
            ULONGLONG size = 0;
            FILETIME lastWrite = {};
            SetLastError(0);
            if (GetProgramFileInfo(m_program_folder, fileName.c_str(), subfolder.c_str(), &size, &lastWrite)) {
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
    if (!FindLinkedFile(path, &fileName, &subfolder)) {
        TracePrintf("HttpGetFile - %s NOT resolved\n", Safe(path).c_str());
        return;
    }
    std::string filePath = m_program_folder + subfolder + "\\" + fileName;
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
