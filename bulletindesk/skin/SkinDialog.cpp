#include "SkinDialog.h"

static const COLORREF kSkinBackground = RGB(0xF5, 0xF5, 0xF5);

bool CSkinDialog::OnInitDialog()
{
    m_background.Reset(CreateSolidBrush(kSkinBackground));
    return ui::Dialog::OnInitDialog();
}

HBRUSH CSkinDialog::OnCtlColor(UINT message, HDC dc, HWND control)
{
    if (message == WM_CTLCOLORSTATIC)
        SetBkMode(dc, TRANSPARENT);
    return m_background;
}

bool CSkinDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result)
{
    if (message != WM_ERASEBKGND || !m_background)
        return false;
    RECT client = GetClientRect();
    FillRect(reinterpret_cast<HDC>(wParam), &client, m_background);
    SetMessageResult(TRUE);
    *result = TRUE;
    return true;
}

void CSkinDialog::OnDestroy()
{
    m_background.Reset(nullptr);
}
