// The pop-up's bands (laid out around the caption and text boxes, painted double-buffered)
// and its place on the screen.
#include "AgentPopup.h"

#include <algorithm>

#include "DeviceContext.h"
#include "Labelpack.h"
#include "MonitorList.h"
#include "PopupResources.h"
#include "Resources.h"

namespace {

const COLORREF kBackground = RGB(250, 250, 250);
const int kIconSize = 32;

// The visible controls a band leaves alone, by band.
struct BandExclusions {
    // A zero in controls is an empty slot that PaintPanel skips.
    int band;
    int controls[3];
};
// clang-format off
const BandExclusions kExclusions[] = {
    {IDC_POPUP_TOP_BAND,    {IDC_POPUP_CAPTION, 0, 0}},
    {IDC_POPUP_MIDDLE_BAND, {IDC_POPUP_TEXT, IDC_POPUP_ABOUT, 0}},
    {IDC_POPUP_BOTTOM_BAND, {IDC_POPUP_OK, IDC_POPUP_RECEIVED, IDC_POPUP_VERSION}},
};
// clang-format on

void Fill(HDC dc, const RECT& rect, COLORREF colour)
{
    GdiObject<HBRUSH> brush(CreateSolidBrush(colour));
    FillRect(dc, &rect, brush);
}

struct MarkedWindows {
    HWND self;
    std::vector<POINT> corners;
};

// Gathers the top left corners of the other marked pop-ups. The window being placed is left out,
// or its own corner could push it away; returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectPopup(HWND hwnd, LPARAM lParam)
{
    MarkedWindows* marked = reinterpret_cast<MarkedWindows*>(lParam);
    if (hwnd != marked->self && (UINT_PTR)GetPropA(hwnd, POPUP_WINDOW_PROPERTY) == POPUP_WINDOW_MARK) {
        RECT rect;
        GetWindowRect(hwnd, &rect);
        marked->corners.push_back(POINT{rect.left, rect.top});
    }
    return TRUE;
}

}  // namespace

// Walks diagonally from the centre until no other pop-up has exactly that corner. In a 1000 x 800
// work area a 400 x 300 window starts at (300, 250); with one pop-up there and a step of 20 it
// goes to (320, 270).
POINT ChoosePopupPosition(const RECT& workArea, SIZE size, const std::vector<POINT>& others, int step)
{
    const POINT centre = {workArea.left + (workArea.right - workArea.left - size.cx) / 2,
                          workArea.top + (workArea.bottom - workArea.top - size.cy) / 2};
    POINT at = centre;
    // Every move is checked against all of them again; the count bounds the walk.
    for (size_t moves = 0; moves <= others.size(); ++moves) {
        bool taken = std::any_of(others.begin(), others.end(),
                                 [&](const POINT& p) { return p.x == at.x && p.y == at.y; });
        if (!taken)
            break;
        at.x += step;
        at.y += step;
    }
    // The top left corner may still be inside the work area while the window's far edges are not,
    // so the size is added before comparing.
    if (at.x + size.cx > workArea.right || at.y + size.cy > workArea.bottom)
        return centre;
    return at;
}

