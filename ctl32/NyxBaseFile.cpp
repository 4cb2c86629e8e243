// File-access tests.
#include <io.h>
#include <stdio.h>

#include "NyxBase.h"
#include "ZorbString.h"
#include "zorbassert.h"

bool FileAccess(const char* pszPath, int nMode)
{
    // A null path gives false here, so callers can pass their text on untested.
    return pszPath && _access(pszPath, nMode) == 0;
}

bool FileExists(const char* pszPath)
{
    return FileAccess(pszPath, 0);
}

bool IsFileReadable(const ZorbString& nsFileNm)
{
    ZORB_ASSERT(nsFileNm.IsA());
    return FileAccess(nsFileNm.GetText(), 4);
}

bool IsFileWritable(const ZorbString& nsFileNm)
{
    ZORB_ASSERT(nsFileNm.IsA());
    return FileAccess(nsFileNm.GetText(), 2);
}

bool EmptyFile(const ZorbString& nsFileNm)
{
    // For a file, _access looks at the read-only attribute and not at permissions, so the fopen
    // below has the last word.
    if (!FileAccess(nsFileNm.GetText(), 6))
        return false;
    FILE* fp = fopen(nsFileNm.GetText(), "w+");
    if (!fp)
        return false;
    fclose(fp);
    return true;
}

bool CanAppendFile(const ZorbString& nsFileNm)
{
    // Mode "a" would create a missing file, so this test comes first. An existing file keeps its
    // content.
    if (!FileAccess(nsFileNm.GetText(), 6))
        return false;
    FILE* fp = fopen(nsFileNm.GetText(), "a");
    if (!fp)
        return false;
    fclose(fp);
    return true;
}

bool CanCreateFile(const ZorbString& nsFileNm)
{
    // Must come first: mode "w" would truncate an existing file. The probe's own file is removed
    // again.
    if (FileExists(nsFileNm.GetText()))
        return false;
    FILE* fp = fopen(nsFileNm.GetText(), "w");
    if (!fp)
        return false;
    fclose(fp);
    remove(nsFileNm.GetText());
    return true;
}
