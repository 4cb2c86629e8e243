// The program's folders and files opened relative to them.
#include "util.h"

#include <shlobj.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ScopedHandle.h"
#include "NyxBase.h"
#include "dbcs.h"
#include "product.h"
#include "util_internal.h"
#include "zorbassert.h"

namespace {

// Set on first use without a lock: two threads that race compute the same text, and the
// loser frees its own copy.
char* volatile g_folders[GP_MAX];

// These retries follow a first attempt, so one pass waits up to 6 * 200 ms = 1.2 s.
// OpenProgramFile makes up to two passes and blocks its thread meanwhile.
const int kOpenRetries = 6;
const DWORD kOpenRetryWaitMs = 200;

void AddTrailingBackslash(std::string& path)
{
    // An empty path stays empty; a backslash alone would name the root of the current drive. The
    // last character is read as a DBCS one, since a trail byte can equal a backslash.
    if (!path.empty() && DbcsLastChar(path.c_str()) != '\\')
        path += '\\';
}

char* NewText(const std::string& text)
{
    // The block comes zero-filled, so the one byte not copied is the terminator.
    char* pszText = NewTextBlock(text.size() + 1);
    memcpy(pszText, text.c_str(), text.size());
    return pszText;
}

bool FindProgramFileFolder(std::string& folder)
{
    char szPath[MAX_PATH];
    DWORD n = GetModuleFileNameA(GetModuleInstance(), szPath, sizeof szPath);
    // A return equal to the buffer size means the path was cut, and a cut path would name a wrong
    // folder.
    if (n == 0 || n >= sizeof szPath)
        return false;
    char* pSlash = DbcsStrRChr(szPath, '\\');
    if (pSlash)
        pSlash[1] = 0;
    folder = szPath;
    return true;
}

// Puts the product's subfolder under a system folder and tries to create it. The result of that
// attempt is ignored: true means the path is known, not that the folder exists.
bool FindDataFolder(int csidl, std::string& folder)
{
    char szPath[MAX_PATH];
    if (SHGetFolderPathA(NULL, csidl | CSIDL_FLAG_CREATE, NULL, SHGFP_TYPE_CURRENT, szPath) != S_OK)
        return false;
    folder = szPath;
    AddTrailingBackslash(folder);
    folder += GetProductString(GetProductId() >= 20 ? PS_OTHER_DATA_FOLDER : PS_DATA_FOLDER);
    CreateDirectoryPath(folder.c_str());
    return true;
}

// A path "1" to "6" names that kind, any other single character the program's folder.
bool FolderKindOfPath(const char* pszPath, int* pnKind)
{
    if (pszPath[0] >= '1' && pszPath[0] <= '6' && pszPath[1] == 0) {
        *pnKind = pszPath[0] - '0';
        return true;
    }
    if (pszPath[0] && pszPath[1] == 0) {
        *pnKind = GP_DEFAULT;
        return true;
    }
    return false;
}

}  // namespace

// Returns text owned by the cache, which callers must not free and which lasts until
// SetProgramFolder replaces that kind. A failure gives null and is not cached, so the next call
// looks again.
const char* GetProgramFolder(int zorbdir)
{
    if (zorbdir == GP_DEFAULT)
        zorbdir = GP_PROGRAM;
    ZORB_ASSERT_TEXT(zorbdir > 0 && zorbdir < GP_MAX, "zorbdir < GP_MAX");
    if (g_folders[zorbdir])
        return g_folders[zorbdir];

    std::string folder;
    bool bFound = false;
    switch (zorbdir) {
    case GP_PROGRAM:
        bFound = FindProgramFileFolder(folder);
        break;
    case GP_USER_DATA:
        bFound = FindDataFolder(CSIDL_APPDATA, folder);
        break;
    case GP_COMMON_DATA:
        bFound = FindDataFolder(CSIDL_COMMON_APPDATA, folder);
        break;
    case GP_LOCAL_DATA:
        bFound = FindDataFolder(CSIDL_LOCAL_APPDATA, folder);
        break;
    default:
        ZORB_ASSERT_TEXT(FALSE, "FALSE || !\"wrong zorbdir\"");
        break;
    }
    if (!bFound)
        return nullptr;
    AddTrailingBackslash(folder);

    char* pszFolder = NewText(folder);
    // The slot is filled only if it is still null. Otherwise the earlier text comes back, and all
    // callers end up with the same pointer.
    void* pPrevious =
        InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&g_folders[zorbdir]), pszFolder, nullptr);
    if (pPrevious) {
        delete[] pszFolder;
        return static_cast<char*>(pPrevious);
    }
    return pszFolder;
}

