// CSkinDialog: the base of every dialog of the console: a light grey background and
// transparent static texts. Derived dialogs ask their panels for a child's brush first.
#pragma once

#include <windows.h>

#include "Dialog.h"
#include "Handles.h"

class CSkinDialog : public ui::Dialog {
public:
    explicit CSkinDialog(UINT templateId, HINSTANCE instance = nullptr) : ui::Dialog(templateId, instance) {}

    HBRUSH BackgroundBrush() const { return m_background; }

protected:
    bool OnInitDialog() override;
    HBRUSH OnCtlColor(UINT message, HDC dc, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;
    void OnDestroy() override;

private:
    GdiObject<HBRUSH> m_background;
};
