/*
 * Writes traffic and unparsable requests to files for later diagnosis. TraceReceived and TraceSent
 * check the mode and pass on to TraceBuf, which gets a file from PrepareTraceFile and appends one
 * record; the bad packet dumps ignore the mode and open and close their log for each record. Peer
 * data goes through MaskedCopy on both paths. One lock, m_lock, guards the trace state and the
 * files, and the private helpers that touch them expect it to be held. Two free functions look up
 * the size and time of a program file.
 */
#include "GatewayDiagnostics.h"

#include <stdio.h>
#include <string.h>

#include "TextSanitize.h"
#include "TraceClient.h"
#include "httputil.h"
#include "util.h"

static const char TRACE_SECTION[] = "gateway.packet_tracing";
static const int TRACE_FILE_COUNT = 100;

static const char RECORD_RULE[] = "--------------------------------------------------------------------\r\n";

// "dd-MMM-yy" and the time in the user's default format, both of now.
static void FormatNow(char* date, int dateSize, char* time, int timeSize)
{
    if (!GetDateFormatA(LOCALE_USER_DEFAULT, 0, NULL, "dd-MMM-yy", date, dateSize))
        date[0] = '\0';
    if (!GetTimeFormatA(LOCALE_USER_DEFAULT, 0, NULL, NULL, time, timeSize))
        time[0] = '\0';
}

// Works line by line and matches names only at the start of a line, so PWD= does not match inside
// NEWPWD=. Only the value changes, never the length: "PWD=abc" with CR LF becomes "PWD=***" with
// the same CR LF.
void MaskSecretFields(char* data, int length)
{
    static const char* const SECRET_NAMES[] = {"GSK=", "KEY=", "PWD=", "NEWPWD="};
    for (int start = 0; start < length;) {
        for (const char* name : SECRET_NAMES) {
            int nameLength = (int)strlen(name);
            if (length - start < nameLength || _strnicmp(data + start, name, nameLength) != 0)
                continue;
            int end = start + nameLength;
            // A value whose line end has not arrived yet is masked up to the last byte held.
            while (end < length && data[end] != '\n' && data[end] != '\0')
                ++end;
            // A CR before the LF ends the value; one inside it is part of the value.
            if (end > start + nameLength && end < length && data[end] == '\n' && data[end - 1] == '\r')
                --end;
            for (int i = start + nameLength; i < end; ++i)
                data[i] = '*';
            break;
        }
        // Skips to the byte after the line end, where the next name may start.
        while (start < length && data[start] != '\n' && data[start] != '\0')
            ++start;
        ++start;
    }
}

// The bytes as they may be written to a file: secrets masked.
static std::string MaskedCopy(const char* data, int length)
{
    if (!data || length <= 0)
        return std::string();
    std::string copy(data, (size_t)length);
    MaskSecretFields(&copy[0], length);
    return copy;
}

CGatewayDiagnostics::CGatewayDiagnostics(const std::string& folder)
    : m_folder(folder),
      m_ini_path(folder + "brix.ini"),
      m_mode(0),
      m_trace_index(1),
      m_trace_size(0),
      m_trace_limit(0),
      m_record_number(0)
{
    m_mode = (int)GetPrivateProfileIntA(TRACE_SECTION, "mode", 0, m_ini_path.c_str());
}

// Takes no lock, so other threads must have finished with the object by now.
CGatewayDiagnostics::~CGatewayDiagnostics()
{
    CloseTraceFileLocked();
}

// The number is padded to three digits: index 7 gives packet007.trc.
std::string CGatewayDiagnostics::GetTraceFilePath(int index) const
{
    char name[32];
    snprintf(name, sizeof name, "packet%03d.trc", index);
    return m_folder + name;
}

int CGatewayDiagnostics::ReadNextFileIndex() const
{
    // An index outside the file range would name files the rotation never reaches.
    int index = (int)GetPrivateProfileIntA(TRACE_SECTION, "nextfileindex", 1, m_ini_path.c_str());
    return (index >= 1 && index <= TRACE_FILE_COUNT) ? index : 1;
}

