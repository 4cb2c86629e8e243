/*
 * Loads the gateway fields into a dialog, and on Save checks them, asks for confirmation, writes
 * them and restarts the service. Two tables drive this: one ties controls to settings fields for
 * both loading and writing, the other lists the checks. The key is not loaded into its boxes; it
 * is read from them when needed and each copy is wiped after use. Save becomes available through
 * OnKeyChange, and OnSave runs its steps in a fixed order so that a refused field or a "No" leaves
 * the file untouched.
 */
#include "ConfiguratorDlg.h"

#include <string.h>

#include "AgentConfigFile.h"
#include "AgentServiceRestart.h"
#include "Controls.h"
#include "Resources.h"
#include "resource.h"

namespace {

// In characters: the highest port, 65535, has five digits.
const int kPortLimit = 5;

// Pairs a control with a pointer to a string member, so one loop can copy in either direction.
struct FieldControl {
    int id;
    std::string AgentGatewayFields::*field;
};

// The key has no row here because it must not be shown; WriteSettings passes it separately.
const FieldControl kFieldControls[] = {
    {IDC_PRIMARY_ADDRESS, &AgentGatewayFields::primaryAddress},
    {IDC_PRIMARY_PORT, &AgentGatewayFields::primaryPort},
    {IDC_SECONDARY_ADDRESS, &AgentGatewayFields::secondaryAddress},
    {IDC_SECONDARY_PORT, &AgentGatewayFields::secondaryPort},
    {IDC_DEPARTMENT, &AgentGatewayFields::department},
};

// What Save checks before it asks, in the dialog's order; the first field refused is named.
struct FieldCheck {
    int id;
    bool (*accepts)(const std::string& text);
    UINT refusal;  // a format that may use AGENT_KEY_MAX_LENGTH
};

const FieldCheck kFieldChecks[] = {
    {IDC_PRIMARY_PORT, IsAgentPortText, IDS_PRIMARY_PORT_INVALID},
    {IDC_KEY, IsAgentKeyText, IDS_KEY_TOO_LONG},
    {IDC_SECONDARY_PORT, IsAgentPortText, IDS_SECONDARY_PORT_INVALID},
};

// The folder of the running program, with its last backslash.
std::string ProgramFolderPath()
{
    char path[MAX_PATH] = "";
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A result equal to the buffer size means the path was cut off, so it is treated as empty
    // rather than used.
    std::string folder(path, length < sizeof path ? length : 0);
    // For "C:\Tools\heraldsetup.exe" the last backslash is at index 8, so nine characters are
    // kept. With no backslash, npos + 1 wraps to 0 and the folder is empty.
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

void Wipe(std::string& text)
{
    // Must come before clear(), which only resets the length and may leave the characters in
    // memory. SecureZeroMemory is not optimised away as a plain memset could be.
    if (!text.empty())
        SecureZeroMemory(&text[0], text.size());
    text.clear();
}

class CAboutDlg : public ui::Dialog {
public:
    CAboutDlg() : Dialog(IDD_ABOUTBOX) {}
};

}  // namespace

CConfiguratorDlg::CConfiguratorDlg(ServiceHandle manager, ServiceHandle service)
    : Dialog(IDD_CONFIGURATOR), m_manager(std::move(manager)), m_service(std::move(service))
{
}

bool CConfiguratorDlg::OnInitDialog()
{
    std::string about = ui::LoadResString(IDS_ABOUTBOX);
    HMENU menu = GetSystemMenu(m_hwnd, FALSE);
    // The added item comes back through OnSysCommand as IDM_ABOUTBOX.
    if (menu && !about.empty()) {
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(menu, MF_STRING, IDM_ABOUTBOX, about.c_str());
    }
    m_icon.Reset(ui::LoadIconResource(MAKEINTRESOURCEA(IDR_MAINFRAME)));
    m_smallIcon.Reset(ui::LoadIconResource(MAKEINTRESOURCEA(IDR_MAINFRAME), GetSystemMetrics(SM_CXSMICON),
                                           GetSystemMetrics(SM_CYSMICON)));
    // WM_SETICON does not hand over ownership, so the members keep both icons alive while the
    // window uses them.
    Send(WM_SETICON, ICON_BIG, (LPARAM)m_icon.Get());
    Send(WM_SETICON, ICON_SMALL, (LPARAM)m_smallIcon.Get());

    m_filePath = ProgramFolderPath() + "config.dat";
    m_settings.SetFile(m_filePath.c_str());
    AgentGatewayFields fields = ReadAgentGatewayFields(m_settings);
    for (const FieldControl& control : kFieldControls)
        SetItemText(control.id, fields.*control.field);

    // The limits bound length only; whether the text is acceptable is left to CheckFields.
    ui::Edit(GetItem(IDC_PRIMARY_PORT)).LimitText(kPortLimit);
    ui::Edit(GetItem(IDC_SECONDARY_PORT)).LimitText(kPortLimit);
    ui::Edit(GetItem(IDC_KEY)).LimitText(AGENT_KEY_MAX_LENGTH);
    ui::Edit(GetItem(IDC_CONFIRM_KEY)).LimitText(AGENT_KEY_MAX_LENGTH);
    // Save stays disabled (as the template has it) until a key box changes.
    return true;
}

bool CConfiguratorDlg::OnCommand(int id, int code, HWND control)
{
    if ((id == IDC_KEY || id == IDC_CONFIRM_KEY) && code == EN_CHANGE) {
        OnKeyChange();
        return true;
    }
    if (id == IDC_SAVE && code == BN_CLICKED) {
        OnSave();
        return true;
    }
    // Enter in a field presses Save only when Save is enabled.
    if (id == IDOK)
        return true;
    return Dialog::OnCommand(id, code, control);
}

bool CConfiguratorDlg::OnSysCommand(UINT command, LPARAM lParam)
{
    if (command != IDM_ABOUTBOX)
        return false;
    CAboutDlg about;
    about.DoModal(m_hwnd);
    return true;
}

bool CConfiguratorDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result)
{
    if (message == WM_QUERYDRAGICON) {
        *result = (INT_PTR)m_icon.Get();
        return true;
    }
    if (message == WM_PAINT && PaintMinimisedIcon(m_icon.Get())) {
        *result = TRUE;
        return true;
    }
    return false;
}

