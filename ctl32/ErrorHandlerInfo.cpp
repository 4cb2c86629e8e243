// The error handler's Information window: a modeless dialog of six status lines and a
// Cancel button that sets the thread's cancel flag.
#include "ErrorHandler.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "NyxBase.h"
#include "util.h"
#include "zorbassert.h"

namespace {

// In dialog units. The sixth line runs from 7 + 5 * 10 = 57 to 65, and the button starts at 90 -
// 14 - 6 = 70, so they do not overlap.
enum {
    kInfoWidth = 188,
    kInfoHeight = 90,
    kLineLeft = 9,
    kLineTop = 7,
    kLineWidth = 170,
    kLineHeight = 8,
    kLineStep = 10,
    kButtonWidth = 50,
    kButtonHeight = 14,
};

// An in-memory dialog template, used when the resource module has no dialog of its own.
class DialogTemplate {
public:
    DialogTemplate(DWORD dwStyle, short cx, short cy, const wchar_t* pszCaption, WORD wPointSize,
                   const wchar_t* pszFont)
    {
        // DS_SETFONT announces the point size and font name written after the caption. Without it
        // the system would not expect them there.
        AddDword(dwStyle | DS_SETFONT);
        AddDword(0);  // extended style
        // An index and not a pointer, because the vector may move its block as words are added.
        m_nCountAt = m_words.size();
        AddWord(0);  // number of items, counted as they are added
        AddWord(0);  // x, y, cx, cy
        AddWord(0);
        AddWord(static_cast<WORD>(cx));
        AddWord(static_cast<WORD>(cy));
        AddWord(0);  // no menu
        AddWord(0);  // the dialog class
        AddText(pszCaption);
        AddWord(wPointSize);
        AddText(pszFont);
    }

    void AddItem(WORD wClassAtom, DWORD dwStyle, short x, short y, short cx, short cy, WORD wId, const wchar_t* pszText)
    {
        // Counted in words from the start of the block, so an odd count means the next item would
        // begin off the boundary.
        if (m_words.size() % 2)
            AddWord(0);  // items start on a DWORD boundary
        AddDword(dwStyle);
        AddDword(0);
        AddWord(static_cast<WORD>(x));
        AddWord(static_cast<WORD>(y));
        AddWord(static_cast<WORD>(cx));
        AddWord(static_cast<WORD>(cy));
        AddWord(wId);
        // Says that a class atom follows instead of a class name.
        AddWord(0xFFFF);
        AddWord(wClassAtom);
        AddText(pszText);
        AddWord(0);  // no creation data
        ++m_words[m_nCountAt];
    }

    // The pointer holds only until the next AddItem, which may move the words.
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

private:
    void AddWord(WORD w) { m_words.push_back(w); }
    void AddDword(DWORD dw)
    {
        AddWord(LOWORD(dw));
        AddWord(HIWORD(dw));
    }
    // Text ends with a 0 word, so an empty string is that single word.
    void AddText(const wchar_t* pszText)
    {
        for (const wchar_t* p = pszText; *p; ++p)
            AddWord(static_cast<WORD>(*p));
        AddWord(0);
    }

    std::vector<WORD> m_words;  // the vector's block is aligned for the DWORDs
    size_t m_nCountAt;
};

const DLGTEMPLATE* InformationTemplate()
{
    // Built once, on the first call, and kept for the life of the process; every item is added
    // before the template is handed out.
    static DialogTemplate* s_pTemplate = [] {
        DialogTemplate* p = new DialogTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER,
                                               kInfoWidth, kInfoHeight, L"Information", 8, L"MS Shell Dlg");
        for (int i = 0; i < EH_INFO_LINES; ++i)
            p->AddItem(0x0082, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, kLineLeft,
                       static_cast<short>(kLineTop + i * kLineStep), kLineWidth, kLineHeight,
                       static_cast<WORD>(EH_INFO_FIRST_LINE + i), L"");
        p->AddItem(0x0080, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, (kInfoWidth - kButtonWidth) / 2,
                   kInfoHeight - kButtonHeight - 6, kButtonWidth, kButtonHeight, IDCANCEL, L"Cancel");
        return p;
    }();
    return s_pTemplate->Get();
}

INT_PTR CALLBACK InformationProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG:
        return TRUE;
    // The window is not closed here. The flag is set, and the running work learns of it from its
    // next CheckCancel. CheckCancel also pumps before setting it, so further messages may be
    // handled inside this one.
    case WM_COMMAND: {
        // The Cancel button, Escape or closing the window.
        ErrorHandlerThreadData* pData = GetErrorHandlerThreadData();
        if (pData->pInfoHandler)
            pData->pInfoHandler->CheckCancel(CC_SET, 0);
        return TRUE;
    }
    }
    return FALSE;
}

