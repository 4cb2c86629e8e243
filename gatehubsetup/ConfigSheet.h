// The configuration sheet: the five pages, and what OK, Cancel and Apply Now do before the
// sheet's own handling (check for a key, apply every created page, tell the gateway).
#pragma once

#include <string>

#include "GeneralPage.h"
#include "KeysPage.h"
#include "OperatorsPage.h"
#include "PropertySheet.h"
#include "RedundancyPage.h"

// The sheet's Apply Now button.
const int ID_APPLY_NOW = 12321;

// Exit codes of the program.
enum : int {
    EXIT_OTHER_INSTANCE = 0,
    EXIT_OK = 1,
    EXIT_CANCEL = 2,
};

class CConfigSheet : public ui::PropertySheet {
public:
    explicit CConfigSheet(const std::string& title);

    // True when at least one gateway key exists (the Keys page's rows while it holds
    // unsaved changes, else the Gsk subkeys); otherwise says so and shows the Keys page.
    bool CheckGatewayKeys();
    // After a successful apply: asks first (ask), then has the running gateway reload.
    void ApplyToGateway(bool ask);

protected:
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    bool AnyPageChanged() const;
    void OnOK();
    void OnCancel();
    void OnApplyNow();
    void Close(int exitCode);

    CGeneralPage m_general;
    CKeysPage m_keys;
    COperatorsPage m_operators;
    CRedundancyPage m_redundancy;
    CDatabasePage m_database;
    CSetupPage* m_setupPages[5];
    bool m_placed = false;
};