void CConfiguratorDlg::OnDestroy()
{
    m_service.Close();
    m_manager.Close();
}

void CConfiguratorDlg::OnKeyChange()
{
    std::string key = GetItemText(IDC_KEY), confirm = GetItemText(IDC_CONFIRM_KEY);
    // Two empty boxes also match, so typing a key and deleting it again leaves Save enabled.
    EnableItem(IDC_SAVE, key == confirm);
    Wipe(key);
    Wipe(confirm);
}

void CConfiguratorDlg::ShowMessage(const std::string& text, UINT type) const
{
    ShowMessageBox(text.c_str(), GetText().c_str(), type);
}

bool CConfiguratorDlg::WriteSettings()
{
    AgentGatewayFields fields;
    for (const FieldControl& control : kFieldControls)
        fields.*control.field = GetItemText(control.id);
    std::string key = GetItemText(IDC_KEY);
    bool written = WriteAgentGatewayFields(m_settings, key.c_str(), fields);
    // Taken at once, because wiping the key or loading the message text could replace the thread's
    // last error.
    DWORD error = GetLastError();
    Wipe(key);
    if (written)
        return true;
    char text[1024];
    snprintf(text, sizeof text, ui::LoadResString(IDS_WRITE_FAILED).c_str(), m_filePath.c_str(),
             SystemErrorClause(error).c_str());
    ShowMessage(text, MB_OK | MB_ICONERROR);
    return false;
}

bool CConfiguratorDlg::CheckFields()
{
    for (const FieldCheck& check : kFieldChecks) {
        std::string text = GetItemText(check.id);
        bool accepted = check.accepts(text);
        // Wiped for every row, since one of them reads the key.
        Wipe(text);
        if (accepted)
            continue;
        char message[1024];
        // The length is passed for every refusal; a format without a placeholder ignores it.
        snprintf(message, sizeof message, ui::LoadResString(check.refusal).c_str(), AGENT_KEY_MAX_LENGTH);
        ShowMessage(message, MB_OK | MB_ICONEXCLAMATION);
        // The field as it was typed, ready to be corrected.
        Send(WM_NEXTDLGCTL, (WPARAM)GetItem(check.id), TRUE);
        return false;
    }
    return true;
}

void CConfiguratorDlg::OnSave()
{
    // Stops a click notification that arrives while Save is disabled, for example when the two key
    // boxes differ.
    if (!IsWindowEnabled(GetItem(IDC_SAVE)))
        return;
    // The agent would use a port or key other than the one shown: nothing is written.
    if (!CheckFields())
        return;
    if (ShowMessageBox(ui::LoadResString(IDS_CONFIRM_OVERWRITE).c_str(), GetText().c_str(),
                       MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (!WriteSettings())
        return;
    // The file is already written here, so a failed restart only warns and the dialog still
    // closes. Without a service handle the restart is skipped silently.
    if (m_service.IsValid()) {
        std::string failure = RestartAgentService(m_service);
        if (!failure.empty()) {
            char text[1024];
            snprintf(text, sizeof text, ui::LoadResString(IDS_RESTART_FAILED).c_str(), failure.c_str());
            ShowMessage(text, MB_OK | MB_ICONWARNING);
        }
    }
    EndDialog(IDC_SAVE);
}
