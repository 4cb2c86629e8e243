/*
 * Gives the setup pages their common behaviour, along with message boxes, formatted resource texts
 * and help. A page's OnInitDialog calls the derived InitPage and then switches on change tracking;
 * from then on a change in a watched edit field marks the page. OnApply calls the derived SavePage
 * only for a marked page and clears the mark when it succeeds.
 */
#include "SetupPage.h"

#include <stdarg.h>
#include <stdio.h>

#include "Resources.h"
#include "SetupRegistry.h"
#include "product.h"

namespace {

typedef HWND(WINAPI* HtmlHelpProc)(HWND, LPCSTR, UINT, DWORD_PTR);
const UINT kHhHelpContext = 0x000F;  // HH_HELP_CONTEXT

void OpenHtmlHelp(HWND window, const std::string& file, DWORD contextId)
{
    // Loaded at the first call and kept for the life of the process; a failed load is not tried
    // again, and help then opens nothing.
    static HMODULE s_library = LoadLibraryA("hhctrl.ocx");
    HtmlHelpProc open = s_library ? (HtmlHelpProc)(void*)GetProcAddress(s_library, "HtmlHelpA") : nullptr;
    if (open)
        open(window, file.c_str(), kHhHelpContext, contextId);
}

}  // namespace

std::string ProductDisplayName()
{
    return GetProductString(1);
}

// The arguments must match the placeholders of the resource text in type and order, and strings go
// in as c_str(). A result over 1023 bytes is cut.
std::string FormatResString(UINT id, ...)
{
    std::string format = ui::LoadResString(id);
    char text[1024];
    va_list arguments;
    va_start(arguments, id);
    vsnprintf(text, sizeof text, format.c_str(), arguments);
    va_end(arguments);
    return text;
}

void ShowError(HWND owner, const std::string& text)
{
    MessageBoxA(owner, text.c_str(), nullptr, MB_OK | MB_ICONERROR);
}

void ShowWarning(HWND owner, const std::string& text)
{
    MessageBoxA(owner, text.c_str(), nullptr, MB_OK | MB_ICONWARNING);
}

bool AskYesNo(HWND owner, const std::string& text)
{
    return MessageBoxA(owner, text.c_str(), ProductDisplayName().c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void ShowInformation(HWND owner, const std::string& text)
{
    MessageBoxA(owner, text.c_str(), ProductDisplayName().c_str(), MB_OK | MB_ICONINFORMATION);
}

bool IsUsableAddress(const std::string& address)
{
    return !address.empty() && lstrcmpiA(address.c_str(), "0.0.0.0") != 0;
}

void ShowHelpTopic(HWND window, DWORD contextId, bool tryMoreFiles)
{
    std::string folder = ProgramFolderPath() + "\\";
    // The first file found in the program folder wins; the .hlp file is tried only when neither
    // exists and the page allows it.
    for (const char* file : {"twl.chm", "zorb32.chm"}) {
        if (FileExists((folder + file).c_str())) {
            OpenHtmlHelp(window, folder + file, contextId);
            return;
        }
    }
    if (tryMoreFiles && FileExists((folder + "zorb32.hlp").c_str()))
        WinHelpA(window, (folder + "zorb32.hlp").c_str(), HELP_CONTEXT, contextId);
}

CSetupPage::CSetupPage(UINT templateId, const char* caption, DWORD helpContext, bool moreHelpFiles, int index)
    : PropertyPage(templateId, caption), m_helpContext(helpContext), m_moreHelpFiles(moreHelpFiles), m_index(index)
{
    AddPageFlags(PSP_HASHELP);
}

void CSetupPage::MarkChanged()
{
    m_changed = true;
    SetModified(true);
}

void CSetupPage::SelectSelf()
{
    ::SendMessageA(GetSheet(), PSM_SETCURSEL, m_index, 0);
}

void CSetupPage::FieldReader::Int(int id, int* value)
{
    // After the first bad field the later ones are skipped, so the focus stays on the first and
    // their variables keep their values.
    if (m_failed)
        return;
    if (!m_page.GetItemInt(id, value)) {
        MessageBeep(MB_OK);
        m_page.FocusItem(id);
        *value = 0;
        m_failed = true;
    }
}

void CSetupPage::FieldReader::Text(int id, std::string* value)
{
    if (!m_failed)
        *value = m_page.GetItemText(id);
}

bool CSetupPage::OnInitDialog()
{
    ::SendMessageA(GetSheet(), UM_PAGE_INITIALIZED, 0, (LPARAM)m_hwnd);
    InitPage();
    // Set only after InitPage, as filling the edit fields raises EN_CHANGE and would otherwise
    // mark an untouched page as changed.
    m_initialized = true;
    return true;
}

bool CSetupPage::OnCommand(int id, int code, HWND control)
{
    if (code == EN_CHANGE) {
        // The derived class's list must end with 0, or this loop runs past it.
        for (const int* edit = WatchedEdits(); *edit; ++edit) {
            if (*edit == id) {
                if (m_initialized)
                    MarkChanged();
                return true;
            }
        }
    }
    return PropertyPage::OnCommand(id, code, control);
}

bool CSetupPage::OnApply()
{
    if (!m_changed)
        return true;
    // A refusal leaves m_changed set, so the next OK or Apply tries to save again.
    if (!SavePage())
        return false;
    m_changed = false;
    SetModified(false);
    return true;
}

void CSetupPage::OnHelp()
{
    ShowHelpTopic(m_hwnd, m_helpContext, m_moreHelpFiles);
}
