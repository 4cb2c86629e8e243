// CUpdateServersDlg: the validated gateways with check boxes, for the operator to pick the
// ones that receive a customisation upload. Its result is the ticked gateways' indexes.
#pragma once

#include <vector>

#include <windows.h>
#include <commctrl.h>

#include "GatewayLogin.h"
#include "ConsoleSkin.h"
#include "SkinDialog.h"

class CUpdateServersDlg : public CSkinDialog {
public:
    CUpdateServersDlg(const GatewayLoginList& gateways, int preselected);

    const std::vector<int>& Selected() const { return m_selected; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnNotify(int id, NMHDR* header, LRESULT* result) override;
    void OnOK() override;
    void OnDestroy() override;

private:
    void UpdateOk();

    // A copy: the dialog outlives the expression that built the list it was given.
    const GatewayLoginList m_gateways;
    int m_preselected;
    HIMAGELIST m_images;
    std::vector<int> m_selected;
    DialogSkin m_skin;
};
