// CSkinDialog: the base of every dialog of the console: a light grey background and
// transparent static texts. A control lying inside a panel added with AddPanel gets the
// panel's brush (a derived dialog may also ask its panels itself, GetChildBrush); fields
// the operator types into or picks from (edits, lists) stay white wherever they lie, so
// that on a grey or coloured background they never look disabled; skinned owner-drawn
// controls get their WM_DRAWITEM reflected. A derived dialog that overrides
// OnCtlColor or OnMessage calls this class's version for what it does not handle.
#pragma once

#include <windows.h>

#include <vector>

#include "Dialog.h"
#include "Handles.h"

class CNyxPanel;

class CSkinDialog : public ui::Dialog {
public:
    explicit CSkinDialog(UINT templateId, HINSTANCE instance = nullptr) : ui::Dialog(templateId, instance) {}

    HBRUSH BackgroundBrush() const { return m_background; }
    // The panels asked first for a child's brush, in the order added (the caller keeps them).
    void AddPanel(CNyxPanel* panel);
    // The brush of the first added panel holding the child; null when none does.
    HBRUSH GetPanelBrush(HWND child) const;

protected:
    bool OnInitDialog() override;
    HBRUSH OnCtlColor(UINT message, HDC dc, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;
    void OnDestroy() override;

private:
    GdiObject<HBRUSH> m_background;
    GdiObject<HBRUSH> m_field;
    std::vector<CNyxPanel*> m_panels;
};
