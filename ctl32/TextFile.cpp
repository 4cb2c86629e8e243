/*
 * Reads and writes a text file through one C stream that the object owns from Open to Close. Line
 * readers use fgets and token readers take single bytes through GetChar; both move the same file
 * position, so a line read after a token starts where the token stopped. Calls on a closed file
 * fail or return 0 instead of touching the stream.
 */
#include "TextFile.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

namespace {

const int kLineBlock = 2048;

void StripLineEnd(char* psz)
{
    size_t n = strlen(psz);
    while (n > 0 && (psz[n - 1] == '\r' || psz[n - 1] == '\n'))
        psz[--n] = '\0';
}

bool IsDelimiter(int c, const char* pszDelims)
{
    // strchr also matches the terminating NUL of the list, so 0 is ruled out first; ReadToken
    // relies on this to store a NUL byte.
    return pszDelims && c != 0 && strchr(pszDelims, c) != nullptr;
}

}  // namespace

TextFile::TextFile(const char* pszPath, const char* pszMode) : m_fp(nullptr)
{
    Open(pszPath, pszMode);
}

TextFile::~TextFile()
{
    Close();
}

bool TextFile::Open(const char* pszPath, const char* pszMode)
{
    // The old stream goes first, so after a failed open the object is closed and not still on the
    // earlier file.
    Close();
    if (pszPath && pszMode)
        m_fp = fopen(pszPath, pszMode);
    return m_fp != nullptr;
}

void TextFile::Close()
{
    if (m_fp)
        fclose(m_fp);
    m_fp = nullptr;
}

char* TextFile::ReadLineAlloc()
{
    if (!m_fp || feof(m_fp) || ferror(m_fp))
        return nullptr;
    char* pszLine = new char[kLineBlock];  // the library's new zero-fills
    // A line longer than the block is not lost: the rest comes back as the next line.
    if (!fgets(pszLine, kLineBlock, m_fp))
        pszLine[0] = '\0';
    StripLineEnd(pszLine);
    return pszLine;
}

bool TextFile::ReadLine(char* pszBuffer, int cch)
{
    if (!m_fp || !pszBuffer || cch <= 0 || feof(m_fp))
        return false;
    if (!fgets(pszBuffer, cch, m_fp))
        return false;
    StripLineEnd(pszBuffer);
    return true;
}

int TextFile::GetChar()
{
    // Callers check m_fp first. getc returns bytes as 0 to 255, so a 0xFF byte differs from EOF
    // until it is mapped here.
    int c = getc(m_fp);
    return c == 0xFF ? EOF : c;
}

int TextFile::ReadToken(char* pszBuffer, int cch, const char* pszDelims)
{
    if (!pszBuffer || cch <= 0)
        return 0;
    memset(pszBuffer, 0, cch);
    if (!m_fp)
        return 0;
    int n = 0;
    // With cch 4 and the input "abcde,", this stores "abc" and leaves "d" as the next byte to
    // read.
    while (n < cch - 1) {
        int c = GetChar();
        if (c == EOF || IsDelimiter(c, pszDelims))
            break;
        pszBuffer[n++] = static_cast<char>(c);
        if (c == 0)
            break;
    }
    return n;
}

int TextFile::ReadInt(int* pnValue, const char* pszDelims)
{
    char token[40];
    int n = ReadToken(token, sizeof(token), pszDelims);
    // An empty token gives 0; the returned length tells it from a "0" in the file.
    if (pnValue)
        *pnValue = atoi(token);
    return n;
}

int TextFile::SkipTo(const char* pszDelims)
{
    if (!m_fp)
        return 0;
    int n = 0;
    for (;;) {
        int c = GetChar();
        if (c == EOF || IsDelimiter(c, pszDelims))
            break;
        ++n;
    }
    return n;
}

bool TextFile::WriteText(const char* pszText)
{
    if (!m_fp)
        return false;
    if (pszText)
        fputs(pszText, m_fp);
    // The error flag stays set, so an earlier failure on the stream also gives false here.
    return !ferror(m_fp);
}

bool TextFile::WriteTextThenChar(const char* pszText, char ch)
{
    if (!m_fp)
        return false;
    if (pszText)
        fputs(pszText, m_fp);
    if (ch)
        fputc(ch, m_fp);
    return !ferror(m_fp);
}

bool TextFile::WriteCharThenText(const char* pszText, char ch)
{
    if (!m_fp)
        return false;
    if (ch)
        fputc(ch, m_fp);
    if (pszText)
        fputs(pszText, m_fp);
    return !ferror(m_fp);
}

int TextFile::WriteFormat(const char* pszFormat, char chEnd, ...)
{
    if (!m_fp || !pszFormat)
        return -1;
    va_list args;
    va_start(args, chEnd);
    int n = vfprintf(m_fp, pszFormat, args);
    va_end(args);
    if (n < 0)
        return -1;
    if (chEnd) {
        if (fputc(chEnd, m_fp) == EOF)
            return -1;
        // The end character counts too: WriteInt(42, ';') returns 3.
        ++n;
    }
    return n;
}

int TextFile::WriteInt(int nValue, char chEnd)
{
    return WriteFormat("%d", chEnd, nValue);
}

bool TextFile::Seek(long lOffset, int nOrigin)
{
    return m_fp && fseek(m_fp, lOffset, nOrigin) == 0;
}
