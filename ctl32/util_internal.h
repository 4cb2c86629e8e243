// Pieces the util_*.cpp files share.
#pragma once

#include <windows.h>

enum {
    UTIL_THREAD_AREA_SIZE = 300,
    UTIL_LOADSTRING_TEMP_SIZE = 256,  // the area's first bytes: LoadStringTemp
};

// The calling thread's scratch area, created on its first use and freed when it ends.
char* UtilThreadArea();

// String id from the resource instance, or pszDefault when the module has none; cut to
// the buffer, substitutions applied. For the library's own strings, which a program that
// carries no copy of them still needs.
char* LoadStringDefault(UINT id, const char* pszDefault, char* pszBuf, int cchBuf);

// LoadStringBuf for FormatStringRes's format buffer (its own check text).
char* LoadStringFormat(UINT id, char* pszBuf, int cchBuf);

// The Windows version, read once.
const OSVERSIONINFOA* UtilWindowsVersion();

// A new zero-filled text block of cb bytes.
char* NewTextBlock(size_t cb);