HWND CreateInformationDialog(HWND hOwner)
{
    HINSTANCE hResource = GetResourceInstance();
    // A dialog from the resource module must use the same control ids, from EH_INFO_FIRST_LINE up
    // and IDCANCEL, as the other methods find the controls by them. Its number of lines may
    // differ, since AdvanceLines counts them.
    if (FindResourceA(hResource, MAKEINTRESOURCEA(EH_INFO_DIALOG), RT_DIALOG))
        return CreateDialogParamA(hResource, MAKEINTRESOURCEA(EH_INFO_DIALOG), hOwner, InformationProc, 0);
    return CreateDialogIndirectParamA(hResource, InformationTemplate(), hOwner, InformationProc, 0);
}

// The thread's Information window; one destroyed behind our back is forgotten.
HWND LiveInformation(ErrorHandlerThreadData* pData)
{
    // The remembered text goes with the window, or an append to the next window would bring back
    // text from the old one.
    if (pData->hInfo && !IsWindow(pData->hInfo)) {
        pData->hInfo = NULL;
        pData->szInfoLine[0] = '\0';
    }
    return pData->hInfo;
}

const char* SkipLineEnds(const char* p)
{
    while (*p == '\r' || *p == '\n')
        ++p;
    return p;
}

}  // namespace

HWND ErrorHandler::GetInformationWindow()
{
    return LiveInformation(GetErrorHandlerThreadData());
}

HWND ErrorHandler::CreateInformation(HWND hOwner, const char* pszCaption, UINT uMode)
{
    ErrorHandlerThreadData* pData = GetErrorHandlerThreadData();
    // A cancel left over from earlier work must not stop the work this window is opened for.
    pData->bCancel = FALSE;
    pData->nInfoLine = 0;
    HWND hWnd = CreateInformationDialog(hOwner);
    ZORB_ASSERT_TEXT(hWnd, "msgwind");
    // Kept so that CloseInformation can enable this window again and make it the thread's owner
    // once more.
    pData->hOwnerBeforeInfo = hOwner;
    pData->hInfo = hWnd;
    pData->hOwner = hWnd;
    pData->pInfoHandler = this;
    if (uMode != INFO_MODE_CANCEL && uMode != INFO_MODE_CANCEL_ALT)
        ShowWindow(GetDlgItem(hWnd, IDCANCEL), SW_HIDE);
    // With its owner disabled, the modeless window holds off input there much as a modal dialog
    // would.
    if (hOwner)
        EnableWindow(hOwner, FALSE);
    ShowWindow(hWnd, SW_SHOW);
    return hWnd;
}

void ErrorHandler::DestroyInformation(HWND hOwner, HWND hWnd)
{
    // Enabled first, so that activation returns to the owner.
    if (hOwner && IsWindow(hOwner))
        EnableWindow(hOwner, TRUE);
    if (hWnd)
        DestroyWindow(hWnd);
}

void ErrorHandler::CloseInformation()
{
    ErrorHandlerThreadData* pData = GetErrorHandlerThreadData();
    HWND hInfo = LiveInformation(pData);
    if (!hInfo)
        return;
    // Cleared before the window is destroyed, so code that runs during the destruction finds no
    // Information window.
    pData->hInfo = NULL;
    DestroyInformation(pData->hOwnerBeforeInfo, hInfo);
    pData->hOwner = pData->hOwnerBeforeInfo;
    pData->hOwnerBeforeInfo = NULL;
    pData->szInfoLine[0] = '\0';
    if (pData->pInfoHandler == this)
        pData->pInfoHandler = NULL;
}

BOOL ErrorHandler::ShowInformation(const char* pszFormat, int nReserved, UINT uFlags, ...)
{
    va_list args;
    va_start(args, uFlags);
    BOOL bShown = ShowInformationV(pszFormat, nReserved, uFlags, args);
    va_end(args);
    return bShown;
}

