#include "SkinControl.h"

namespace {

// Marks the windows held by skin controls, so that a parent reflects only to them.
const char kSkinControlProperty[] = "CSkinControl";

}  // namespace

bool ReflectDrawItem(LPARAM lParam)
{
    const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (!item || item->CtlType == ODT_MENU || !GetPropA(item->hwndItem, kSkinControlProperty))
        return false;
    return SendMessageA(item->hwndItem, WM_SKIN_DRAWITEM, 0, lParam) != 0;
}

bool CSkinControl::SubclassWindow(HWND hwnd)
{
    if (!Subclass(hwnd))
        return false;
    SetPropA(hwnd, kSkinControlProperty, (HANDLE)this);
    OnAttach();
    return true;
}

void CSkinControl::ModifyStyle(LONG_PTR remove, LONG_PTR add)
{
    LONG_PTR style = GetStyle();
    SetWindowLongPtrA(m_hwnd, GWL_STYLE, (style & ~remove) | add);
    SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

HBRUSH CSkinControl::ParentBrush(UINT ctlColorMessage, HDC dc) const
{
    HWND parent = GetParent();
    return parent ? (HBRUSH)SendMessageA(parent, ctlColorMessage, (WPARAM)dc, (LPARAM)m_hwnd) : nullptr;
}
