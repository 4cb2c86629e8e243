/*
 * Joins the two 32-bit halves of the system time into one integer.
 */
#include "FileTimeUtil.h"

ULONGLONG GetUtcFileTimeNow()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return ((ULONGLONG)now.dwHighDateTime << 32) | now.dwLowDateTime;
}