// Call with m_lock held. The size is checked before a record, not after it, so a file may pass the
// limit by the record that crossed it, and the next record starts a new file.
bool CGatewayDiagnostics::PrepareTraceFile()
{
    if (!m_trace_file.IsValid()) {
        m_trace_index = ReadNextFileIndex();
        // OPEN_ALWAYS continues a file left by an earlier run; its size counts towards the limit.
        m_trace_file.Reset(CreateFileA(GetTraceFilePath(m_trace_index).c_str(), GENERIC_WRITE, FILE_SHARE_READ, NULL,
                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL));
        if (!m_trace_file.IsValid())
            return false;
        LARGE_INTEGER size;
        m_trace_size = GetFileSizeEx(m_trace_file, &size) ? size.QuadPart : 0;
        LARGE_INTEGER zero = {};
        // A newly opened handle writes from offset 0, which would overwrite the older records.
        SetFilePointerEx(m_trace_file, zero, NULL, FILE_END);
        // The setting counts thousands of bytes: the default 1000 gives 1000000. Widening to 64
        // bits before the multiplication keeps large settings from overflowing.
        m_trace_limit =
            (LONGLONG)(int)GetPrivateProfileIntA(TRACE_SECTION, "maxfilesize", 1000, m_ini_path.c_str()) * 1000;
    }
    if (m_trace_size <= m_trace_limit)
        return true;

    FlushFileBuffers(m_trace_file);
    CloseTraceFileLocked();
    // Goes from 42 to 43 and from 100 back to 1. CREATE_ALWAYS then empties whatever an earlier
    // round left in that file.
    m_trace_index = m_trace_index % TRACE_FILE_COUNT + 1;
    m_trace_file.Reset(CreateFileA(GetTraceFilePath(m_trace_index).c_str(), GENERIC_WRITE, FILE_SHARE_READ, NULL,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL));
    m_trace_size = 0;
    char index[16];
    snprintf(index, sizeof index, "%d", m_trace_index);
    // Stored even when the file could not be created, so the next record, or the next run, tries
    // this same index.
    WritePrivateProfileStringA(TRACE_SECTION, "nextfileindex", index, m_ini_path.c_str());
    return m_trace_file.IsValid();
}

void CGatewayDiagnostics::TraceBuf(const char* data, int length, bool sent, const char* nodeName, const char* note)
{
    CSingleLock lock(&m_lock, true);
    if (!PrepareTraceFile())
        return;
    // Missing data still gets a record, with length 0 and an empty body.
    if (!data || length < 0)
        length = 0;
    char date[64], time[64];
    FormatNow(date, sizeof date, time, sizeof time);
    // Built whole, so that no name is too long for the header's line end.
    char number[16], size[16];
    // Numbers start at 0 with each object and run on across file changes; a record that gets no
    // file uses up no number.
    snprintf(number, sizeof number, "%u", m_record_number++);
    snprintf(size, sizeof size, "%d", length);
    std::string record = RECORD_RULE;
    record += std::string("[#") + number + "] " + date + " " + time + " " + (sent ? "Destination" : "Source") + ": " +
              ReplaceControlCharacters(nodeName) + ", Length: " + size + " (" + (note ? note : "") + ")\r\n";
    record += "<<!\r\n";
    record += MaskedCopy(data, length);
    record += "!>>\r\n";
    DWORD written = 0;
    if (!WriteFile(m_trace_file, record.data(), (DWORD)record.size(), &written, NULL)) {
        TracePrintf("TraceBuf - WriteFile failed (%d)\r\n", (int)GetLastError());
        return;
    }
    // Tracks the size by what was written, so the file need not be asked before each record.
    m_trace_size += written;
}

void CGatewayDiagnostics::TraceReceived(const HBUF* buffer, DWORD bytesReceived, const char* nodeName)
{
    if (!(m_mode & PACKET_TRACE_RECEIVED) || !buffer || !buffer->data)
        return;
    int received = (int)bytesReceived;
    // A count larger than what the buffer holds is cut to it, which keeps heldBefore from going
    // negative.
    if (received < 0 || received > buffer->datalen)
        received = buffer->datalen;
    int heldBefore = buffer->datalen - received;
    const unsigned char* bytes = (const unsigned char*)buffer->data;
    // With nothing received there is no new byte at heldBefore, so 0 stands in for it.
    unsigned first = received > 0 ? bytes[heldBefore] : 0;
    char note[64];
    // The note shows the seam between old and new bytes: 4 bytes held, 6 received, last old byte
    // 0a and first new one 47 give "4 6 0a 47". With nothing held before, "xx" takes the old
    // byte's place.
    if (heldBefore > 0)
        snprintf(note, sizeof note, "%d %u %02x %02x", heldBefore, (unsigned)received, bytes[heldBefore - 1], first);
    else
        snprintf(note, sizeof note, "%d %u xx %02x", heldBefore, (unsigned)received, first);
    TraceBuf(buffer->data, buffer->datalen, false, nodeName, note);
}

void CGatewayDiagnostics::TraceSent(const HBUF* message, const char* nodeName)
{
    if (!(m_mode & PACKET_TRACE_SENT) || !message)
        return;
    TraceBuf(message->data, message->datalen, true, nodeName, "");
}

// The caller holds m_lock, except in the destructor. PrepareTraceFile opens the file again for the
// next record.
void CGatewayDiagnostics::CloseTraceFileLocked()
{
    m_trace_file.Close();
}

void CGatewayDiagnostics::CloseTraceFile()
{
    CSingleLock lock(&m_lock, true);
    CloseTraceFileLocked();
}

