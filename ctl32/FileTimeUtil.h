// Times as 64-bit FILETIME values (100-ns units since 1601, UTC), the form the gateway
// stores and compares.
#pragma once

#include <windows.h>

// The current time in UTC.
ULONGLONG GetUtcFileTimeNow();
