/*
 * Loads texts from the running program's string table and builds formatted strings sized to their
 * content.
 */
#include "DeskStrings.h"

#include <stdarg.h>
#include <stdio.h>

#include <vector>

std::string DeskString(UINT id)
{
    char buffer[1024];
    // A missing id returns 0, so the unfilled buffer is not read. Texts beyond 1023 characters are
    // cut.
    int length = LoadStringA(GetModuleHandleA(nullptr), id, buffer, sizeof buffer);
    return std::string(buffer, length > 0 ? (size_t)length : 0);
}

std::wstring DeskStringW(UINT id)
{
    wchar_t buffer[1024];
    // The size here is in characters, not bytes.
    int length = LoadStringW(GetModuleHandleW(nullptr), id, buffer, sizeof buffer / sizeof buffer[0]);
    return std::wstring(buffer, length > 0 ? (size_t)length : 0);
}

std::string DeskStringInRange(UINT base, int index, int count)
{
    // Indexes count from 1, so the base id itself is not loaded.
    return index >= 1 && index <= count ? DeskString(base + index) : std::string();
}

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The first pass only measures; an error or an empty result ends here.
    int length = _vscprintf(format, args);
    va_end(args);
    if (length <= 0)
        return std::string();
    std::vector<char> buffer((size_t)length + 1);
    // Measuring used up the argument list, so it is started afresh for the writing pass.
    va_start(args, format);
    vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    return std::string(buffer.data(), (size_t)length);
}

std::wstring FormatW(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    int length = _vscwprintf(format, args);
    va_end(args);
    if (length <= 0)
        return std::wstring();
    std::vector<wchar_t> buffer((size_t)length + 1);
    va_start(args, format);
    _vsnwprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    return std::wstring(buffer.data(), (size_t)length);
}