// Replaces the cached folder of one kind. A null or empty path clears the slot, so the next
// GetProgramFolder works out the default again. Pointers handed out earlier for this kind become
// invalid here.
const char* SetProgramFolder(int zorbdir, const char* pszPath)
{
    ZORB_ASSERT_TEXT(zorbdir >= 0 && zorbdir < GP_MAX, "zorbdir >= 0 && zorbdir < GP_MAX");
    if (zorbdir == GP_DEFAULT)
        zorbdir = GP_PROGRAM;

    // Copied before the old folder goes: the path may name this very kind.
    std::string folder;
    int nKind;
    if (pszPath && FolderKindOfPath(pszPath, &nKind)) {
        const char* pszKindFolder = GetProgramFolder(nKind);
        if (pszKindFolder)
            folder = pszKindFolder;
    } else if (pszPath && *pszPath) {
        char* pszExpanded = ExpandEnvDup(pszPath);
        char szFolder[MAX_PATH];
        // Folders given as text are cut to MAX_PATH - 1 characters after expansion.
        SafeCopy(pszExpanded, szFolder, sizeof szFolder);
        delete[] pszExpanded;
        folder = szFolder;
    }
    AddTrailingBackslash(folder);

    char* pszOld = g_folders[zorbdir];
    g_folders[zorbdir] = folder.empty() ? nullptr : NewText(folder);
    delete[] pszOld;
    return g_folders[zorbdir];
}

// Returns new text that the caller frees with delete[]. With the folder "C:\App\", "data.ini"
// becomes "C:\App\data.ini". If the folder is unknown, the expanded name comes back still
// relative.
char* ResolveProgramPath(const char* pszName, int zorbdir)
{
    char* pszExpanded = ExpandEnvDup(pszName ? pszName : "");
    // A leading backslash or a drive letter marks a path that takes no folder. The first character
    // is tested before the second, so an empty name is not read past its end.
    if (pszExpanded[0] == '\\' || (pszExpanded[0] && pszExpanded[1] == ':'))
        return pszExpanded;
    const char* pszFolder = GetProgramFolder(zorbdir);
    if (!pszFolder)
        return pszExpanded;
    std::string path(pszFolder);
    path += pszExpanded;
    delete[] pszExpanded;
    return NewText(path);
}

// *ppszPath must be null or new[] text on entry, because it is deleted here. It receives the path
// tried even when opening fails, so the caller can report it. The old text is freed only at the
// end, so pszName may point to it.
FILE* OpenProgramFile(char** ppszPath, const char* pszName, const char* pszMode, int zorbdir)
{
    FILE* pFile = nullptr;
    char* pszPath = nullptr;
    for (int nPass = 0; nPass < 2 && !pFile; nPass++) {
        delete[] pszPath;
        pszPath = ResolveProgramPath(pszName, zorbdir);
        // Cleared so that the code tested in the loop comes from this fopen and not from an
        // earlier call.
        SetLastError(0);
        pFile = fopen(pszPath, pszMode);
        // Another program may hold the file for a moment (a copy, a virus scanner).
        for (int i = 0; !pFile && i < kOpenRetries && GetLastError() == ERROR_SHARING_VIOLATION; i++) {
            Sleep(kOpenRetryWaitMs);
            SetLastError(0);
            pFile = fopen(pszPath, pszMode);
        }
    }
    if (ppszPath) {
        delete[] * ppszPath;
        *ppszPath = pszPath;
    } else {
        delete[] pszPath;
    }
    return pFile;
}

bool CreateDirectoryPath(const char* pszPath)
{
    if (!pszPath || !*pszPath)
        return false;
    std::string path(pszPath);
    while (!path.empty() && DbcsLastChar(path.c_str()) == '\\')
        path.erase(path.size() - 1);
    if (path.empty())
        return true;  // the root of the current drive

    DWORD dwAttributes = GetFileAttributesA(path.c_str());
    // Something already there settles the answer: a folder is a success, a file of that name a
    // failure. This also ends the recursion at the first existing parent.
    if (dwAttributes != INVALID_FILE_ATTRIBUTES)
        return (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const char* pSlash = DbcsStrRChr(path.c_str(), '\\');
    if (!pSlash)
        return true;

    // A parent we cannot see (a share's root) may still hold the folder: try regardless.
    CreateDirectoryPath(path.substr(0, pSlash - path.c_str()).c_str());
    // The result is not looked at; the attributes read afterwards decide. A folder that another
    // program created in the meantime therefore counts as success.
    CreateDirectoryA(path.c_str(), NULL);
    dwAttributes = GetFileAttributesA(path.c_str());
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The file is opened and closed again at once, so the answer holds only for that moment. Exclusive
// access shares nothing and fails while anyone else has the file open; plain access fails while
// someone has it open for writing. A missing file is not created.
bool CanOpenFile(const char* pszPath, bool bExclusive)
{
    if (!pszPath)
        return false;
    std::string path(pszPath);
    // For a quoted path only the part between the quotes counts, so arguments after it are
    // dropped: "C:\a b.exe" /x is tried as C:\a b.exe.
    if (!path.empty() && path[0] == '"') {
        path.erase(0, 1);
        size_t quote = path.find('"');
        if (quote != std::string::npos)
            path.erase(quote);
    }
    KernelHandle file(CreateFileA(path.c_str(), bExclusive ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                  bExclusive ? 0 : FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL));
    return file.IsValid();
}
