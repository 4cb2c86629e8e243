// Product strings and the product.dat loader.
#include "product.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "NyxBase.h"
#include "dbcs.h"

namespace {

const char kBadIndex[] = "??I";
const char kBadFile[] = "??F";
const char kFileName[] = "product.dat";
const int kMaxOtherProduct = 31;

// Position i holds entry i + 1, so the order must follow the PS_ constants.
const char* const kBuiltIn[PRODUCT_STRING_COUNT] = {
    "Corvane",
    "Zorbix",
    "ZORB",
    "ZORB",
    "ZORB",
    "Corvane Relay",
    "CRLY",
    "Corvane Support|http://www.corvane.example/support",
    "support@corvane.example|mailto:support@corvane.example",
    "Corvane\\Zorbix",
    "Corvane\\Relay",
};

// Reads one line without its line end. A line longer than an entry is cut to fit and
// the rest of it dropped, so it cannot spill into the next entry. False at the end.
bool ReadLine(FILE* pFile, char* pszLine)
{
    // Room for 126 characters, CR, LF and the NUL.
    char buf[PRODUCT_STRING_SIZE + 2];
    if (!fgets(buf, sizeof buf, pFile))
        return false;
    size_t n = strlen(buf);
    // Without a LF the line was too long or is the last one; the rest is read off up to the next
    // LF. c is an int so that EOF differs from a byte of 0xFF.
    if (n == 0 || buf[n - 1] != '\n') {
        int c;
        while ((c = fgetc(pFile)) != EOF && c != '\n') {
        }
    }
    while (n && (buf[n - 1] == '\n' || buf[n - 1] == '\r'))
        buf[--n] = 0;
    SafeCopy(buf, pszLine, PRODUCT_STRING_SIZE);
    return true;
}

// The line with its NUL and a padding NUL, as (length + 1) / 2 words.
DWORD AddToChecksum(const char* pszLine, DWORD dwRunning)
{
    // The zeroed array supplies the padding: "abc" counts as 2 words, the last byte zero, and "ab"
    // as 1.
    WORD words[PRODUCT_STRING_SIZE / 2 + 2] = {};
    size_t n = strlen(pszLine);
    memcpy(words, pszLine, n);
    return TextChecksum(words, static_cast<unsigned>((n + 1) / 2), dwRunning);
}

// Decides about the checksum alone; LoadFile still stores such a line as an entry.
bool IsChecksummed(const char* pszLine)
{
    return pszLine[0] != 0 && pszLine[0] != ';';
}

}  // namespace

