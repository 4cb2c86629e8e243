// Local dates and times of the dialogs' table tests as 64-bit FILETIME values.
#pragma once

#include <windows.h>

#include "DeskHelpers.h"

inline uint64_t At(int year, int month, int day, int hour = 0, int minute = 0)
{
    SYSTEMTIME t = {};
    t.wYear = (WORD)year;
    t.wMonth = (WORD)month;
    t.wDay = (WORD)day;
    t.wHour = (WORD)hour;
    t.wMinute = (WORD)minute;
    return SystemTimeToUInt64(t);
}
