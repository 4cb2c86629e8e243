#include "zorbcallstack.h"

#include "crashdebughelp.h"
#include "crashfiles.h"
#include "zorbassert.h"

using namespace zorbcrash;

namespace {

MINIDUMP_TYPE g_miniDumpType = MiniDumpNormal;
bool g_bDumpWritten;
DWORD g_dwLastDumpTick;
const DWORD kMinDumpDistanceMs = 1000;

// A breakpoint record of the calling thread, taken here: the dump then always carries an
// exception record and the context of the thread that asked for it.
__attribute__((noinline)) int WriteMiniDumpOfThisThread(const SYSTEMTIME* time, HANDLE file)
{
    CONTEXT context;
    RtlCaptureContext(&context);
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = EXCEPTION_BREAKPOINT;
#ifdef _WIN64
    record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
#else
    record.ExceptionAddress = reinterpret_cast<PVOID>(context.Eip);
#endif
    EXCEPTION_POINTERS pointers = {&record, &context};
    int result = WriteMiniDump(&pointers, time, file);
    __asm__ __volatile__("" ::: "memory");  // the captured frame must outlive the dump
    return result;
}

}  // namespace

void SetMiniDumpType(MINIDUMP_TYPE type)
{
    g_miniDumpType = type;
}

int WriteMiniDump(EXCEPTION_POINTERS* pointers, const SYSTEMTIME* time, HANDLE file)
{
    DebugHelpLibrary* library = DebugHelpLibrary::Get();
    if (!library)
        return MINIDUMP_FAILED;
    DebugHelpLock lock(library);
    if (g_bDumpWritten && GetTickCount() - g_dwLastDumpTick < kMinDumpDistanceMs)
        return MINIDUMP_SKIPPED;
    if (!library->SymbolsReady())
        return MINIDUMP_FAILED;
    if (!pointers)
        return WriteMiniDumpOfThisThread(time, file);

    g_bDumpWritten = true;
    g_dwLastDumpTick = GetTickCount();
    char path[MAX_PATH] = "";
    bool created = false;
    if (!file) {
        SYSTEMTIME now;
        if (!time) {
            GetLocalTime(&now);
            time = &now;
        }
        char programFile[MAX_PATH];
        GetProgramFileName(programFile, sizeof programFile);
        char name[MAX_PATH];
        MakeMiniDumpFileName(programFile, GetSessionId(), *time, name, sizeof name);
        file = CreateSupportFile(name, GENERIC_WRITE, FILE_SHARE_WRITE, CREATE_ALWAYS, path, sizeof path);
        if (file == INVALID_HANDLE_VALUE)
            return MINIDUMP_FAILED;
        created = true;
    }
    BOOL written = FALSE;
    if (library->pMiniDumpWriteDump) {
        MINIDUMP_EXCEPTION_INFORMATION exception = {GetCurrentThreadId(), pointers, FALSE};
        written = library->pMiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, g_miniDumpType,
                                              &exception, nullptr, nullptr);
    }
    // The distance counts from the end of this dump too: a dump can take longer than the
    // distance itself, and a burst of requests must still leave a gap.
    g_dwLastDumpTick = GetTickCount();
    if (created) {
        CloseHandle(file);
        if (!written)
            DeleteFileA(path);  // never leave an empty dump behind
    }
    return written ? MINIDUMP_WRITTEN : MINIDUMP_FAILED;
}
