// The common file dialogs and the default printer's description.
#include "util.h"

#include <string.h>

#include <string>

#include "NyxBase.h"
#include "dbcs.h"

namespace {

// Builds an OPENFILENAMEA from a request's resource ids, folder and file buffer, runs the open or
// save dialog, and writes the chosen filter back into the request. The dialog function is looked
// up at run time, so a failed lookup and a cancelled dialog both reach the caller as false. The
// chosen path lands directly in the request's own buffer, which may also have supplied the
// starting folder beforehand. Separately, a "name,driver,port" device string is turned into "name
// (port)" in memory the caller frees with delete[].
typedef BOOL(WINAPI* FileNameProc)(LPOPENFILENAMEA);

// comdlg32 is not linked by every program of the library.
FileNameProc FileDialogProc(bool bSave)
{
    // A copy that is already loaded is reused. One loaded here is not released, so the returned
    // function pointer stays valid and later calls find the module at once.
    HMODULE hModule = GetModuleHandleA("comdlg32.dll");
    if (!hModule)
        hModule = LoadLibraryA("comdlg32.dll");
    if (!hModule)
        return nullptr;
    return reinterpret_cast<FileNameProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(hModule, bSave ? "GetSaveFileNameA" : "GetOpenFileNameA")));
}

// The filter string's "|" separators become NULs; the buffer ends with two NULs.
void LoadFilter(UINT idFilter, char* pszFilter, int cchFilter)
{
    // Zeroing everything and loading one character less keeps a second NUL behind the longest
    // text. "Text|*.txt|" becomes "Text", NUL, "*.txt", NUL, NUL.
    memset(pszFilter, 0, cchFilter);
    LoadStringBuf(idFilter, pszFilter, cchFilter - 1);
    for (char* p = pszFilter; *p; p++) {
        // A trail byte can have the value of '|', so a two-byte character is stepped over whole.
        // Testing p[1] stops a lone lead byte from carrying the loop past the terminator.
        if (DbcsIsLeadByte(*p) && p[1])
            p++;
        else if (*p == '|')
            *p = 0;
    }
}

// The folder part of the text in the file buffer, without a leading quote.
void FolderOfFile(const char* pszFile, char* pszFolder, int cchFolder)
{
    SafeCopy(pszFile && *pszFile == '"' ? pszFile + 1 : (pszFile ? pszFile : ""), pszFolder, cchFolder);
    // A name without a backslash gives an empty folder, which FileDialog passes on as no initial
    // folder.
    char* pSlash = DbcsStrRChr(pszFolder, '\\');
    if (pSlash)
        *pSlash = 0;
    else
        pszFolder[0] = 0;
}

}  // namespace

bool FileDialog(FileDialogRequest* pRequest)
{
    bool bSave = (pRequest->dwFlags & FILEDIALOG_SAVE) != 0;
    FileNameProc pfnDialog = FileDialogProc(bSave);
    if (!pfnDialog)
        return false;

    char szFilter[1024];
    if (pRequest->idFilter)
        LoadFilter(pRequest->idFilter, szFilter, sizeof szFilter);
    char szTitle[256];
    if (pRequest->idTitle)
        LoadStringBuf(pRequest->idTitle, szTitle, sizeof szTitle);
    char szFolder[MAX_PATH];
    if (pRequest->pszFolder) {
        char* pszExpanded = ExpandEnvDup(pRequest->pszFolder);
        SafeCopy(pszExpanded, szFolder, sizeof szFolder);
        delete[] pszExpanded;
    } else {
        FolderOfFile(pRequest->pszFile, szFolder, sizeof szFolder);
    }

    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = pRequest->hOwner;
    ofn.hInstance = GetResourceInstance();
    ofn.lpstrFilter = pRequest->idFilter ? szFilter : nullptr;
    ofn.nFilterIndex = pRequest->nFilterIndex;
    ofn.lpstrFile = pRequest->pszFile;
    ofn.nMaxFile = pRequest->cchFile;
    ofn.lpstrInitialDir = szFolder[0] ? szFolder : nullptr;
    ofn.lpstrTitle = pRequest->idTitle ? szTitle : nullptr;
    // The save bit only selects the function above; it is masked out before the flags reach the
    // dialog.
    ofn.Flags = pRequest->dwFlags & ~FILEDIALOG_SAVE;
    ofn.lpfnHook = pRequest->pfnHook;
    ofn.lpTemplateName = pRequest->pszTemplate;

    // The dialog moves the current folder to wherever the user went.
    char szCurrent[MAX_PATH];
    DWORD cchCurrent = GetCurrentDirectoryA(sizeof szCurrent, szCurrent);
    BOOL bChosen = pfnDialog(&ofn);
    // The call returns 0 on failure and the needed size when the buffer is too small; in both
    // cases szCurrent holds no path to go back to.
    if (cchCurrent && cchCurrent < sizeof szCurrent)
        SetCurrentDirectoryA(szCurrent);
    pRequest->nFilterIndex = ofn.nFilterIndex;
    return bChosen != FALSE;
}

char* PrinterTextFromDevice(const char* pszDevice)
{
    std::string device(pszDevice ? pszDevice : "");
    // Without a comma, find gives npos and substr takes the whole text as the name: "Laser"
    // becomes "Laser ()", while "Laser,winspool,LPT1:" becomes "Laser (LPT1:)".
    size_t comma1 = device.find(',');
    std::string name = device.substr(0, comma1);
    std::string port;
    if (comma1 != std::string::npos) {
        size_t comma2 = device.find(',', comma1 + 1);
        if (comma2 != std::string::npos)
            port = device.substr(comma2 + 1);
    }
    std::string text = name + " (" + port + ")";
    char* pszText = new char[text.size() + 1];
    memcpy(pszText, text.c_str(), text.size() + 1);
    return pszText;
}

char* GetDefaultPrinterText()
{
    char szDevice[512];
    // With no default printer set, the fallback has an empty name and the text becomes " (LPT1:)".
    GetProfileStringA("Windows", "Device", ",,LPT1:", szDevice, sizeof szDevice);
    return PrinterTextFromDevice(szDevice);
}
