/*
 * Joins a window to its control object and gives the controls their shared painting helpers.
 * SubclassWindow marks the window with properties, and ReflectDrawItem looks for that mark before
 * it sends a draw request back. Faces are painted into a buffer over a ground that usually comes
 * from the parent's control-colour answer. Picture statics take WM_PAINT themselves and leave the
 * picture to Draw.
 */
#include "SkinControl.h"

#include "DeviceContext.h"
#include "OffscreenDC.h"

namespace {

// Marks the windows held by skin controls, so that a parent reflects only to them.
const char kSkinControlProperty[] = "CSkinControl";
const char kPictureStaticProperty[] = "CSkinStatic";

}  // namespace

bool ReflectDrawItem(LPARAM lParam)
{
    const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    // For a menu, hwndItem holds a menu handle, so the type is tested before the property is
    // looked up.
    if (!item || item->CtlType == ODT_MENU || !GetPropA(item->hwndItem, kSkinControlProperty))
        return false;
    return SendMessageA(item->hwndItem, WM_SKIN_DRAWITEM, 0, lParam) != 0;
}

CSkinControl::~CSkinControl()
{
    // A window that outlives its object is no longer drawn through it.
    if (m_hwnd) {
        RemovePropA(m_hwnd, kSkinControlProperty);
        if (m_className)
            RemovePropA(m_hwnd, m_className);
    }
}

bool CSkinControl::SubclassWindow(HWND hwnd)
{
    // A refused window gets no property, so a mark left by another holder is not overwritten.
    if (!Subclass(hwnd))
        return false;
    SetPropA(hwnd, kSkinControlProperty, (HANDLE)this);
    // Kept: the destructor cannot ask the derived class for it.
    m_className = SkinClassName();
    if (m_className)
        SetPropA(hwnd, m_className, (HANDLE)this);
    // Runs last, because a control's set-up may already use m_hwnd and DefaultProc, as the check
    // box does.
    OnAttach();
    return true;
}

void CSkinControl::ModifyStyle(LONG_PTR remove, LONG_PTR add)
{
    LONG_PTR style = GetStyle();
    // Bits named in both arguments end up set, since removal comes first.
    SetWindowLongPtrA(m_hwnd, GWL_STYLE, (style & ~remove) | add);
    SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

HBRUSH CSkinControl::ParentBrush(UINT ctlColorMessage, HDC dc) const
{
    HWND parent = GetParent();
    // The parent keeps ownership of the brush, so callers must not delete it.
    return parent ? (HBRUSH)SendMessageA(parent, ctlColorMessage, (WPARAM)dc, (LPARAM)m_hwnd) : nullptr;
}

void CSkinControl::FillWithParentBrush(HDC dc, const RECT& rect, UINT ctlColorMessage, int systemColour) const
{
    HBRUSH brush = ParentBrush(ctlColorMessage, dc);
    FillRect(dc, &rect, brush ? brush : GetSysColorBrush(systemColour));
}

void CSkinControl::PaintOffscreen(HDC target, const RECT& client, const FaceGround& ground,
                                  const std::function<void(HDC buffer, int width, int height)>& draw) const
{
    int w = client.right - client.left, h = client.bottom - client.top;
    ui::OffscreenDC buffer(target, w, h);
    if (!buffer.IsValid())
        return;
    RECT all = buffer.Rect();
    if (ground.colour != CLR_INVALID) {
        GdiObject<HBRUSH> brush(CreateSolidBrush(ground.colour));
        FillRect(buffer, &all, brush);
    } else {
        // The parent may change text settings of the DC it is asked with. That is the buffer, so
        // draw must set its own afterwards.
        FillWithParentBrush(buffer, all, ground.ctlColorMessage, ground.systemColour);
    }
    draw(buffer, w, h);
    // A client of (10, 5, 110, 25) gives a buffer of 100 by 20, drawn from (0, 0) and copied to
    // (10, 5).
    buffer.CopyTo(target, client.left, client.top);
}

LOGFONTA DialogFontFace(HWND dialog)
{
    LOGFONTA face = {};
    // A dialog that uses the system font answers null here.
    HFONT font = dialog ? (HFONT)SendMessageA(dialog, WM_GETFONT, 0, 0) : nullptr;
    if (!font || !GetObjectA(font, sizeof face, &face))
        GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof face, &face);
    return face;
}

bool CSkinPictureStatic::IsPictureStatic(HWND hwnd)
{
    return GetPropA(hwnd, kPictureStaticProperty) != nullptr;
}

// A derived class that overrides this must call it, or IsPictureStatic no longer knows the window.
void CSkinPictureStatic::OnAttach()
{
    SetPropA(m_hwnd, kPictureStaticProperty, (HANDLE)this);
}

LRESULT CSkinPictureStatic::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        ui::PaintDC dc(m_hwnd);
        RECT client = GetClientRect();
        // A client rectangle starts at (0, 0), so right and bottom are the width and height.
        ui::OffscreenDC buffer(dc, client.right, client.bottom);
        if (buffer.IsValid()) {
            Draw(buffer, client);
            buffer.CopyTo(dc);
        }
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    }
    return DefaultProc(message, wParam, lParam);
}
