// CConsoleApp: the console program. It starts COM and GDI+, refuses to run when a policy
// value locks the console out, reads the product colours and runs the main dialog
// modally; the program ends with the dialog.
#pragma once

#include <windows.h>

#include <string>

#include "Application.h"
#include "GdiPlus.h"

class CConsoleApp : public ui::Application {
protected:
    bool InitInstance() override;
    int ExitInstance() override;

private:
    bool m_comStarted = false;
    ui::GdiPlusSession* m_gdiPlus = nullptr;
};

// The policy key "SOFTWARE\Policies\<company>\<product>\Console".
std::string ConsolePolicyKey(const std::string& company, const std::string& product);
// True when the DWORD value Disabled of the key locks the console out: a value present
// under HKEY_LOCAL_MACHINE decides (non-zero locks, zero lets it run); only without one
// there does HKEY_CURRENT_USER decide.
bool IsConsoleLockedOut(const std::string& policyKey);