void CGatewayDiagnostics::SnapshotTraceFiles()
{
    CSingleLock lock(&m_lock, true);
    CloseTraceFileLocked();
    // Taken from the ini file, so it also works when this object has traced nothing yet.
    int index = ReadNextFileIndex();
    // Before file 1 comes file 100. A file that does not exist is simply not copied, and an older
    // ".cap" is overwritten.
    int previous = index == 1 ? TRACE_FILE_COUNT : index - 1;
    for (int copy : {index, previous}) {
        std::string path = GetTraceFilePath(copy);
        CopyFileA(path.c_str(), (path + ".cap").c_str(), FALSE);
    }
}

// Call with m_lock held; the caller closes the file. A log of exactly 1000000 bytes is still
// appended to.
FILE* CGatewayDiagnostics::OpenBadPacketLog()
{
    std::string path = GetBadPacketLogPath();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        LONGLONG size = ((LONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
        if (size > BAD_PACKET_LOG_LIMIT) {
            std::string old = path + ".old";
            // MoveFileA fails when the target exists, so the previous ".old" goes first; one older
            // log is kept.
            DeleteFileA(old.c_str());
            MoveFileA(path.c_str(), old.c_str());
        }
    }
    return fopen(path.c_str(), "a");
}

void CGatewayDiagnostics::DumpBadPacket(const char* body, int length, const char* source, const char* target)
{
    CSingleLock lock(&m_lock, true);
    FILE* file = OpenBadPacketLog();
    if (!file)
        return;
    if (!body || length < 0)
        length = 0;
    char date[64], time[64];
    FormatNow(date, sizeof date, time, sizeof time);
    fprintf(file, "PACKET received at %s %s \n", date, time);
    fprintf(file, "Source: %s\n", ReplaceControlCharacters(source).c_str());
    fprintf(file, "Target: %s\n", ReplaceControlCharacters(target).c_str());
    fprintf(file, "Length: %d bytes\n", length);
    std::string masked = MaskedCopy(body, length);
    // Each piece is written as text: it ends early at a zero byte inside it.
    for (int offset = 0; offset < length; offset += 80) {
        // Pieces follow each other without a line break: 200 bytes are written as 80, 80 and 40.
        int piece = length - offset < 80 ? length - offset : 80;
        fprintf(file, "%.*s", piece, masked.c_str() + offset);
    }
    fprintf(file, "\n");
    fclose(file);
}

void CGatewayDiagnostics::DumpBufferToBadPacketLog(const HBUF* buffer)
{
    CSingleLock lock(&m_lock, true);
    FILE* file = OpenBadPacketLog();
    if (!file)
        return;
    char date[64], time[64];
    FormatNow(date, sizeof date, time, sizeof time);
    fprintf(file, "HBUF processed at %s %s \n", date, time);
    int length = (buffer && buffer->data && buffer->datalen > 0) ? buffer->datalen : 0;
    std::string masked = MaskedCopy(length ? buffer->data : NULL, length);
    for (int offset = 0; offset < length;) {
        const char* run = masked.c_str() + offset;
        // Bounded by the bytes left, so the last run needs no zero byte. For "AB", a zero byte and
        // "CD" the offsets are 0 and 3, then 6 ends the loop. Two zero bytes in a row give an
        // empty line.
        int runLength = (int)strnlen(run, (size_t)(length - offset));
        fprintf(file, "%.*s\n", runLength < 2048 ? runLength : 2048, run);
        offset += runLength + 1;
    }
    fprintf(file, "\n");
    fclose(file);
}

// Keeps a name within the folder it is joined to: no separators and no step to a parent.
static bool IsPlainName(const char* text)
{
    return !strchr(text, '\\') && !strchr(text, '/') && !strstr(text, "..");
}

bool GetProgramFileInfo(const std::string& folder, const char* fileName, const char* subfolder, ULONGLONG* size,
                        FILETIME* lastWrite)
{
    *size = 0;
    lastWrite->dwLowDateTime = lastWrite->dwHighDateTime = 0;
    if (!fileName)
        fileName = "";
    if (!subfolder)
        subfolder = "";
    if (!IsPlainName(fileName) || !IsPlainName(subfolder))
        return false;
    std::string path = folder;
    if (subfolder[0])
        path += std::string(subfolder) + "\\";
    path += fileName;
    // Asks only for the attributes, which is enough for size and times. An empty file name leaves
    // the path of a folder, which CreateFileA does not open with these flags, so the result is
    // false.
    KernelHandle file(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file.IsValid())
        return false;
    LARGE_INTEGER length;
    // Once the file is open the result is true; if the size cannot be read it stays 0.
    if (GetFileSizeEx(file, &length))
        *size = (ULONGLONG)length.QuadPart;
    GetFileTime(file, NULL, NULL, lastWrite);
    return true;
}

bool GetProgramFileInfo(const char* fileName, const char* subfolder, ULONGLONG* size, FILETIME* lastWrite)
{
    const char* program = GetProgramFolder(GP_PROGRAM);
    // A null folder becomes an empty text, since a std::string cannot be built from null.
    return GetProgramFileInfo(program ? program : "", fileName, subfolder, size, lastWrite);
}
