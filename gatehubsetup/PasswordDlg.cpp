// The enter-twice dialog of gateway keys and operator passwords.
#include "KeysPage.h"

#include "GatewayRegistry.h"
#include "Resources.h"
#include "keydigest.h"
#include "resource.h"

CPasswordDlg::CPasswordDlg(UINT itemNameId, int minimum, int maximum)
    : Dialog(IDD_PASSWORD), m_itemName(ui::LoadResString(itemNameId)), m_minimum(minimum), m_maximum(maximum)
{
}

CPasswordDlg::~CPasswordDlg()
{
    // Runs after OK and after Cancel alike, so a caller must use Text() while the dialog still
    // exists.
    WipeText(m_text);
}

bool CPasswordDlg::OnInitDialog()
{
    CenterOnOwner();
    if (!m_itemName.empty())
        ::SetWindowTextA(m_hwnd, m_itemName.c_str());
    std::string prompt = GetItemText(IDC_PASSWORD_PROMPT);
    char text[512];
    snprintf(text, sizeof text, prompt.c_str(), m_itemName.c_str());
    SetItemText(IDC_PASSWORD_PROMPT, text);
    SendItemMessage(IDC_PASSWORD_FIRST, EM_LIMITTEXT, m_maximum);
    SendItemMessage(IDC_PASSWORD_SECOND, EM_LIMITTEXT, m_maximum);
    return true;
}

void CPasswordDlg::OnOK()
{
    std::string first = GetItemText(IDC_PASSWORD_FIRST);
    std::string second = GetItemText(IDC_PASSWORD_SECOND);
    std::string problem;
    // Length is tested before equality: with a minimum of 6, "abc" and "abd" are reported as too
    // short, not as different.
    if ((int)first.size() < m_minimum || (int)second.size() < m_minimum)
        problem = FormatResString(IDS_TOO_SHORT, m_itemName.c_str(), m_minimum);
    else if (first != second)
        problem = FormatResString(IDS_NO_MATCH, m_itemName.c_str());
    // Not needed after the comparison, so it is wiped on both the refused and the accepted path.
    WipeText(second);
    if (!problem.empty()) {
        WipeText(first);
        ShowError(m_hwnd, problem);
        FocusItem(IDC_PASSWORD_FIRST);
        return;
    }
    m_text = first;
    WipeText(first);
    EndDialog(IDOK);
}

// Returns the scrambled form only, and an empty text when the dialog is cancelled. The plain text
// stays in the dialog object, whose destructor wipes it on return.
std::string AskScrambledSecret(HWND owner, UINT itemNameId, int minimum, int maximum)
{
    CPasswordDlg dialog(itemNameId, minimum, maximum);
    if (dialog.DoModal(owner) != IDOK)
        return std::string();
    // Two bytes for each of maximum + 1 characters: a maximum of 20 gives 42 bytes.
    std::vector<char> scrambled(2 * (maximum + 1));
    ScrambleText(SCRAMBLE_SEED_STORED_KEY, dialog.Text().c_str(), scrambled.data(), maximum + 1);
    // Copied as text up to the first NUL, before the buffer is cleared.
    std::string result = scrambled.data();
    SecureZeroMemory(scrambled.data(), scrambled.size());
    return result;
}
