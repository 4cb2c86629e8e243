// Windows version tests and a file's version information.
#pragma once

#include <windows.h>

// Whether Windows is an NT version at least major.minor with at least that service pack
// (0: any); read once and kept.
bool IsWindowsVersionAtLeast(DWORD dwMajor, DWORD dwMinor, int nServicePack);

// The most and least significant version dwords of the file's fixed version information
// (null path: the running program); false without version information.
bool GetFileVersion(const char* pszPath, DWORD* pdwVersionMS, DWORD* pdwVersionLS);

// The LegalCopyright string of the first language and code page of the version
// information that has one, cut to the buffer; false when there is none.
bool GetLegalCopyright(const char* pszPath, char* pszBuffer, int cchBuffer);
