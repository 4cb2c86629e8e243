// The Operators page: the two policies that make the gateway demand an operator, and the
// operators of the Control Users list with their "Add Operators" right; with the dialogs
// that add an operator and set its permissions.
#pragma once

#include <string>

#include "Dialog.h"
#include "KeysPage.h"

// One operator: the subkey id, the values Created, Username, Fullname, Password (scrambled)
// and Permissions; stored when its subkey exists.
typedef ListEntry OperatorListRow;

class CAddOperatorDlg : public ui::Dialog {
public:
    CAddOperatorDlg(const std::string& name, const std::string& fullName, const std::string& scrambledPassword);
    const std::string& Name() const { return m_name; }
    const std::string& FullName() const { return m_fullName; }
    const std::string& ScrambledPassword() const { return m_password; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    void OnOK() override;

private:
    std::string m_name;
    std::string m_fullName;
    std::string m_password;
};

class CPermissionsDlg : public ui::Dialog {
public:
    CPermissionsDlg(const std::string& name, DWORD permissions);
    DWORD Permissions() const { return m_permissions; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    std::string m_name;
    DWORD m_permissions;
};

class COperatorsPage : public CListPage {
public:
    COperatorsPage();
    void LoadOperators();
    void SaveOperators();
    void UpdateControls();

protected:
    void InitPage() override;
    bool SavePage() override;
    const int* WatchedEdits() const override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnNotify(int id, NMHDR* header, LRESULT* result) override;
    std::string SortText(const ListEntry& row, int column) const override;
    std::string RowName(const ListEntry& row) const override;

private:
    void OnAdd();
    void OnPermissions();
    std::string PermissionsText(DWORD permissions) const;

    int m_userPolicy;
    int m_notifyPolicy;
};
