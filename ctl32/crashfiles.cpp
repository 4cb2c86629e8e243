/*
 * Builds the names of report and dump files, finds a folder that accepts them and appends report
 * entries. CreateSupportFile tries the candidate folders in turn, so a program folder without
 * write access still leads to a file in the temporary folder. Reports are opened for appending and
 * shared, which lets several processes add to one file. The session id used in the names is looked
 * up once and then kept.
 */
#include "crashfiles.h"

#include "ScopedHandle.h"
#include "SharedSecurity.h"
#include "zorbassert.h"

#include <cstdio>
#include <cstring>

namespace zorbcrash {
namespace {

// Folder of the program with its trailing backslash, or empty.
void GetProgramFolder(char* folder, size_t size)
{
    // A failed lookup leaves an empty path, which has no backslash and so gives an empty folder.
    GetProgramFileName(folder, size);
    char* slash = strrchr(folder, '\\');
    if (slash)
        slash[1] = '\0';
    else
        folder[0] = '\0';
}

// The candidate folders in the order they are tried; Support\ is made when missing.
int GetSupportFolders(char folders[3][MAX_PATH])
{
    int n = 0;
    char program[MAX_PATH];
    GetProgramFolder(program, sizeof program);
    if (program[0]) {
        snprintf(folders[n], MAX_PATH, "%sSupport\\", program);
        // A failure to make the folder needs no handling: opening a file in it then fails too, and
        // the next candidate is tried.
        if (GetFileAttributesA(folders[n]) == INVALID_FILE_ATTRIBUTES)
            CreateDirectoryA(folders[n], SharedObjectSecurity());
        ++n;
        snprintf(folders[n++], MAX_PATH, "%s", program);
    }
    // The path is written into the next free slot but counts only if it is complete; the function
    // returns 0 on failure and the needed size when the buffer is too small. It ends with a
    // backslash, so a file name can follow directly.
    DWORD len = GetTempPathA(MAX_PATH, folders[n]);
    if (len > 0 && len < MAX_PATH)
        ++n;
    return n;
}

// The base name of a program file: without folder, cut at its last ".".
void ProgramBaseName(const char* programFile, char* base, size_t size)
{
    snprintf(base, size, "%s", PathFileName(programFile));
    // "tool.v2.exe" gives "tool.v2".
    char* dot = strrchr(base, '.');
    if (dot)
        *dot = '\0';
}

}  // namespace

const char* PathFileName(const char* path)
{
    const char* slash = strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

void GetProgramFileName(char* path, size_t size)
{
    // A path that does not fit is cut and reported with the full buffer size, so that case counts
    // as failure too.
    DWORD len = GetModuleFileNameA(nullptr, path, (DWORD)size);
    if (len == 0 || len >= size)
        path[0] = '\0';
}

void MakeReportFileName(const char* programFile, DWORD sessionId, char* name, size_t size)
{
    char base[MAX_PATH];
    ProgramBaseName(programFile, base, sizeof base);
    // For app.exe, session 2 gives "app.2.err" and session 0 gives "app.err".
    if (sessionId > 0)
        snprintf(name, size, "%s.%lu.err", base, (unsigned long)sessionId);
    else
        snprintf(name, size, "%s.err", base);
}

void MakeMiniDumpFileName(const char* programFile, DWORD sessionId, const SYSTEMTIME& time, char* name, size_t size)
{
    char base[MAX_PATH];
    ProgramBaseName(programFile, base, sizeof base);
    char session[16] = "";
    if (sessionId > 0)
        snprintf(session, sizeof session, ".%lu", (unsigned long)sessionId);
    // The fixed widths make the names of one program and session sort by time: a crash at 14:07:09
    // ends in "_140709.dmp".
    snprintf(name, size, "%s%s_%04d_%02d_%02d_%02d%02d%02d.dmp", base, session, time.wYear, time.wMonth, time.wDay,
             time.wHour, time.wMinute, time.wSecond);
}

// On success fullPath names the file that was opened and the caller must close the handle; when
// every folder fails it is empty.
HANDLE CreateSupportFile(const char* name, DWORD access, DWORD share, DWORD disposition, char* fullPath, size_t size)
{
    char folders[3][MAX_PATH];
    int n = GetSupportFolders(folders);
    for (int i = 0; i < n; ++i) {
        snprintf(fullPath, size, "%s%s", folders[i], name);
        HANDLE file =
            CreateFileA(fullPath, access, share, SharedObjectSecurity(), disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return file;
    }
    if (size)
        fullPath[0] = '\0';
    return INVALID_HANDLE_VALUE;
}

namespace {
// Append access without general write access makes each write land at the current end of the file,
// even if another process has extended it meanwhile.
const DWORD kAppendAccess = FILE_APPEND_DATA | SYNCHRONIZE;
const DWORD kAppendShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
}  // namespace

HANDLE OpenSupportReport(const char* name, char* fullPath, size_t size)
{
    return CreateSupportFile(name, kAppendAccess, kAppendShare, OPEN_ALWAYS, fullPath, size);
}

HANDLE OpenReportForAppend(const char* path)
{
    return CreateFileA(path, kAppendAccess, kAppendShare, SharedObjectSecurity(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

bool AppendReportEntry(HANDLE report, const char* entry)
{
    // In the worst case every character is a line feed and doubles. The extra byte keeps the size
    // above 0 for an empty entry, which VirtualAlloc would refuse.
    size_t length = strlen(entry);
    // Not from the heap: a crash report may be written after the heap broke.
    char* text = static_cast<char*>(VirtualAlloc(nullptr, length * 2 + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!text)
        return false;
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        // An existing CR LF pair stays as it is: "a\nb\r\n" becomes "a\r\nb\r\n".
        if (entry[i] == '\n' && (i == 0 || entry[i - 1] != '\r'))
            text[used++] = '\r';
        text[used++] = entry[i];
    }
    DWORD written = 0;
    // One write for the whole entry keeps it together when other processes append to the same
    // file.
    BOOL ok = WriteFile(report, text, (DWORD)used, &written, nullptr);
    VirtualFree(text, 0, MEM_RELEASE);
    return ok && written == used;
}

void FormatReportDateLine(char* line, size_t size, bool milliseconds)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    OSVERSIONINFOA version = {};
    // GetVersionExA requires the size to be set. If the call fails, the zeroed structure prints as
    // "Win9x 0.0".
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    char millis[8] = "";
    if (milliseconds)
        snprintf(millis, sizeof millis, ".%03d", now.wMilliseconds);
    snprintf(line, size, "%04d-%02d-%02d %02d:%02d:%02d%s, Win%s %lu.%lu\n", now.wYear, now.wMonth, now.wDay, now.wHour,
             now.wMinute, now.wSecond, millis, version.dwPlatformId == VER_PLATFORM_WIN32_NT ? "NT" : "9x",
             (unsigned long)version.dwMajorVersion, (unsigned long)version.dwMinorVersion);
}

}  // namespace zorbcrash

// Declared with the assertion functions; lives here so that the minidump writer does not
// pull the assertion report into programs that only want dumps.
DWORD GetSessionId()
{
    static LONG s_asked;
    static DWORD s_sessionId;
    // Threads that arrive together may each ask, which does no harm as they store the same answer.
    // The flag is set after the id, so whoever sees it set finds the id in place.
    if (!s_asked) {
        DWORD id = 0;
        KernelHandle token;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) {
            DWORD len = 0;
            // On failure the id is 0, which the file names treat as no session.
            if (!GetTokenInformation(token, TokenSessionId, &id, sizeof id, &len))
                id = 0;
        }
        s_sessionId = id;
        InterlockedExchange(&s_asked, 1);
    }
    return s_sessionId;
}
