// Double-byte aware string helpers. Texts are bytes in the ANSI code page, which may be a
// double-byte code page: a lead byte and the trail byte after it form one character, and
// a trail byte may have the value of an ASCII character such as a backslash. These helpers
// never take a trail byte for a character of its own.
//
// Lead bytes come from one table per process, built on first use from the code page's
// lead-byte test. With a single-byte code page most helpers hand the work to the run
// time's multibyte routines (_mbschr, _mbsicmp, ...).
#pragma once

#include <stddef.h>
#include <wchar.h>

// The code page whose lead bytes count: CP_ACP (0) unless a test has chosen another one.
// Setting it rebuilds the table and sets the run time's multibyte code page to match, so
// the double-byte paths can be exercised on a system whose ANSI code page is single-byte.
void DbcsSetCodePage(unsigned codePage);
unsigned DbcsGetCodePage();

void DbcsEnsureLeadBytes();
void DbcsInitLeadBytes();
int DbcsLeadByteCount();
bool DbcsIsLeadByte(int b);
// Consecutive lead-flagged bytes immediately before pos, never looking before start. An
// odd count means pos is a trail byte.
int DbcsLeadRunBefore(const char* start, const char* pos);
// Characters in the text: a double-byte character counts once, a lead byte before the
// terminating NUL counts as one.
int DbcsCharCount(const char* text);

char* DbcsStrChr(const char* text, int c);
char* DbcsStrRChr(const char* text, int c);
char* DbcsStrPbrk(const char* text, const char* set);
// First occurrence of sub that begins on a character; text itself for an empty sub.
char* DbcsStrStr(const char* text, const char* sub);
// Whole texts in the code page's multibyte order: a double-byte character compares as
// lead * 256 + trail, above every single byte.
int DbcsStrCmp(const char* a, const char* b);
// The last character: lead byte * 256 + trail byte for a double-byte one; 0 for "".
unsigned DbcsLastChar(const char* text);

int DbcsStrICmp(const char* a, const char* b);
int DbcsStrNICmp(const char* a, const char* b, size_t count);
char* DbcsStrUpr(char* text);
char* DbcsStrLwr(char* text);
// The run time's tokenizer: keeps its position between calls, per thread.
char* DbcsStrTok(char* text, const char* delims);

// Runs of decimal digits compare as numbers (file2 < file10, a7 == a007).
int DbcsNaturalCompare(const char* a, const char* b, bool ignoreCase);
int DbcsNaturalCompareNoCase(const char* a, const char* b);
int DbcsNaturalCompareCase(const char* a, const char* b);

// Substring search ignoring ASCII case.
char* StrIStr(const char* text, const char* sought);
wchar_t* StrIStrW(const wchar_t* text, const wchar_t* sought);
