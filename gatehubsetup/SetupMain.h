// The program's start and end: the command line, the single instance, the sheet's message
// loop and the steps after OK.
#pragma once

#include <string>

// True when a token between slashes (or before the first, or after the last) is
// "STARTGATEWAY" without regard to case; the token must match whole.
bool ParseCommandLine(const char* commandLine);
// The window title: "<product> Gateway Configuration Utility".
std::string ConfigSheetTitle();
// 1 after OK, 2 after Cancel, 0 when another instance was found or no sheet could be made.
int RunConfigSheet(const char* commandLine, int showCommand);