void CAgentPopup::PlaceWindow()
{
    RECT work = CMonitorList().PlacementWorkArea();
    RECT window = GetWindowRect();
    MarkedWindows marked = {Handle(), {}};
    EnumWindows(CollectPopup, (LPARAM)&marked);
    POINT at = ChoosePopupPosition(work, SIZE{window.right - window.left, window.bottom - window.top},
                                   marked.corners, GetSystemMetrics(SM_CYCAPTION));
    // Only the position changes: the size, the Z order and the active window stay as they are.
    SetWindowPos(Handle(), NULL, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CAgentPopup::LayoutPanels()
{
    RECT client = GetClientRect();
    int width = client.right - client.left;
    RECT caption = ui::Window(GetItem(IDC_POPUP_CAPTION)).GetRectInParent();
    RECT text = ui::Window(GetItem(IDC_POPUP_TEXT)).GetRectInParent();
    // The caption box's distance from the top is the margin for the whole layout: a box from 12 to
    // 60 gives a top band of 72.
    int margin = caption.top - client.top;
    // The caption box sits in the top band with equal margins above and below.
    int topHeight = margin + (caption.bottom - client.top);
    int middleBottom = text.bottom + 5 + margin;
    const UINT flags = SWP_NOACTIVATE;
    // The bands go to the bottom of the Z order, so the caption, text and button stay above them.
    SetWindowPos(GetItem(IDC_POPUP_TOP_BAND), HWND_BOTTOM, 0, 0, width, topHeight, flags);
    SetWindowPos(GetItem(IDC_POPUP_MIDDLE_BAND), HWND_BOTTOM, 0, topHeight, width, middleBottom - topHeight, flags);
    SetWindowPos(GetItem(IDC_POPUP_BOTTOM_BAND), HWND_BOTTOM, 0, middleBottom, width, client.bottom - middleBottom,
                 flags);
}

LRESULT CAgentPopup::Pane::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Claims the erase without doing it: the paint covers the whole band, and erasing first would
    // flicker.
    if (message == WM_ERASEBKGND)
        return 1;
    if (message == WM_PAINT) {
        m_popup.PaintPanel(Handle());
        return 0;
    }
    return DefaultProc(message, wParam, lParam);
}

void CAgentPopup::PaintPanel(HWND pane)
{
    ui::PaintDC paint(pane);
    RECT band;
    ::GetClientRect(pane, &band);
    MemoryDC memory(CreateCompatibleDC(paint));
    GdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(paint, band.right, band.bottom));
    {
        // The inner block ends the selection before the bitmap is destroyed, since GDI does not
        // delete a bitmap that is selected into a device context.
        ui::SelectedObject selected(memory, bitmap);
        int id = GetDlgCtrlID(pane);
        if (id == IDC_POPUP_TOP_BAND)
            PaintTopBand(memory, band);
        else if (id == IDC_POPUP_MIDDLE_BAND)
            PaintMiddleBand(memory, band);
        else
            PaintBottomBand(memory, band);
        // The visible controls over the band keep their own paint.
        for (const BandExclusions& entry : kExclusions) {
            if (entry.band != id)
                continue;
            for (int control : entry.controls) {
                HWND child = control ? GetItem(control) : NULL;
                // A hidden control is not cut out, so the band is painted where it would be and
                // leaves no hole.
                if (!child || !IsWindowVisible(child))
                    continue;
                RECT rect;
                ::GetWindowRect(child, &rect);
                MapWindowPoints(HWND_DESKTOP, pane, reinterpret_cast<POINT*>(&rect), 2);
                // Clips the screen's device context, not the memory one: the band is drawn whole
                // off screen and only the copy skips the controls. This must come before the
                // BitBlt.
                ExcludeClipRect(paint, rect.left, rect.top, rect.right, rect.bottom);
            }
        }
        BitBlt(paint, 0, 0, band.right, band.bottom, memory, 0, 0, SRCCOPY);
    }
}

void CAgentPopup::PaintTopBand(HDC dc, const RECT& band)
{
    Fill(dc, band, ColourFromText(m_custom.backColour));
    if (!m_custom.logo)
        return;
    RECT caption = ui::Window(GetItem(IDC_POPUP_CAPTION)).GetRectInParent();
    int margin = caption.top;
    int maxHeight = band.bottom - 8;
    // The logo may use what the caption box leaves of the width, less the margin and 8 pixels.
    int maxWidth = band.right - (caption.right - caption.left) - margin - 8;
    int width = (int)m_custom.logo->GetWidth(), height = (int)m_custom.logo->GetHeight();
    if (width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0)
        return;
    // Scaled to fit, keeping its proportions.
    double scale = std::min((double)maxWidth / width, (double)maxHeight / height);
    // At least one pixel each way, as a very long, thin logo could round down to 0.
    int drawWidth = std::max(1, (int)(width * scale)), drawHeight = std::max(1, (int)(height * scale));
    int x = band.right - drawWidth - margin + 3;
    int y = (band.bottom - drawHeight) / 2 - 1;
    Gdiplus::Graphics graphics(dc);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    // Mirrored edges, so that the scaling blends no dark border into the logo.
    Gdiplus::ImageAttributes edges;
    edges.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
    graphics.DrawImage(m_custom.logo.get(), Gdiplus::Rect(x, y, drawWidth, drawHeight), 0, 0, width, height,
                       Gdiplus::UnitPixel, &edges);
}

void CAgentPopup::PaintMiddleBand(HDC dc, const RECT& band)
{
    Fill(dc, band, kBackground);
    GdiObject<HBITMAP> corner(LoadBitmapA(Instance(), MAKEINTRESOURCEA(IDB_POPUP_MIDDLE)));
    // Without the bitmap the band keeps its plain background.
    if (!corner.IsValid())
        return;
    BITMAP info = {};
    GetObjectA(corner, sizeof info, &info);
    MemoryDC source(CreateCompatibleDC(dc));
    ui::SelectedObject selected(source, corner);
    BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
}

void CAgentPopup::PaintBottomBand(HDC dc, const RECT& band)
{
    Fill(dc, band, m_severity.colour);
    // The colour is already filled in, so a missing label module or icon costs only the icon.
    HMODULE labels = GetLabelModule();
    if (!labels)
        return;
    IconHandle icon(ui::LoadIconResource(m_severity.icon, kIconSize, kIconSize, labels));
    // Serves as both x and y, so the gap to the left equals the one above: 14 pixels in a band 60
    // high.
    int at = (band.bottom - kIconSize) / 2;
    if (icon.IsValid())
        DrawIconEx(dc, at, at, icon, kIconSize, kIconSize, 0, NULL, DI_NORMAL);
}
