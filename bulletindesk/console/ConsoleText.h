// The console's texts: its string table, message formats ("%1!s!") filled through
// FormatMessage, and message boxes titled with the product name.
#pragma once

#include <windows.h>

#include <string>

#include "ConsoleProductName.h"

std::string ResText(UINT id);
// String id as a FormatMessage format ("%1!s!", "%1!d!"), with the arguments.
std::string FormatResMessage(UINT id, ...);
// A message box over the owner, titled with the product name.
int ConsoleMessageBox(HWND owner, const std::string& text, UINT type);
