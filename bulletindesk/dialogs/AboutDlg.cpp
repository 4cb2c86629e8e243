/*
 * Fills a small dialog from the running program's version resource, label strings and icon, then
 * hands its button and panel to the skin.
 */
#include "AboutDlg.h"

#include "DeskHelpers.h"
#include "DeskStrings.h"
#include "DialogIds.h"
#include "Labelpack.h"

CAboutDlg::CAboutDlg() : CSkinDialog(IDD_ABOUT) {}

std::string CAboutDlg::AboutText(const char* path)
{
    DWORD most = 0, least = 0;
    if (!GetFileVersionNumbers(path, &most, &least))
        most = least = 0;
    // The two DWORDs carry four 16-bit parts, high word first: most 0x00020005 and least
    // 0x0001000A give 2, 5, 1, 10. A failed read gives four zeros.
    std::string version = Format(DeskString(IDS_VERSION_FORMAT).c_str(), HIWORD(most), LOWORD(most), HIWORD(least),
                                 LOWORD(least));
    char notice[256];
    GetLegalNotice(path, notice, sizeof notice);
    return Format("%s\n\n%s", notice, version.c_str());
}

bool CAboutDlg::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    SetItemText(IDC_PANEL, LoadLabelString(LABEL_PRODUCT_NAME));
    HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(128));
    if (icon)
        SendItemMessage(1027, STM_SETICON, (WPARAM)icon);
    SetItemText(IDC_ABOUT_TEXT, AboutText(nullptr));
    SetItemText(IDC_ABOUT_EXTRA, "");
    m_skin.Button(this, IDOK, kOkPicture);
    m_skin.Section<CCaptionPanel>(this, IDC_PANEL);
    return true;
}
