// Product strings: the company, product and folder names the library shows and uses in
// paths, fetched by index. The table is built in; a text file "product.dat" beside the
// program may replace it once per process. The file carries a checksum so that a damaged
// or hand-edited file cannot take effect: its strings then all read "??F".
//
// product.dat (text, lines of at most 126 characters):
//   line 1  the format number, 4
//   line 2  the checksum in hexadecimal
//   line 3  entry 1, line 4 entry 2, ... (lines past entry 11 are checksummed, not kept)
// The checksum chains TextChecksum from 0 over line 1 and every string line that is not
// empty and does not begin with ";"; each line counts with its NUL, as (length + 1) / 2
// 16-bit words.
#pragma once

#include <windows.h>

enum {
    PRODUCT_STRING_COUNT = 11,  // entries 1 to 11
    PRODUCT_STRING_SIZE = 127,  // each entry holds up to 126 characters
    PRODUCT_FILE_FORMAT = 4,
};

// Entries of the table.
enum {
    PS_COMPANY = 1,
    PS_PRODUCT = 2,
    PS_ABBREV = 3,         // 3, 4 and 5 are all the product abbreviation
    PS_FILE_ABBREV = 5,    // the abbreviation used in file names
    PS_OTHER_PRODUCT = 6,  // the maker's second product line
    PS_OTHER_ABBREV = 7,
    PS_SUPPORT_WEB = 8,   // display text, "|", link
    PS_SUPPORT_MAIL = 9,  // display text, "|", mailto link
    PS_DATA_FOLDER = 10,  // below the common application-data folders
    PS_OTHER_DATA_FOLDER = 11,
};

// Entry index (1 to 11), else "??I". The first call of the process loads product.dat
// from the program's folder. The text stays valid for the life of the process.
const char* GetProductString(int index);
// As GetProductString, but a first load reads product.dat from pszFolder; an empty or
// null folder means the program's folder. Once loaded, the folder makes no difference.
const char* GetProductStringFrom(int index, const char* pszFolder);
// Replaces entry 6 with a text of at most 31 characters: 1, or 0 for any other index,
// a null or a longer text.
int SetProductString(int index, const char* pszText);
// Hexadecimal digits read left to right; a character just before "x" or "X" is skipped
// (a "0x" prefix), as is anything else that is not a digit.
DWORD ParseHexChecksum(const char* pszText);

// One table of product strings; the functions above use the process's own. Tests load
// files into tables of their own.
class ProductStrings {
public:
    enum LoadResult {
        FILE_ABSENT,    // no file: the table keeps what it had
        FILE_ACCEPTED,  // the file's strings are the table (missing ones "??I")
        FILE_REJECTED,  // unreadable, wrong format or checksum: every entry "??F"
    };

    // The built-in strings.
    ProductStrings();

    LoadResult LoadFile(const char* pszPath);
    // Entry index, else "??I".
    const char* Get(int index) const;
    bool SetOtherProduct(const char* pszText);

private:
    void Fill(const char* pszText, int firstIndex);

    char m_szEntries[PRODUCT_STRING_COUNT][PRODUCT_STRING_SIZE];
};
