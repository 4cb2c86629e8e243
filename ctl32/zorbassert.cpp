// Minimal assertion path; the full report (box, call stack, minidump) replaces it.
#include "zorbassert.h"

#include <cstdio>

int AssertFailedEx(const char* expression, const char* file, int line, unsigned flags) {
    int result = WriteAssertReport(expression, file, line, flags);
    if (flags & ASSERT_RETURN) return result;
    ExitProcess(3);
}

int WriteAssertReport(const char* text, const char* file, int line, unsigned flags) {
    fprintf(stderr, "Assert: %s (%s:%d)\n", text, file, line);
    return 0;
}

void AssertFailed(const char* expression, const char* file, int line) {
    AssertFailedEx(expression, file, line, 0);
    ExitProcess(3);
}
void AssertFailedNoBox(const char* expression, const char* file, int line) {
    AssertFailedEx(expression, file, line, ASSERT_NO_BOX);
    ExitProcess(3);
}
int AssertLog(const char* expression, const char* file, int line, unsigned extraFlags) {
    return AssertFailedEx(expression, file, line, ASSERT_NO_BOX | ASSERT_RETURN | ASSERT_NO_PRE_HOOK | extraFlags);
}