DWORD ParseHexChecksum(const char* pszText)
{
    DWORD value = 0;
    if (!pszText)
        return 0;
    for (const char* p = pszText; *p; p++) {
        // For "0x1F" the "0" is skipped here and the "x" matches no digit range, leaving 1 * 16 +
        // 15 = 31. Beyond eight digits the value wraps and the last eight count.
        if (p[1] == 'x' || p[1] == 'X')
            continue;
        char c = *p;
        if (c >= '0' && c <= '9')
            value = value * 16 + (c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + (c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value = value * 16 + (c - 'A' + 10);
    }
    return value;
}

ProductStrings::ProductStrings()
{
    for (int i = 0; i < PRODUCT_STRING_COUNT; i++)
        SafeCopy(kBuiltIn[i], m_szEntries[i], PRODUCT_STRING_SIZE);
}

// firstIndex counts from 1, and the entries from there to the end are overwritten.
void ProductStrings::Fill(const char* pszText, int firstIndex)
{
    for (int i = firstIndex; i <= PRODUCT_STRING_COUNT; i++)
        strcpy(m_szEntries[i - 1], pszText);
}

// Entries are stored while the checksum is still being summed, so the table holds unconfirmed text
// until the end; a rejection then overwrites all of it. Nothing may read the table during a load.
ProductStrings::LoadResult ProductStrings::LoadFile(const char* pszPath)
{
    FILE* pFile = fopen(pszPath, "r");
    if (!pFile) {
        if (GetFileAttributesA(pszPath) == INVALID_FILE_ATTRIBUTES)
            return FILE_ABSENT;
        Fill(kBadFile, 1);  // there, but unreadable: as bad as a damaged one
        return FILE_REJECTED;
    }

    char line[PRODUCT_STRING_SIZE];
    bool bAccepted = false;
    // atoi ignores text after the number, but the checksum covers the whole line.
    if (ReadLine(pFile, line) && atoi(line) == PRODUCT_FILE_FORMAT) {
        DWORD dwRunning = AddToChecksum(line, 0);
        if (ReadLine(pFile, line)) {
            DWORD dwStored = ParseHexChecksum(line);
            int nRead = 0;
            while (ReadLine(pFile, line)) {
                if (IsChecksummed(line))
                    dwRunning = AddToChecksum(line, dwRunning);
                if (nRead < PRODUCT_STRING_COUNT)
                    strcpy(m_szEntries[nRead], line);
                nRead++;
            }
            if (nRead < PRODUCT_STRING_COUNT)
                Fill(kBadIndex, nRead + 1);
            bAccepted = dwStored == dwRunning;
        }
    }
    fclose(pFile);

    if (bAccepted)
        return FILE_ACCEPTED;
    Fill(kBadFile, 1);
    return FILE_REJECTED;
}

const char* ProductStrings::Get(int index) const
{
    if (index < 1 || index > PRODUCT_STRING_COUNT)
        return kBadIndex;
    return m_szEntries[index - 1];
}

bool ProductStrings::SetOtherProduct(const char* pszText)
{
    // A refused text leaves the entry as it was.
    if (!pszText || strlen(pszText) > static_cast<size_t>(kMaxOtherProduct))
        return false;
    strcpy(m_szEntries[PS_OTHER_PRODUCT - 1], pszText);
    return true;
}

namespace {

ProductStrings g_productStrings;
INIT_ONCE g_productLoad = INIT_ONCE_STATIC_INIT;

// Returns TRUE whatever LoadFile reports, which marks the load as done; FALSE would make the next
// call try again.
BOOL CALLBACK LoadProductFile(PINIT_ONCE, PVOID pvFolder, PVOID*)
{
    std::string path;
    const char* pszFolder = static_cast<const char*>(pvFolder);
    if (pszFolder && *pszFolder) {
        path = pszFolder;
        // Asks for the last character, not the last byte, since the second byte of a double-byte
        // character can equal a backslash.
        if (DbcsLastChar(pszFolder) != '\\')
            path += '\\';
    } else {
        char szModule[MAX_PATH];
        DWORD n = GetModuleFileNameA(NULL, szModule, sizeof szModule);
        // A result that fills the buffer means the path was cut off.
        if (n == 0 || n >= sizeof szModule)
            return TRUE;  // the built-in table stays
        char* pSlash = DbcsStrRChr(szModule, '\\');
        // Keeps the backslash: "C:\App\zorb.exe" becomes "C:\App\", ready for the file name.
        if (pSlash)
            pSlash[1] = 0;
        path = szModule;
    }
    path += kFileName;
    g_productStrings.LoadFile(path.c_str());
    return TRUE;
}

// Threads that arrive during the first load wait for it to finish, so none sees a half-filled
// table. The folder of the call that runs the load is the one that counts.
void EnsureLoaded(const char* pszFolder)
{
    InitOnceExecuteOnce(&g_productLoad, LoadProductFile, const_cast<char*>(pszFolder), NULL);
}

}  // namespace

const char* GetProductString(int index)
{
    return GetProductStringFrom(index, NULL);
}

const char* GetProductStringFrom(int index, const char* pszFolder)
{
    EnsureLoaded(pszFolder);
    return g_productStrings.Get(index);
}

int SetProductString(int index, const char* pszText)
{
    if (index != PS_OTHER_PRODUCT)
        return 0;
    // Load first, so that a later first load cannot overwrite the text.
    EnsureLoaded(NULL);
    // The entry is overwritten in place, so pointers fetched earlier for entry 6 show the new
    // text.
    return g_productStrings.SetOtherProduct(pszText) ? 1 : 0;
}
