// The command-line tokenizer and string lists.
#include "util.h"

#include <string.h>

#include <string>

#include "NyxBase.h"

namespace {

// Walks a private copy of a command line one argument at a time. The constructor makes the copy,
// NextArgument moves m_pos through it, and HasOption calls NextArgument until a letter matches, so
// both consume the same text and cannot go back. FreeStringList stands apart and releases a
// null-terminated array of strings.
bool IsBlank(char c)
{
    // The cast keeps bytes from 0x80 up from counting as blanks. The terminator does count, so
    // loops must test for it first.
    return static_cast<unsigned char>(c) < '!';
}

int AsciiLower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

}  // namespace

CommandLine::CommandLine(const char* pszCommandLine) : m_pszText(nullptr), m_pos(0)
{
    if (!pszCommandLine)
        pszCommandLine = "";
    // "/%-" marks a command line whose percent signs are meant literally.
    if (strstr(pszCommandLine, "/%") && !strstr(pszCommandLine, "/%-"))
        m_pszText = ExpandEnvDup(pszCommandLine);
    else
        m_pszText = StrDupN(pszCommandLine, 0);
}

CommandLine::~CommandLine()
{
    // Whichever function made the copy, it has to be a new[] block.
    delete[] m_pszText;
}

// Returns 0 at the end, -1 for a plain argument, else the option's letter. /f"a b" x gives 'f'
// with "a b", then -1 with "x", then 0.
int CommandLine::NextArgument(char* pszBuf, int cchBuf)
{
    if (pszBuf && cchBuf > 0)
        pszBuf[0] = 0;
    const char* p = m_pszText + m_pos;
    while (*p && IsBlank(*p))
        p++;
    if (!*p) {
        m_pos = p - m_pszText;
        return 0;
    }

    int result = -1;
    // A lone "/" or "-" is a plain argument.
    if ((*p == '/' || *p == '-') && !IsBlank(p[1])) {
        // Unsigned, so a letter of 0xFF cannot be mistaken for -1.
        result = static_cast<unsigned char>(p[1]);
        p += 2;
    }

    const char* pStart = p;
    const char* pEnd;
    const char* pNext;
    if (*p == '"') {
        pStart = p + 1;
        pEnd = strchr(pStart, '"');
        if (!pEnd)
            pEnd = pStart + strlen(pStart);
        // An unclosed quote runs to the end of the text, where there is nothing to step over.
        pNext = *pEnd ? pEnd + 1 : pEnd;
    } else {
        pEnd = p;
        while (*pEnd && !IsBlank(*pEnd))
            pEnd++;
        pNext = pEnd;
    }
    if (pszBuf && cchBuf > 0)
        SafeCopy(std::string(pStart, pEnd).c_str(), pszBuf, cchBuf);
    m_pos = pNext - m_pszText;
    return result;
}

// The search starts at the current position, and arguments passed over are lost to later calls.
bool CommandLine::HasOption(int letter, char* pszBuf, int cchBuf)
{
    int result;
    while ((result = NextArgument(pszBuf, cchBuf)) != 0) {
        if (result > 0 && AsciiLower(result) == AsciiLower(letter))
            return true;
    }
    return false;
}

void FreeStringList(char** ppList)
{
    if (!ppList)
        return;
    for (char** pp = ppList; *pp; pp++)
        delete[] * pp;
    delete[] ppList;
}
