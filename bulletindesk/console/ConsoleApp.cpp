/*
 * Carries the console from start to exit. InitInstance brings up controls, COM and GDI+, tests the
 * policy key built from the company and product names, and then blocks in the main dialog.
 * ExitInstance undoes whatever was started, guided by the two members that InitInstance set.
 */
#include "ConsoleApp.h"

#include <objbase.h>
#include <commctrl.h>

#include "CommonControls.h"
#include "ConsoleColours.h"
#include "ConsoleDlg.h"
#include "ConsoleText.h"
#include "Labelpack.h"
#include "RegKey.h"
#include "SkinDraw.h"
#include "resource.h"

std::string ConsolePolicyKey(const std::string& company, const std::string& product)
{
    return "SOFTWARE\\Policies\\" + company + "\\" + product + "\\Console";
}

bool IsConsoleLockedOut(const std::string& policyKey)
{
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        RegistryKey key;
        if (key.Open(root, policyKey.c_str(), KEY_READ) != ERROR_SUCCESS)
            continue;
        DWORD type = 0, value = 0, size = sizeof value;
        // A missing value or one that is not a REG_DWORD decides nothing, and the search moves on
        // to the next root.
        if (key.QueryValue("Disabled", &type, &value, &size) == ERROR_SUCCESS && type == REG_DWORD)
            return value != 0;
    }
    return false;
}

bool CConsoleApp::InitInstance()
{
    ui::InitControlClasses(ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_TREEVIEW_CLASSES |
                           ICC_LISTVIEW_CLASSES | ICC_DATE_CLASSES | ICC_USEREX_CLASSES);
    if (FAILED(OleInitialize(nullptr))) {
        MessageBoxA(nullptr, "Could not initialize COM dll", ConsoleProductName().c_str(), MB_OK | MB_ICONSTOP);
        return false;
    }
    // Set only after OleInitialize succeeded, so that ExitInstance makes no unmatched
    // OleUninitialize call.
    m_comStarted = true;
    m_gdiPlus = new ui::GdiPlusSession;

    std::string product = ConsoleProductName();
    std::string company = LoadLabelString(LABEL_COMPANY_NAME);
    if (IsConsoleLockedOut(ConsolePolicyKey(company, product))) {
        MessageBoxA(nullptr, FormatResMessage(IDS_NOT_AUTHORIZED, product.c_str()).c_str(), product.c_str(),
                    MB_OK | MB_ICONWARNING);
        return false;
    }
    LoadConsoleColours();
    SetSkinColours(ProductColour(), HeadingColour());

    CConsoleDlg dialog;
    dialog.DoModal(nullptr);
    // Also the normal end: the dialog has already closed by now.
    return false;
}

int CConsoleApp::ExitInstance()
{
    // GDI+ goes first, in reverse order of the start; deleting null is harmless if it never
    // started.
    delete m_gdiPlus;
    m_gdiPlus = nullptr;
    if (m_comStarted)
        OleUninitialize();
    return ui::Application::ExitInstance();
}