BOOL ErrorHandler::ShowInformationV(const char* pszFormat, int nReserved, UINT uFlags, va_list args)
{
    ErrorHandlerThreadData* pData = GetErrorHandlerThreadData();
    if (!LiveInformation(pData)) {
        if (uFlags & SI_ONLY_IF_OPEN)
            return FALSE;
        // The remembered owner may have been destroyed since, and then the window is created
        // without one.
        HWND hOwner = pData->hOwner && IsWindow(pData->hOwner) ? pData->hOwner : NULL;
        CreateInformation(hOwner, GetProductDisplayName(), uFlags & SI_MODE_MASK);
    }
    // SI_OVERWRITE stays on the line and drops its text, and SI_APPEND keeps both. Otherwise the
    // text goes to a new line, unless the current one is still empty.
    if (uFlags & SI_OVERWRITE)
        pData->szInfoLine[0] = '\0';
    else if (!(uFlags & SI_APPEND))
        NextLine(-1);

    char szText[1024];
    vsnprintf(szText, sizeof szText, pszFormat ? pszFormat : "", args);
    szText[sizeof szText - 1] = '\0';
    char szEarlier[EH_INFO_LINE_SIZE];
    strcpy(szEarlier, pData->szInfoLine);
    SetInformationLine(pData->hInfo, pData->nInfoLine, szEarlier, szText, nReserved);

    // The line's text as shown, for the next append; it stays under 255 characters.
    size_t nHave = strlen(pData->szInfoLine);
    // Leading line ends are not part of what the window shows. If they moved to a new line,
    // NextLine has emptied szInfoLine, and nHave, measured after that, is 0.
    const char* pszShown = SkipLineEnds(szText);
    size_t nCopy = strlen(pszShown);
    // Keeps the total at 254 or less, so with 200 characters present at most 54 are added. The
    // same limit on earlier calls keeps this subtraction from going below zero.
    if (nCopy > EH_INFO_LINE_SIZE - 2 - nHave)
        nCopy = EH_INFO_LINE_SIZE - 2 - nHave;
    memcpy(pData->szInfoLine + nHave, pszShown, nCopy);
    pData->szInfoLine[nHave + nCopy] = '\0';
    return TRUE;
}

void ErrorHandler::SetInformationLine(HWND hWnd, int nLine, const char* pszEarlier, const char* pszText, int)
{
    if (!pszEarlier)
        pszEarlier = "";
    if (!pszText)
        pszText = "";
    for (; *pszText == '\r' || *pszText == '\n'; ++pszText) {
        if (*pszText == '\n') {
            nLine = NextLine(1);
            pszEarlier = "";
        }
    }
    pszEarlier = SkipLineEnds(pszEarlier);
    char buf[EH_INFO_LINE_SIZE];
    ZORB_ASSERT_TEXT(strlen(pszEarlier) + strlen(pszText) < sizeof buf, "_tcslen (buf) < _tsizeof (buf)");
    strcpy(buf, pszEarlier);
    strcat(buf, pszText);
    SetDlgItemTextA(hWnd, EH_INFO_FIRST_LINE + nLine, buf);
}

void ErrorHandler::AdvanceLines(HWND hWnd, int* pnLine, int nCount)
{
    int nLines = 0;
    // Counting stops at the first missing id, so the lines' ids must follow one another without a
    // gap.
    while (GetDlgItem(hWnd, EH_INFO_FIRST_LINE + nLines))
        ++nLines;
    if (nLines == 0) {
        *pnLine = 0;
        return;
    }
    // A count of 0 blanks the lines up to the current one and starts again at the top.
    if (nCount == 0) {
        for (int i = 0; i <= *pnLine && i < nLines; ++i)
            SetDlgItemTextA(hWnd, EH_INFO_FIRST_LINE + i, "");
        *pnLine = 0;
        return;
    }
    *pnLine += nCount;
    if (*pnLine < 0)
        *pnLine = 0;
    while (*pnLine >= nLines) {
        char buf[EH_INFO_LINE_SIZE - 1];  // a moved line keeps at most 254 characters
        // Goes from the top down, so each line is read before it is overwritten.
        for (int i = 0; i + 1 < nLines; ++i) {
            GetDlgItemTextA(hWnd, EH_INFO_FIRST_LINE + i + 1, buf, sizeof buf);
            SetDlgItemTextA(hWnd, EH_INFO_FIRST_LINE + i, buf);
        }
        SetDlgItemTextA(hWnd, EH_INFO_FIRST_LINE + nLines - 1, "");
        --*pnLine;
    }
}

int ErrorHandler::NextLine(int nCount)
{
    ErrorHandlerThreadData* pData = GetErrorHandlerThreadData();
    if (!LiveInformation(pData))
        return 0;
    if (nCount == -1) {
        if (!pData->szInfoLine[0])
            return pData->nInfoLine;
        nCount = 1;
    }
    AdvanceLines(pData->hInfo, &pData->nInfoLine, nCount);
    // The line now current starts without text to append to.
    pData->szInfoLine[0] = '\0';
    return pData->nInfoLine;
}
