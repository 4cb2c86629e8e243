// Settings files: [section] lines, key=value lines, ";" comments.
#include "util.h"

#include <stdio.h>
#include <string.h>

#include "dbcs.h"

namespace {

// One line of at most cchBuf - 1 characters without its line end; the rest of a longer
// line is dropped, so that its tail never reads as a line of its own. False at the end.
bool ReadLineCut(FILE* pFile, char* pszBuf, int cchBuf)
{
    if (!fgets(pszBuf, cchBuf, pFile))
        return false;
    size_t n = strlen(pszBuf);
    if (n == 0 || pszBuf[n - 1] != '\n') {
        int c;
        while ((c = fgetc(pFile)) != EOF && c != '\n') {
        }
    }
    while (n && (pszBuf[n - 1] == '\n' || pszBuf[n - 1] == '\r'))
        pszBuf[--n] = 0;
    return true;
}

}  // namespace

int ReadIniValue(const char* pszFile, const char* pszSection, const char* pszKey, char* pszBuf, int cchBuf)
{
    if (!pszBuf || cchBuf <= 0)
        return -1;
    pszBuf[0] = 0;
    if (cchBuf < 3 || !pszFile || !pszSection || !pszKey)
        return -1;
    FILE* pFile = fopen(pszFile, "rt");
    if (!pFile)
        return -1;

    if (*pszKey == '*')
        pszKey++;
    bool bInSection = false;
    // Lines of at most cchBuf - 2 characters.
    while (ReadLineCut(pFile, pszBuf, cchBuf - 1)) {
        char* p = pszBuf;
        while (*p && static_cast<unsigned char>(*p) < '!')
            p++;
        if (!*p || *p == ';')
            continue;
        if (*p == '[') {
            char* pClose = DbcsStrChr(p + 1, ']');
            if (pClose) {
                *pClose = 0;
                bInSection = DbcsStrICmp(p + 1, pszSection) == 0;
                continue;
            }
        }
        if (!bInSection)
            continue;
        char* pEquals = DbcsStrChr(p, '=');
        if (!pEquals)
            continue;
        *pEquals = 0;
        if (DbcsStrICmp(p, pszKey) != 0)
            continue;
        size_t cchValue = strlen(pEquals + 1);
        memmove(pszBuf, pEquals + 1, cchValue + 1);
        fclose(pFile);
        return static_cast<int>(cchValue);
    }
    fclose(pFile);
    pszBuf[0] = 0;
    return -1;
}
