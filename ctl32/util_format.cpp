// Formatting into new memory. A caller's wrong argument (a bad pointer for %s) must not
// take the program down here: the fault is caught, reported and turned into a text.
#include "util.h"

#include <stdio.h>
#include <string.h>

#include "TraceClient.h"
#include "util_internal.h"
#include "zorbassert.h"

namespace {

const int kMaxFormatted = 1024;

// The fault guard: a vectored handler that, on a thread whose guard is armed, jumps back
// to the guarded call. gcc has no __try; the builtin jump restores only registers, which
// is all the guarded frame needs.
DWORD g_tlsGuard = TLS_OUT_OF_INDEXES;
INIT_ONCE g_guardOnce = INIT_ONCE_STATIC_INIT;

LONG CALLBACK FormatFaultHandler(EXCEPTION_POINTERS* pInfo)
{
    // Errors only: warnings and notices (debug output, C++ throws) pass on.
    if ((pInfo->ExceptionRecord->ExceptionCode & 0xC0000000) != 0xC0000000)
        return EXCEPTION_CONTINUE_SEARCH;
    void** pJump = static_cast<void**>(TlsGetValue(g_tlsGuard));
    if (!pJump)
        return EXCEPTION_CONTINUE_SEARCH;
    TlsSetValue(g_tlsGuard, nullptr);
    __builtin_longjmp(pJump, 1);
}

BOOL CALLBACK InstallFaultGuard(PINIT_ONCE, PVOID, PVOID*)
{
    g_tlsGuard = TlsAlloc();
    if (g_tlsGuard != TLS_OUT_OF_INDEXES)
        AddVectoredExceptionHandler(1, FormatFaultHandler);
    return TRUE;
}

bool IsMessageFormat(const char* pszFormat)
{
    const char* p = strchr(pszFormat, '%');
    if (!p || p[1] < '0' || p[1] > '9')
        return false;
    p++;
    while (*p >= '0' && *p <= '9')
        p++;
    return *p == '!';
}

// Formats into pszBuf (kMaxFormatted + 1 bytes, always terminated). Returns the length
// produced, which is above kMaxFormatted when the result was cut.
int FormatUnguarded(char* pszBuf, const char* pszFormat, va_list args)
{
    if (IsMessageFormat(pszFormat)) {
        char* pszMessage = nullptr;
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, pszFormat, 0, 0,
                                 reinterpret_cast<char*>(&pszMessage), 0, &args);
        DWORD cchKept = pszMessage ? (n > static_cast<DWORD>(kMaxFormatted) ? kMaxFormatted : n) : 0;
        if (cchKept)
            memcpy(pszBuf, pszMessage, cchKept);
        pszBuf[cchKept] = 0;
        if (pszMessage)
            LocalFree(pszMessage);
        return static_cast<int>(n);
    }
    // wvsprintfA would cut at 1024 (1023 on some systems) without telling; the run time's
    // formatter says when more was produced.
    int n = _vsnprintf(pszBuf, kMaxFormatted + 1, pszFormat, args);
    if (n < 0 || n > kMaxFormatted) {
        pszBuf[kMaxFormatted] = 0;
        return kMaxFormatted + 1;
    }
    pszBuf[n] = 0;
    return n;
}

// FormatUnguarded with the fault guard armed; -1 when formatting faulted.
__attribute__((noinline)) int FormatGuarded(char* pszBuf, const char* pszFormat, va_list args)
{
    InitOnceExecuteOnce(&g_guardOnce, InstallFaultGuard, nullptr, nullptr);
    if (g_tlsGuard == TLS_OUT_OF_INDEXES)
        return FormatUnguarded(pszBuf, pszFormat, args);
    // Read again after the jump: kept in memory, not in a register the jump restores.
    void* jump[5];
    void* volatile pPrevious = TlsGetValue(g_tlsGuard);
    if (__builtin_setjmp(jump)) {
        TlsSetValue(g_tlsGuard, pPrevious);
        return -1;
    }
    TlsSetValue(g_tlsGuard, jump);
    int n = FormatUnguarded(pszBuf, pszFormat, args);
    TlsSetValue(g_tlsGuard, pPrevious);
    return n;
}

int FormatGuardedL(char* pszBuf, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    int n = FormatGuarded(pszBuf, pszFormat, args);
    va_end(args);
    return n;
}

}  // namespace

char* FormatStringV(const char* pszFormat, va_list args)
{
    if (!pszFormat)
        pszFormat = "";
    char szText[kMaxFormatted + 1];
    int n = FormatGuarded(szText, pszFormat, args);
    if (n > kMaxFormatted) {
        TracePrintf("ERROR TOO LONG: fmt_string=<%s>, s=<%.80s>", pszFormat, szText);
    } else if (n < 0) {
        if (FormatGuardedL(szText, "Error formatting string <%s>", pszFormat) < 0)
            strcpy(szText, "Error formatting string <?>");
        AssertFailedEx(szText, __FILE__, __LINE__, ASSERT_RETURN);
        TracePrintf("%s\n", szText);
    }
    return StrDupN(szText, 0);
}

char* FormatString(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    char* pszText = FormatStringV(pszFormat, args);
    va_end(args);
    return pszText;
}

char* FormatStringRes(UINT id, ...)
{
    char szFormat[kMaxFormatted];
    LoadStringFormat(id, szFormat, sizeof szFormat);
    va_list args;
    va_start(args, id);
    char* pszText = FormatStringV(szFormat, args);
    va_end(args);
    return pszText;
}

BOOL FormatWindowText(HWND hWnd, ...)
{
    char szFormat[256];
    GetWindowTextA(hWnd, szFormat, sizeof szFormat);
    va_list args;
    va_start(args, hWnd);
    char* pszText = FormatStringV(szFormat, args);
    va_end(args);
    BOOL bOk = SetWindowTextA(hWnd, pszText);
    delete[] pszText;
    return bOk;
}
