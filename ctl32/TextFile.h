// A text file read by lines and tokens and written in pieces, over a buffered C stream.
#pragma once

#include <stdio.h>

class TextFile {
public:
    TextFile() : m_fp(nullptr) {}
    // Opens at once; IsOpen tells whether that worked. Modes as for fopen ("rt", "wt").
    TextFile(const char* pszPath, const char* pszMode);
    ~TextFile();

    bool Open(const char* pszPath, const char* pszMode);
    void Close();
    bool IsOpen() const { return m_fp != nullptr; }

    // A new zero-filled 2048-byte block (release with delete[]) holding the next line, at
    // most 2047 characters, without its trailing CR and LF; null when the stream is closed,
    // at its end or in error. After a last line that ends with a line end, one empty line
    // comes before the null.
    char* ReadLineAlloc();
    // The next line, at most cch - 1 characters, without its trailing CR and LF; false
    // when the stream is closed, at its end, or nothing was read.
    bool ReadLine(char* pszBuffer, int cch);
    // Zeroes the buffer, then reads up to the end of the stream, a delimiter (not stored)
    // or a NUL (stored); at most cch - 1 characters, so the token always ends with a NUL.
    // A 0xFF byte counts as the end of the stream. Returns the number of bytes stored.
    int ReadToken(char* pszBuffer, int cch, const char* pszDelims);
    // A token of at most 39 characters and its decimal value; returns the token's length.
    int ReadInt(int* pnValue, const char* pszDelims);
    // Drops characters up to and including the first delimiter; returns how many came
    // before it.
    int SkipTo(const char* pszDelims);

    bool WriteText(const char* pszText);
    // A null text or a 0 character is left out.
    bool WriteTextThenChar(const char* pszText, char ch);
    bool WriteCharThenText(const char* pszText, char ch);
    // printf-style, then chEnd unless it is 0; returns the characters written, or -1.
    int WriteFormat(const char* pszFormat, char chEnd, ...) __attribute__((format(printf, 2, 4)));
    // "%d", then chEnd unless it is 0; returns the characters written, or -1.
    int WriteInt(int nValue, char chEnd);
    bool Seek(long lOffset, int nOrigin);

private:
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // The next byte, or EOF; 0xFF reads as EOF.
    int GetChar();

    FILE* m_fp;
};
