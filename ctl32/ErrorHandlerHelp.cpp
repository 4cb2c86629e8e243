// The error handler's context help: the help map of the resource module, WinHelp or HTML
// Help chosen by which help file exists, menu item help and the F1 keyboard hook.
#include "ErrorHandler.h"

#include <stdio.h>
#include <string.h>

#include "NyxBase.h"
#include "util.h"
#include "zorbassert.h"

namespace {

// Process-wide, set at start.
BOOL g_bF1Help;
// Set once neither help file is found, and never cleared: help then stays off for the whole
// process.
volatile LONG g_bHelpDisabled;
char g_szHelpFile[MAX_PATH] = "zorb32.chm";

// The help map of the last resource module asked about.
SRWLOCK g_mapLock = SRWLOCK_INIT;
HINSTANCE g_hMapModule;
// Also true when the module has no map, so that a missing resource is not searched for on each
// call.
bool g_bMapLoaded;
const WORD* g_pMap;
size_t g_nMapWords;

bool FileIsThere(const char* pszPath)
{
    DWORD dwAttributes = GetFileAttributesA(pszPath);
    return dwAttributes != INVALID_FILE_ATTRIBUTES && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The extension of the file name part, or null.
char* Extension(char* pszPath)
{
    char* pDot = strrchr(pszPath, '.');
    // A backslash after the last dot means the dot belongs to a folder: "C:\a.b\help" has no
    // extension.
    if (!pDot || strchr(pDot, '\\'))
        return NULL;
    return pDot;
}

void SetExtension(char* pszPath, const char* pszExtension)
{
    char* pDot = Extension(pszPath);
    // The buffer must hold MAX_PATH characters. A path without an extension, or one that would
    // grow too long, is left as it was.
    if (pDot && static_cast<size_t>(pDot - pszPath) + strlen(pszExtension) < MAX_PATH)
        strcpy(pDot, pszExtension);
}

// ShowHelp works with WinHelp command numbers, and this turns them into HTML Help's. A command not
// listed passes through unchanged.
UINT HtmlHelpCommand(UINT uCommand)
{
    switch (uCommand) {
    case HELP_CONTEXT:
        return 15;  // HH_HELP_CONTEXT
    case HELP_QUIT:
        return 18;  // HH_CLOSE_ALL
    case HELP_FINDER:
        return 0;  // HH_DISPLAY_TOPIC
    default:
        return uCommand;
    }
}

int CountBits(DWORD dw)
{
    int n = 0;
    // Each step clears the lowest set bit: 1011 becomes 1010, 1000, then 0, which gives 3.
    for (; dw; dw &= dw - 1)
        ++n;
    return n;
}

LRESULT CALLBACK F1HookProc(int nCode, WPARAM wKey, LPARAM lInfo)
{
    // A fresh key-down of F1: bit 31 clear, repeat count 1.
    if (nCode == HC_ACTION && wKey == VK_F1 && !(lInfo & 0x80000000) && (lInfo & 0xFFFF) == 1) {
        ErrorHandlerThreadData* pData = GetErrorHandlerThreadData();
        if (pData->hHelpWindow && IsWindow(pData->hHelpWindow)) {
            // A tracked menu item comes before suppression. HelpFor reads -2 as the menu item and
            // -1 as the current context, and shows nothing for 0. The request is posted, so help
            // does not start inside the hook.
            WPARAM wRequest = pData->nMenuHelpId     ? static_cast<WPARAM>(-2)
                              : pData->bF1Suppressed ? 0
                                                     : static_cast<WPARAM>(-1);
            PostMessageA(pData->hHelpWindow, WM_ERRORHANDLER_HELP, wRequest, 0);
        }
    }
    // The key is passed on in every case, so the focused window still receives F1.
    return CallNextHookEx(NULL, nCode, wKey, lInfo);
}

}  // namespace

// Called for each thread's new state, on the thread itself.
void ErrorHandlerInstallF1Hook(ErrorHandlerThreadData* pData)
{
    // The hook covers the current thread only, and the test of hF1Hook keeps it to one per thread.
    if (g_bF1Help && !pData->hF1Hook)
        pData->hF1Hook = SetWindowsHookExA(WH_KEYBOARD, F1HookProc, NULL, GetCurrentThreadId());
}

void ErrorHandlerRemoveF1Hook(ErrorHandlerThreadData* pData)
{
    if (pData->hF1Hook)
        UnhookWindowsHookEx(pData->hF1Hook);
    pData->hF1Hook = NULL;
}

void ErrorHandler::SetF1Help(BOOL bOn)
{
    // Stored before the call below, because ErrorHandlerInstallF1Hook reads it.
    g_bF1Help = bOn;
    // The calling thread's state may well exist already.
    if (bOn)
        ErrorHandlerInstallF1Hook(GetErrorHandlerThreadData());
}

void ErrorHandler::SetHelpFileName(const char* pszName)
{
    // A null or overlong name keeps the file name already set.
    if (!pszName || strlen(pszName) >= sizeof g_szHelpFile)
        return;
    strcpy(g_szHelpFile, pszName);
}

BOOL ErrorHandler::IsHelpDisabled()
{
    return g_bHelpDisabled != 0;
}

int ErrorHandler::HelpContextFor(UINT nHelpId)
{
    // The map holds 16-bit words and ends with 0, so neither 0 nor a larger id could match an
    // entry.
    if (nHelpId == 0 || nHelpId > 0xFFFF)
        return 0;
    HINSTANCE hModule = GetResourceInstance();
    // Held over the walk as well as the loading, since a thread with another resource module would
    // replace the map's pointer and size.
    AcquireSRWLockExclusive(&g_mapLock);
    if (!g_bMapLoaded || g_hMapModule != hModule) {
        g_hMapModule = hModule;
        g_bMapLoaded = true;
        g_pMap = NULL;
        g_nMapWords = 0;
        HRSRC hInfo = FindResourceA(hModule, MAKEINTRESOURCEA(EH_HELP_MAP), RT_RCDATA);
        if (hInfo) {
            HGLOBAL hMap = LoadResource(hModule, hInfo);
            ZORB_ASSERT(hMap);
            g_pMap = static_cast<const WORD*>(LockResource(hMap));
            g_nMapWords = g_pMap ? SizeofResource(hModule, hInfo) / sizeof(WORD) : 0;
        }
    }
    int nContext = 0;
    // The resource's size bounds the walk as well as its closing 0.
    for (size_t i = 0; i + 1 < g_nMapWords && g_pMap[i]; i += 2) {
        // Words come in pairs of help id and context. With 100, 7, 200, 9, 0 a search for 200
        // passes the first pair and returns 9.
        if (g_pMap[i] == nHelpId) {
            nContext = g_pMap[i + 1];
            break;
        }
    }
    ReleaseSRWLockExclusive(&g_mapLock);
    return nContext;
}

BOOL ErrorHandler::Help(DWORD dwContext)
{
    // Context 0 closes help instead of showing a topic.
    if (dwContext == 0)
        return ShowHelp(HELP_QUIT, 0);
    return ShowHelp(HELP_CONTEXT, dwContext & 0xFFFF);
}

BOOL ErrorHandler::HelpFor(int nId)
{
    ErrorHandlerThreadData* pData = GetErrorHandlerThreadData();
    // -2 asks for the tracked menu item and falls back to the current context when no item is
    // tracked; -1 asks for the current context.
    if (nId == -2)
        nId = pData->nMenuHelpId ? pData->nMenuHelpId : pData->nHelpContext;
    else if (nId == -1)
        nId = pData->nHelpContext;
    int nContext = nId > 0 ? HelpContextFor(static_cast<UINT>(nId)) : 0;
    // An id without a context must not reach Help, where 0 would close the help that is open.
    return nContext ? Help(static_cast<DWORD>(nContext)) : FALSE;
}

BOOL ErrorHandler::ShowHelp(UINT uCommand, DWORD_PTR dwData)
{
    HWND hWnd = GetActiveOwner();
    // Climbs to the outermost window, so help belongs to the main window and not to a dialog that
    // may soon close. GetParent also follows the owner of a popup.
    for (HWND hParent; hWnd && (hParent = GetParent(hWnd)) != NULL;)
        hWnd = hParent;

    const char* pszFolder = GetProgramFolder(GP_PROGRAM);
    char szFile[MAX_PATH];
    // Folder and name are joined without a separator, so the folder has to end with one. A path
    // that would be cut off is refused.
    if (!pszFolder ||
        snprintf(szFile, sizeof szFile, "%s%s", pszFolder, g_szHelpFile) >= static_cast<int>(sizeof szFile))
        return FALSE;

    const char* pszDataFolder = GetProgramFolder(GP_USER_DATA);
    char szProbe[MAX_PATH];
    if (pszDataFolder &&
        snprintf(szProbe, sizeof szProbe, "%sdebughlp.$$$", pszDataFolder) < static_cast<int>(sizeof szProbe)) {
        // The mere presence of this file turns on a message showing each request, and Cancel there
        // stops it. It comes before the disabled test, so requests are shown even when help is
        // off.
        if (FileIsThere(szProbe)) {
            char szText[MAX_PATH + 64];
            snprintf(szText, sizeof szText, "WinHelp cmd=%d, id=%d, file=%s", static_cast<int>(uCommand),
                     static_cast<int>(dwData), szFile);
            if (ShowMessageBox(hWnd, szText, GetProductDisplayName(), 0, MB_OKCANCEL, 0) != IDOK)
                return FALSE;
        }
    }
    if (g_bHelpDisabled)
        return FALSE;

    // The configured extension is tried first and the other one second: a missing "zorb32.chm"
    // leads to "zorb32.hlp" and WinHelp. Only when both are missing is help disabled. A name with
    // any other extension goes to HTML Help without a check.
    bool bWinHelp = false;
    char* pszExtension = Extension(szFile);
    if (pszExtension && lstrcmpiA(pszExtension, ".chm") == 0) {
        if (!FileIsThere(szFile)) {
            SetExtension(szFile, ".hlp");
            if (!FileIsThere(szFile)) {
                InterlockedExchange(&g_bHelpDisabled, 1);
                return FALSE;
            }
            bWinHelp = true;
        }
    } else if (pszExtension && lstrcmpiA(pszExtension, ".hlp") == 0) {
        if (FileIsThere(szFile)) {
            bWinHelp = true;
        } else {
            SetExtension(szFile, ".chm");
            if (!FileIsThere(szFile)) {
                InterlockedExchange(&g_bHelpDisabled, 1);
                return FALSE;
            }
        }
    }
    if (bWinHelp)
        return CallWinHelp(hWnd, szFile, uCommand, dwData);
    CallHtmlHelp(hWnd, szFile, HtmlHelpCommand(uCommand), dwData);
    return TRUE;
}

BOOL ErrorHandler::CallWinHelp(HWND hWnd, const char* pszFile, UINT uCommand, ULONG_PTR dwData)
{
    return WinHelpA(hWnd, pszFile, uCommand, dwData);
}

HWND ErrorHandler::CallHtmlHelp(HWND hWnd, const char* pszFile, UINT uCommand, DWORD_PTR dwData)
{
    typedef HWND(WINAPI * HtmlHelpProc)(HWND, LPCSTR, UINT, DWORD_PTR);
    // Looked up once, on first use. The library stays loaded so that the pointer remains valid,
    // and a failed lookup is remembered as null.
    static HtmlHelpProc s_pfnHtmlHelp = [] {
        HMODULE hModule = LoadLibraryA("hhctrl.ocx");
        return hModule ? reinterpret_cast<HtmlHelpProc>(reinterpret_cast<void*>(GetProcAddress(hModule, "HtmlHelpA")))
                       : nullptr;
    }();
    return s_pfnHtmlHelp ? s_pfnHtmlHelp(hWnd, pszFile, uCommand, dwData) : NULL;
}

int ErrorHandler::SetHelpContext(int nId)
{
    ErrorHandlerThreadData* pData = GetErrorHandlerThreadData();
    int nPrevious = pData->nHelpContext;
    // -1 only reads the context. The returned previous value lets a caller restore it later.
    if (nId != -1)
        pData->nHelpContext = nId;
    return nPrevious;
}

void ErrorHandler::SetHelpWindow(HWND hWnd)
{
    GetErrorHandlerThreadData()->hHelpWindow = hWnd;
}

void ErrorHandler::SuppressF1(BOOL bSuppress)
{
    GetErrorHandlerThreadData()->bF1Suppressed = bSuppress;
}

int ErrorHandler::TrackMenuHelp(HWND hWnd, int nBaseId, HMENU hMenu, UINT uItem, UINT uFlags, DWORD dwMask)
{
    ErrorHandlerThreadData* pData = GetErrorHandlerThreadData();
    // This pair is how Windows reports that the menu has closed, so no item is tracked any longer.
    if (!hMenu && LOWORD(uFlags) == 0xFFFF) {
        pData->nMenuHelpId = 0;
        return -1;
    }
    // An item of a submenu is its own help id when it is 256 or more. The tracked id is not
    // changed here.
    if (hMenu != GetMenu(hWnd))
        return uItem >= 256 ? static_cast<int>(uItem) : 0;
    // Keeps mask bits 0 to uItem + 1. From item 30 on the whole mask is used, since a shift by 32
    // is undefined. Base 500, item 1 and mask 101 keep three bits, two of them set: 500 + 1 + 2 =
    // 503.
    DWORD dwBits = uItem + 2 >= 32 ? dwMask : dwMask & ((1u << (uItem + 2)) - 1);
    pData->nMenuHelpId = nBaseId + static_cast<int>(uItem) + CountBits(dwBits);
    return 0;
}
