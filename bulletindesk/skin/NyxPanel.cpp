/*
 * Gives a dialog painted backgrounds that lie behind its controls although they are sibling
 * windows. A panel is created by class name, marks its window on attaching, and is then fitted
 * around controls or to another window. UpdateClipRegion cuts the visible siblings out of the area
 * that OnPaint may touch. The region describes positions at the time of the call, so it must be
 * rebuilt after the panel or a sibling moves.
 */
#include "NyxPanel.h"

#include <string.h>

#include "DeviceContext.h"
#include "FramePanel.h"
#include "HeaderPanel.h"
#include "OffscreenDC.h"
#include "SkinDraw.h"

using namespace Gdiplus;

namespace {

// The window property that marks a panel; its value is the panel object, so it is non-null while
// set.
const char kPanelProperty[] = "CNyxPanel";

struct PanelClass {
    const char* name;
    CNyxPanel* (*create)();
};

template <class T> CNyxPanel* NewPanel()
{
    return new T;
}

// The names CreateObject accepts, compared with case. A new panel class needs a row here, or its
// name yields null.
const PanelClass kPanelClasses[] = {
    {"CNyxPanel", NewPanel<CNyxPanel>},
    {"CFramePanel", NewPanel<CFramePanel>},
    {"CCaptionPanel", NewPanel<CCaptionPanel>},
    {"CHeaderPanel", NewPanel<CHeaderPanel>},
};

// Comparing the type bits excludes icon, bitmap and owner-drawn statics, for which a bold font
// means nothing.
bool IsTextStatic(HWND hwnd)
{
    char name[16] = "";
    GetClassNameA(hwnd, name, sizeof name);
    LONG_PTR type = GetWindowLongPtrA(hwnd, GWL_STYLE) & SS_TYPEMASK;
    return _stricmp(name, "static") == 0 && (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
}

RECT RectInParent(HWND hwnd)
{
    RECT rect = {};
    GetWindowRect(hwnd, &rect);
    // A RECT is mapped as two points, its opposite corners.
    MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

}  // namespace

CNyxPanel::CNyxPanel()
    : m_fill(RGB(0xFF, 0xFF, 0xFF)), m_second(RGB(0xF5, 0xF5, 0xF5)), m_topShadow(false), m_bottomBand(false)
{
    m_fillBrush.Reset(CreateSolidBrush(m_fill));
}

std::unique_ptr<CNyxPanel> CNyxPanel::CreateObject(const char* className)
{
    for (const PanelClass& entry : kPanelClasses) {
        if (className && strcmp(entry.name, className) == 0)
            return std::unique_ptr<CNyxPanel>(entry.create());
    }
    return nullptr;
}

bool CNyxPanel::IsPanel(HWND hwnd)
{
    return hwnd && GetPropA(hwnd, kPanelProperty) != nullptr;
}

void CNyxPanel::OnAttach()
{
    SetPropA(m_hwnd, kPanelProperty, (HANDLE)this);
}

void CNyxPanel::SetColours(COLORREF fill, COLORREF second)
{
    m_fill = fill;
    m_second = second;
    // The brush must follow the colour: DrawPanel paints with m_fill while GetChildBrush hands out
    // the brush, and controls would otherwise stand out as patches.
    m_fillBrush.Reset(CreateSolidBrush(fill));
}

// Starts from the whole client area and subtracts the overlap with each visible sibling. For a
// borderless panel at screen (100,100)-(300,200), a control at (150,120)-(250,140) leaves the hole
// (50,20)-(150,40).
void CNyxPanel::UpdateClipRegion()
{
    m_cutOuts.clear();
    RECT client = GetClientRect();
    m_clip.Reset(CreateRectRgnIndirect(&client));
    RECT panel = GetWindowRect();
    HWND parent = GetParent();
    std::vector<HWND> statics;
    for (HWND sibling = GetWindow(parent, GW_CHILD); sibling; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
        // Shown by its own style: a dialog sets up its panels before it is itself shown,
        // when IsWindowVisible is false for every control.
        if (sibling == m_hwnd || !(GetWindowLongPtrA(sibling, GWL_STYLE) & WS_VISIBLE))
            continue;
        RECT other = {}, overlap = {};
        ::GetWindowRect(sibling, &other);
        if (!IntersectRect(&overlap, &panel, &other))
            continue;
        // Overlaps are found in screen coordinates, but the region needs the panel's own.
        MapWindowPoints(HWND_DESKTOP, m_hwnd, reinterpret_cast<POINT*>(&overlap), 2);
        GdiObject<HRGN> hole(CreateRectRgnIndirect(&overlap));
        CombineRgn(m_clip, m_clip, hole, RGN_DIFF);
        m_cutOuts.push_back(overlap);
        // Collected in walk order and placed in reverse, each directly after the panel: for A and
        // B, B goes first and A then slips in between, giving panel, A, B.
        if (CSkinPictureStatic::IsPictureStatic(sibling))
            statics.push_back(sibling);
    }
    // The skin's own statics on the panel come right after it, in their order, so that they
    // paint over it. Moved after the walk: moving them during it would revisit them.
    for (auto it = statics.rbegin(); it != statics.rend(); ++it)
        SetWindowPos(*it, m_hwnd, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Only a control lying wholly within the panel gets the brush; shared edges count as inside. One
// that sticks out by a pixel gets false, and *brush is left as it was. The brush stays the
// panel's, so the caller must not delete it.
bool CNyxPanel::GetChildBrush(HWND child, HBRUSH* brush) const
{
    RECT panel = GetWindowRect(), rect = {};
    if (!child || !::GetWindowRect(child, &rect))
        return false;
    if (rect.left < panel.left || rect.top < panel.top || rect.right > panel.right || rect.bottom > panel.bottom)
        return false;
    *brush = m_fillBrush;
    return true;
}

// The first dialog to ask decides the face for the whole process. WM_SETFONT doesn't pass
// ownership, so the font must stay alive while controls use it.
HFONT CNyxPanel::FitBoldFont(HWND dialog)
{
    static HFONT font = nullptr;  // process-wide, made once
    if (!font) {
        LOGFONTA face = DialogFontFace(dialog);
        face.lfWeight = FW_BOLD;
        font = CreateFontIndirectA(&face);
    }
    return font;
}

// Moves the panel to the controls' common bounds widened by margin: (20,30)-(120,50) and
// (20,60)-(220,80) with margin 8 give (12,22)-(228,88). Null handles are skipped, and with no
// control left the panel stays where it is.
void CNyxPanel::FitAroundControlList(int margin, int boldId, std::initializer_list<HWND> controls)
{
    RECT area = {};
    bool any = false;
    HWND parent = GetParent();
    for (HWND control : controls) {
        if (!control)
            continue;
        RECT rect = RectInParent(control);
        if (any)
            UnionRect(&area, &area, &rect);
        else
            area = rect;
        any = true;
        // kAllBold takes the text statics only, kNoneBold nothing; another value is the id of the
        // control to make bold.
        bool bold = boldId == kAllBold ? IsTextStatic(control) : boldId != kNoneBold && GetDlgCtrlID(control) == boldId;
        if (bold)
            SendMessageA(control, WM_SETFONT, (WPARAM)FitBoldFont(parent), TRUE);
    }
    if (!any)
        return;
    InflateRect(&area, margin, margin);
    Move(area.left, area.top, area.right - area.left, area.bottom - area.top);
}

// Keeps the top left corner and takes the window's bottom right one: a panel at (10,10) and a
// window ending at (300,200) give 290 by 190.
void CNyxPanel::ExtendToWindow(HWND window)
{
    RECT panel = GetRectInParent(), other = RectInParent(window);
    Move(panel.left, panel.top, other.right - panel.left, other.bottom - panel.top);
}

// Also moves the panel to its parent's top left corner; the height is kept.
void CNyxPanel::MatchWidth(HWND window)
{
    RECT panel = GetRectInParent(), client = {};
    ::GetClientRect(window, &client);
    Move(0, 0, client.right - client.left, panel.bottom - panel.top);
}

// The top shadow wins when both flags are set. With neither, nothing is drawn and the dialog's
// colour from OnPaint remains.
void CNyxPanel::DrawPanel(HDC dc, const RECT& rect)
{
    Graphics graphics(dc);
    int x = rect.left, y = rect.top, w = rect.right - rect.left, h = rect.bottom - rect.top;
    Color fill = OpaqueColour(m_fill);
    SolidBrush fillBrush(fill);
    Pen black(Color(255, 0, 0, 0)), white(Color(255, 255, 255, 255));
    if (m_topShadow) {
        graphics.FillRectangle(&fillBrush, x, y, w, h);
        // The gradient ends in the plain fill, so the band runs into the panel without an edge.
        LinearGradientBrush band(Rect(x, y, w, 10), ScaledColour(m_fill, 10, 64), fill, LinearGradientModeVertical);
        graphics.FillRectangle(&band, x, y, w, 10);
        graphics.DrawLine(&black, x, y, x + w, y);
        graphics.DrawLine(&white, x, y + 1, x + w, y + 1);
        graphics.DrawLine(&black, x, y + 2, x + w, y + 2);
    } else if (m_bottomBand) {
        // The fill stops where the band starts: at a height of 60 it covers rows 0 to 49 and the
        // band 50 to 59.
        int top = y + h - 10;
        graphics.FillRectangle(&fillBrush, x, y, w, h - 10);
        LinearGradientBrush band(Rect(x, top, w, 10), ScaledColour(m_fill, 20, 128), OpaqueColour(m_second),
                                 LinearGradientModeVertical);
        graphics.FillRectangle(&band, x, top, w, 10);
        graphics.DrawLine(&black, x, top, x + w, top);
        graphics.DrawLine(&white, x, top + 1, x + w, top + 1);
        graphics.DrawLine(&black, x, top + 2, x + w, top + 2);
    }
}

void CNyxPanel::OnPaint()
{
    ui::PaintDC dc(m_hwnd);
    RECT client = GetClientRect();
    // The clip acts on the copy to the screen, so DrawPanel may fill the whole buffer without
    // painting over siblings.
    if (m_clip)
        SelectClipRgn(dc, m_clip);
    ui::OffscreenDC buffer(dc, client.right, client.bottom);
    if (buffer.IsValid()) {
        // What DrawPanel leaves untouched keeps the dialog's colour.
        FillRect(buffer, &client, (HBRUSH)SendMessageA(GetParent(), WM_CTLCOLORDLG, (WPARAM)(HDC)buffer, (LPARAM)m_hwnd));
        DrawPanel(buffer, client);
        buffer.CopyTo(dc);
    }
    SelectClipRgn(dc, nullptr);
}

LRESULT CNyxPanel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as erased; OnPaint covers it in one copy, and erasing first would
        // flicker.
        return 1;
    case WM_DESTROY:
        // The derived class cleans up first, while the brush and the property still exist. The
        // property must go before the window does.
        OnDestroyPanel();
        m_fillBrush.Reset(nullptr);
        RemovePropA(m_hwnd, kPanelProperty);
        break;
    }
    return DefaultProc(message, wParam, lParam);
}
