/*
 * Gives a dialog its background and answers the colour questions of its controls. The two brushes
 * live from OnInitDialog to OnDestroy, and the handlers test them because messages can arrive
 * outside that time. OnCtlColor chooses between the field brush, a panel's brush and the
 * background.
 */
#include "SkinDialog.h"

#include "NyxPanel.h"
#include "OffscreenDC.h"
#include "SkinControl.h"

static const COLORREF kSkinBackground = RGB(0xF5, 0xF5, 0xF5);
static const COLORREF kSkinField = RGB(0xFF, 0xFF, 0xFF);

bool CSkinDialog::OnInitDialog()
{
    bool result = ui::Dialog::OnInitDialog();
    m_background.Reset(CreateSolidBrush(kSkinBackground));
    m_field.Reset(CreateSolidBrush(kSkinField));
    return result;
}

void CSkinDialog::AddPanel(CNyxPanel* panel)
{
    // The pointer is not owned, so the panel must stay alive as long as this dialog may ask it.
    m_panels.push_back(panel);
}

HBRUSH CSkinDialog::GetPanelBrush(HWND child) const
{
    HBRUSH brush = nullptr;
    for (CNyxPanel* panel : m_panels) {
        // A panel is not asked about itself, only about other windows. Where panels overlap, the
        // one added first wins.
        if (panel->IsWindow() && panel->Handle() != child && panel->GetChildBrush(child, &brush))
            return brush;
    }
    return nullptr;
}

HBRUSH CSkinDialog::OnCtlColor(UINT message, HDC dc, HWND control)
{
    // Read-only and disabled edits ask with WM_CTLCOLORSTATIC and keep the background.
    if ((message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX) && m_field) {
        // Matches the brush, so the cells behind the letters do not stand out.
        SetBkColor(dc, kSkinField);
        return m_field;
    }
    if (message == WM_CTLCOLORSTATIC)
        SetBkMode(dc, TRANSPARENT);
    HBRUSH panel = control ? GetPanelBrush(control) : nullptr;
    return panel ? panel : m_background.Get();
}

bool CSkinDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result)
{
    // A draw request that no skin control took falls through to the test below and returns false.
    if (message == WM_DRAWITEM && ReflectDrawItem(lParam)) {
        *result = TRUE;
        return true;
    }
    if (message != WM_ERASEBKGND || !m_background)
        return false;
    HDC dc = reinterpret_cast<HDC>(wParam);
    RECT client = GetClientRect();
    ui::OffscreenDC buffer(dc, client.right, client.bottom);
    if (buffer.IsValid()) {
        FillRect(buffer, &client, m_background);
        buffer.CopyTo(dc);
    } else {
        // Without a buffer the background is still filled, straight on the window's DC.
        FillRect(dc, &client, m_background);
    }
    SetMessageResult(TRUE);
    *result = TRUE;
    return true;
}

void CSkinDialog::OnDestroy()
{
    m_background.Reset(nullptr);
    m_field.Reset(nullptr);
}
