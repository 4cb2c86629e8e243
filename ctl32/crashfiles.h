// Names and places of the support files: assertion and crash reports (".err") and
// minidumps (".dmp"). They go to the Support\ folder beside the program, else to the
// program's folder, else to the temporary folder. Support\ and the files made here admit
// only System and Administrators: dumps hold process memory.
#pragma once

#include <windows.h>

#include <cstddef>

namespace zorbcrash {

// The part of a path after its last backslash (the whole path when it has none).
const char* PathFileName(const char* path);
// The full file name of the program (the process's main module).
void GetProgramFileName(char* path, size_t size);

// "gatehub.err", or "gatehub.2.err" in session 2: the extension, from the last ".", is
// replaced. The program file is given with or without its folder.
void MakeReportFileName(const char* programFile, DWORD sessionId, char* name, size_t size);
// "gatehub_2010_09_14_170730.dmp", or "gatehub.2_2010_09_14_170730.dmp" in session 2.
void MakeMiniDumpFileName(const char* programFile, DWORD sessionId, const SYSTEMTIME& time, char* name, size_t size);

// Creates (or, with OPEN_ALWAYS, opens) the named file with the given access, trying the
// three folders in turn. fullPath receives the path of the file made. INVALID_HANDLE_VALUE
// when no folder takes it.
HANDLE CreateSupportFile(const char* name, DWORD access, DWORD share, DWORD disposition, char* fullPath, size_t size);
// Opens the named report for appending in one of the three folders; fullPath receives its
// path. INVALID_HANDLE_VALUE when no folder takes it.
HANDLE OpenSupportReport(const char* name, char* fullPath, size_t size);
// Opens a report for appending at the given path, made with the support access list.
HANDLE OpenReportForAppend(const char* path);
// Appends a whole report entry as text (LF written as CR LF) in one write, so entries of
// processes that report at the same time do not mix.
bool AppendReportEntry(HANDLE report, const char* entry);

// "2010-09-14 17:07:30.123, WinNT 6.1\n": the first line of a report (milliseconds optional).
void FormatReportDateLine(char* line, size_t size, bool milliseconds);

}  // namespace zorbcrash
