// Small services the library's units share: the module and resource instances, the text
// checksum of the guarded text files, text and file helpers, time texts in a chosen locale
// and a run-length packer for interleaved byte planes. TextFile.h holds the text-file
// object.
#pragma once

#include <windows.h>

#include <time.h>

class ZorbString;

// Module instance: the program's (or library module's) own handle. Resource instance: the
// module holding the string tables and dialogs. Null arguments leave a handle as it is.
void SetModuleInstances(HINSTANCE hModule, HINSTANCE hResource);
// The stored module instance; before one is set, the module this code is linked into.
HINSTANCE GetModuleInstance();
// The resource instance when one is set, else the module instance.
HINSTANCE GetResourceInstance();

// Chained checksum of a text read as 16-bit words (the top bit of nWords is ignored): each
// call takes the running value of the previous text. Never 0, except for a null text,
// which gives 0. A word count of 0 gives 1.
DWORD TextChecksum(const WORD* pwText, UINT nWords, DWORD dwRunning);

// Scales width and height to the maximum box, keeping their ratio.
void FitSize(int nMaxWidth, int nMaxHeight, int* pnWidth, int* pnHeight);
// Copies at most cchDest - 1 bytes without splitting a double-byte character and always
// ends with NUL. True when the source did not fit.
bool SafeCopy(const char* pszSrc, char* pszDest, int cchDest);
bool HasPrefix(const char* pszPre, const char* pszText);
// New copies (release with delete[]); null for null.
wchar_t* AnsiToWideOrNull(const char* pszText);
wchar_t* WideDup(const wchar_t* pwszText);
// pszList: NUL-terminated entries ended by an empty one. The entry equal to pszText, or null.
const char* FindInMultiString(const char* pszList, const char* pszText);

// nMode: 0 exists, 2 write, 4 read, 6 read and write.
bool FileAccess(const char* pszPath, int nMode);
bool FileExists(const char* pszPath);
bool IsFileReadable(const ZorbString& nsFileNm);
bool IsFileWritable(const ZorbString& nsFileNm);
// Truncates an existing read-write file to nothing.
bool EmptyFile(const ZorbString& nsFileNm);
// Whether an existing read-write file opens for appending.
bool CanAppendFile(const ZorbString& nsFileNm);
// False when the file exists; else whether it can be created (it is deleted again).
bool CanCreateFile(const ZorbString& nsFileNm);

// strftime-style formatting of t as local time in the locale pszLocale: "" is the user's
// default locale, "C" the classic one, otherwise a locale name ("de-DE") or a
// language_country name ("German_Germany.1252"). The process's C locale is not touched.
// Conversions: %a %A %b %B %c %d %H %I %j %m %M %p %S %U %w %W %x %X %y %Y %Z %%, with
// "#" for numbers without leading zeros and the long date in %#x and %#c.
bool FormatTime(time_t t, const char* pszLocale, const char* pszFormat, char* pszTime, size_t cchTime);
bool FormatNow(const char* pszLocale, const char* pszFormat, char* pszTime, size_t cchTime);

// Time texts in the user's default locale; the string is emptied first and assigned only
// when formatting worked.
bool GetNowText(ZorbString& nsText);                   // "%a %b %d %H:%M:%S %Y"
bool GetTimeText(ZorbString& nsText, time_t t);        // "%a %b %d %H:%M:%S %Y"
bool GetTodayText(ZorbString& nsText);                 // "%Y%m%d"
bool GetNowStamp(ZorbString& nsText);                  // "%Y%m%d%H%M%S"
bool GetTimeLocaleText(ZorbString& nsText, time_t t);  // "%x %X"
bool GetNowFileStamp(ZorbString& nsText);              // "%d-%b-%Y_%H-%M-%S"

// Packs nPlanes interleaved planes (sample k of plane p at pSrc[p + k * nPlanes]) of nRows
// rows of nSamples samples each. Codes: 0x01-0x7F n literals; 0x80+n (n 3..127) a run of
// one sample; 0x80 0x01 s a skip of the source position; 0x00 the end of a plane. Before
// each row the source skips nFirstSkip (first row) or nLaterSkip bytes when not 0.
// Returns the packed length, or 0 when the output is too small.
WORD RlePack(const BYTE* pSrc, int nSamples, BYTE* pOut, int cbOut, int nPlanes, int nRows, int nFirstSkip,
             int nLaterSkip);
void StridedCopy(BYTE* pDest, const BYTE* pSrc, int nCount, int nDestStep, int nSrcStep);
