/*
 * Loads string-table texts, fills their inserts and shows them under the product name.
 */
#include "ConsoleText.h"

#include <stdarg.h>

#include "Resources.h"

std::string ResText(UINT id)
{
    return ui::LoadResString(id);
}

// An insert such as "%1!s!" takes a char pointer as its argument, not a std::string.
std::string FormatResMessage(UINT id, ...)
{
    std::string format = ResText(id);
    va_list args;
    va_start(args, id);
    char* text = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, format.c_str(), 0, 0,
                                  reinterpret_cast<char*>(&text), 0, &args);
    va_end(args);
    // When FormatMessage fails, text stays null and the unfilled format is returned.
    std::string result = text ? std::string(text, length) : format;
    if (text)
        LocalFree(text);
    return result;
}

int ConsoleMessageBox(HWND owner, const std::string& text, UINT type)
{
    return MessageBoxA(owner, text.c_str(), ConsoleProductName().c_str(), type);
}
