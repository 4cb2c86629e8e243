// The dialogs' texts from the program's string table (dialogs.rc).
#pragma once

#include <windows.h>

#include <string>

// String id of the program's own resources; empty when it does not exist.
std::string DeskString(UINT id);
std::wstring DeskStringW(UINT id);

// The string base + index when index lies in 1..count, else the empty text.
std::string DeskStringInRange(UINT base, int index, int count);

// printf-style formatting into a std::string.
std::string Format(const char* format, ...);
std::wstring FormatW(const wchar_t* format, ...);
