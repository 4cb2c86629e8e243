/*
 * Converts texts between BSTRs and the ANSI code page, and packs the items of a record into one
 * line and back. JoinListItems and SplitListLine are a pair: the escapes that one writes are the
 * ones the other undoes, so a new escape has to be added to both. ItemNumber then reads a numeric
 * item taken from such a line. The functions share no state.
 */
#include "AgentText.h"

#include <stdlib.h>

std::string AnsiText(BSTR text)
{
    int length = text ? (int)SysStringLen(text) : 0;
    if (length == 0)
        return std::string();
    // The first call only measures, since a character can take more than one byte in the ANSI code
    // page. With an explicit length no terminator is counted.
    int count = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string ansi(count > 0 ? count : 0, '\0');
    if (count > 0)
        WideCharToMultiByte(CP_ACP, 0, text, length, &ansi[0], count, nullptr, nullptr);
    return ansi;
}

HRESULT ReturnText(const std::string& text, BSTR* out)
{
    if (!out)
        return E_POINTER;
    // MultiByteToWideChar fails for a length of zero, so empty text skips it; SysAllocStringLen
    // with 0 still gives a real, empty BSTR.
    int count = text.empty() ? 0 : MultiByteToWideChar(CP_ACP, 0, text.data(), (int)text.size(), nullptr, 0);
    *out = SysAllocStringLen(nullptr, count);
    if (!*out)
        return E_OUTOFMEMORY;
    if (count > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), (int)text.size(), *out, count);
    return S_OK;
}

std::string JoinListItems(const std::vector<std::string>& items)
{
    std::string line;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            line += '\t';
        for (char c : items[i]) {
            switch (c) {
            case '\\':
                line += "\\\\";
                break;
            case '\t':
                line += "\\t";
                break;
            case '\r':
                line += "\\r";
                break;
            case '\n':
                line += "\\n";
                break;
            default:
                line += c;
                break;
            }
        }
    }
    return line;
}

std::vector<std::string> SplitListLine(const std::string& line)
{
    size_t end = line.size();
    // JoinListItems writes a CR inside an item as an escape, so a raw CR here belongs to the
    // line's ending.
    if (end > 0 && line[end - 1] == '\r')
        --end;
    // Starting with one item makes the count one more than the number of TABs: an empty line gives
    // one empty item.
    std::vector<std::string> items(1);
    for (size_t i = 0; i < end; ++i) {
        char c = line[i];
        if (c == '\t') {
            items.push_back(std::string());
        } else if (c == '\\' && i + 1 < end) {
            // The pair is consumed together, so an escaped backslash followed by t gives a
            // backslash and a t, not a TAB. A lone backslash at the end of the line is kept as it
            // is.
            char escaped = line[++i];
            items.back() += escaped == 't' ? '\t' : escaped == 'r' ? '\r' : escaped == 'n' ? '\n' : escaped;
        } else {
            items.back() += c;
        }
    }
    return items;
}

long ItemNumber(const std::string& item)
{
    // 4294967295 becomes -1 here, where strtol would clamp it to 2147483647.
    return (long)strtoul(item.c_str(), nullptr, 10);
}
