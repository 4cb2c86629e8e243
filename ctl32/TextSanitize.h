// Making peer-supplied text safe for one-line records: trace lines, CSV fields, reports.
#pragma once

#include <string>

// A copy of the text with every character below 0x20 (CR, LF, TAB among them) and DEL
// replaced by '.'; null gives an empty text.
std::string ReplaceControlCharacters(const char* text);
inline std::string ReplaceControlCharacters(const std::string& text)
{
    return ReplaceControlCharacters(text.c_str());
}
