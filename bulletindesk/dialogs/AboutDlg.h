// CAboutDlg: the product name, the legal notice and the version of the running program.
#pragma once

#include <string>

#include "ConsoleSkin.h"
#include "SkinDialog.h"

class CAboutDlg : public CSkinDialog {
public:
    CAboutDlg();

    // "<legal notice>\n\nVersion a.b.c.d" of the file (null: the running program).
    static std::string AboutText(const char* path);

protected:
    bool OnInitDialog() override;

private:
    DialogSkin m_skin;
};
