// Texts of the assertion and crash reports that do not depend on the process state.
#pragma once

#include <windows.h>

#include <cstddef>

namespace zorbcrash {

// The library's build version and stamp ("V10.51F4", "14/09/10 17:07:30 V10.51F4").
const char* GetBuildVersion();
const char* GetBuildStamp();

// Box caption: "Assert failed - " or "Unhandled Exception (GPF) - ", then "copied to
// <reportName>", or "NOT copied to disk" when reportName is null.
void MakeReportBoxCaption(bool crash, const char* reportName, char* caption, size_t size);

// Appends "\n\nCall Stack:\n" and the first six lines of the call stack to the box text,
// then "\n...(more)" when the stack has six lines or more. Stays within size.
void AppendBoxCallStack(char* boxText, size_t size, const char* callStack);

// "Exception caught at <address>. Trying minidump.\n" for the faulting context.
void FormatExceptionCaught(const CONTEXT* context, char* line, size_t size);

// Appends as much of text as fits (size counts the terminating NUL).
void AppendText(char* buffer, size_t size, const char* text);

}  // namespace zorbcrash
