/*
 * Runs a property sheet of five setup pages and turns its buttons into check, apply, reload and
 * exit. OnMessage routes the commands; OK and Apply Now first need a gateway key, then call the
 * base class's Apply, and only after it succeeds turn to the running gateway. OK and Cancel leave
 * through Close, which destroys the sheet and posts the exit code.
 */
#include "ConfigSheet.h"

#include <stdio.h>

#include "Dialog.h"
#include "GatewayControl.h"
#include "Resources.h"
#include "resource.h"

CConfigSheet::CConfigSheet(const std::string& title)
    : PropertySheet(title.c_str(), PSH_HASHELP | PSH_NOCONTEXTHELP),
      m_setupPages{&m_general, &m_keys, &m_operators, &m_redundancy, &m_database}
{
    // The array's order gives the page indexes: m_keys is second, hence the 1 in CheckGatewayKeys.
    for (CSetupPage* page : m_setupPages)
        AddPage(page);
}

bool CConfigSheet::AnyPageChanged() const
{
    for (CSetupPage* page : m_setupPages)
        if (page->IsCreated() && page->IsChanged())
            return true;
    return false;
}

bool CConfigSheet::CheckGatewayKeys()
{
    // Counting unsaved rows matters both ways: a newly added key passes before it is stored, and a
    // page emptied of keys is refused although stored ones remain.
    int count = m_keys.IsCreated() && m_keys.IsChanged() ? m_keys.RowCount() : m_keys.LoadKeys(false);
    if (count > 0)
        return true;
    ShowError(Handle(), ui::LoadResString(IDS_NEED_KEY));
    SetCurrentPage(1);
    return false;
}

void CConfigSheet::ApplyToGateway(bool ask)
{
    if (ask && !AskYesNo(Handle(), ui::LoadResString(IDS_APPLY_QUESTION))) {
        ShowInformation(Handle(), ui::LoadResString(IDS_APPLIED_LATER));
        return;
    }
    HRESULT hr = ReloadRunningGateway();
    // Tested ahead of FAILED because it is a failure code too, and a gateway that is not running
    // gets its own message.
    if (hr == MK_E_UNAVAILABLE)
        ShowInformation(Handle(), ui::LoadResString(IDS_GATEWAY_NOT_RUNNING));
    else if (FAILED(hr))
        ShowInformation(Handle(), FormatResString(IDS_RELOAD_FAILED, (unsigned long)hr));
}

void CConfigSheet::Close(int exitCode)
{
    Destroy();
    PostQuitMessage(exitCode);
}

void CConfigSheet::OnOK()
{
    if (!CheckGatewayKeys())
        return;
    // With nothing changed, OK closes without applying or asking about a reload. Apply Now has no
    // such shortcut.
    if (!AnyPageChanged()) {
        Close(EXIT_OK);
        return;
    }
    if (!Apply())
        return;
    ApplyToGateway(true);
    Close(EXIT_OK);
}

void CConfigSheet::OnCancel()
{
    Close(EXIT_CANCEL);
}

void CConfigSheet::OnApplyNow()
{
    if (CheckGatewayKeys() && Apply())
        ApplyToGateway(false);
}

bool CConfigSheet::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case UM_PAGE_INITIALIZED:
        // Each page may send this message, but only the first one places the sheet and sets its
        // icons.
        if (!m_placed) {
            m_placed = true;
            ui::CenterWindowOnOwner(Handle());
            HINSTANCE instance = GetModuleHandleA(nullptr);
            SendMessageA(Handle(), WM_SETICON, ICON_BIG,
                         (LPARAM)ui::LoadIconResource(MAKEINTRESOURCEA(IDI_GATEHUBSETUP), 0, 0, instance));
            SendMessageA(Handle(), WM_SETICON, ICON_SMALL,
                         (LPARAM)ui::LoadIconResource(MAKEINTRESOURCEA(IDI_GATEHUBSETUP), GetSystemMetrics(SM_CXSMICON),
                                                      GetSystemMetrics(SM_CYSMICON), instance));
        }
        *result = 0;
        return true;
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED)
            return false;
        switch (LOWORD(wParam)) {
        case IDOK:
            OnOK();
            return true;
        case IDCANCEL:
            OnCancel();
            return true;
        case ID_APPLY_NOW:
            OnApplyNow();
            return true;
        }
        return false;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command itself, so they are masked off: 0xF063
        // becomes 0xF060, SC_CLOSE.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            OnCancel();
            return true;
        }
        return false;
    }
    return false;
}
