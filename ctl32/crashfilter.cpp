/*
 * Attempts the minidump before the longer description and report work, so that a second fault in
 * those later steps comes too late to prevent it.
 */
#include "crashfilter.h"

#include "crashtext.h"
#include "zorbcallstack.h"

namespace zorbcrash {

LONG FilterCrash(EXCEPTION_POINTERS* pointers, CrashReportWriter writeReport)
{
    // Read before anything else, since the output and dump calls below can overwrite the thread's
    // error code.
    DWORD lastError = GetLastError();
    char line[96];
    FormatExceptionCaught(pointers->ContextRecord, line, sizeof line);
    OutputDebugStringA(line);
    WriteMiniDump(pointers, nullptr, nullptr);

    // Not on the stack: the fault may be a stack overflow.
    static char s_crashText[4096];
    for (int call = 0; call < 3; ++call) {
        if (call > 0 && !(GetAsyncKeyState(VK_CONTROL) & 0x8000))
            break;
        DescribeException(s_crashText, sizeof s_crashText, pointers->ContextRecord);
        OutputDebugStringA(s_crashText);
        writeReport(s_crashText, lastError);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace zorbcrash
