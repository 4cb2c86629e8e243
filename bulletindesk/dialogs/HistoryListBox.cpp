/*
 * Paints notifications as owner-drawn rows of a list box that belongs to a dialog. Attach comes
 * first, because the other calls send their messages to the handle it stores. Refill then adds one
 * item per record, and the dialog passes its messages to HandleOwnerDraw, which measures a row or
 * draws it from the global notification list. Rows are matched to records by position, so a change
 * in the order or length of that list needs a new Refill. A row is composed in a memory bitmap and
 * copied to the screen in one step, which avoids flicker.
 */
#include "HistoryListBox.h"

#include <commctrl.h>

#include "DeskHelpers.h"
#include "DeskStrings.h"
#include "DialogIds.h"
#include "Handles.h"
#include "MessageItem.h"

using namespace Gdiplus;

namespace {

// InflateRect in Draw takes 2 pixels off each side, so 44 of the 48 remain. DrawRecord's last text
// line runs from 28 to 28 + 16 = 44 and just fits: a smaller height cuts it off.
const int ITEM_HEIGHT = 48;

struct BarColours {
    int flag;
    ARGB normal[2];
    ARGB selected[2];
};
// The order is the precedence: flags 0x30 hold both Critical and Alert, and the first match gives
// the Critical colours. Each pair holds the two ends of the gradient.
const BarColours BAR_COLOURS[] = {
    {MF_CRITICAL, {0xFFA02828, 0xFFC85050}, {0xFFF03C3C, 0xFFFF5A5A}},
    {MF_ALERT, {0xFFA0A00A, 0xFFBEBE14}, {0xFFD2D20A, 0xFFFAFA14}},
    {MF_TECHNICAL, {0xFF5F94C8, 0xFF9AB6D0}, {0xFF7DB2E6, 0xFFB8D4EE}},
    {MF_MESSAGE, {0xFF0AAA0A, 0xFF14C814}, {0xFF32E632, 0xFF46FF46}},
    {MF_NEWS, {0xFF5A5A5A, 0xFF969696}, {0xFF8C8C8C, 0xFFC0C0C0}},
};
// Its flag 0 could match nothing, so it stands outside the table as the fallback. Selected, it has
// the same colours as a selected Technical row.
const BarColours NO_SEVERITY = {0, {0xFFC9C9D5, 0xFFDFDFE9}, {0xFF7DB2E6, 0xFFB8D4EE}};

// The reference points into constant tables and stays valid after the call. A record still holding
// the default flags of -1 has all bits set and so gets the Critical bar.
const BarColours& BarFor(int flags)
{
    for (const BarColours& bar : BAR_COLOURS) {
        if (flags & bar.flag)
            return bar;
    }
    return NO_SEVERITY;
}

// A rectangle whose two lower corners are rounded with the diameter.
void LowerRoundedPath(GraphicsPath& path, REAL x, REAL y, REAL w, REAL h, REAL diameter)
{
    // GDI+ measures angles clockwise from the x axis and joins successive pieces with straight
    // lines. The arc from 0 to 90 is the lower right corner, the one from 90 to 180 the lower
    // left, and CloseFigure adds the left side.
    path.AddLine(x, y, x + w, y);
    path.AddArc(x + w - diameter, y + h - diameter, diameter, diameter, 0, 90);
    path.AddArc(x, y + h - diameter, diameter, diameter, 90, 90);
    path.CloseFigure();
}

std::wstring Wide(const std::string& text)
{
    // The first call measures and the second converts. The explicit size keeps the terminator out
    // of the count. An empty text measures 0 and skips the second call.
    int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), (int)text.size(), nullptr, 0);
    std::wstring wide((size_t)length, L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, text.c_str(), (int)text.size(), &wide[0], length);
    return wide;
}

void DrawLine(Graphics& graphics, const std::wstring& text, const Font& font, RectF rect, const Brush& brush,
              bool right)
{
    StringFormat format;
    format.SetTrimming(StringTrimmingEllipsisWord);
    format.SetFormatFlags(StringFormatFlagsNoWrap);
    format.SetAlignment(right ? StringAlignmentFar : StringAlignmentNear);
    graphics.DrawString(text.c_str(), (INT)text.size(), &font, rect, &format, &brush);
}

}  // namespace

// The fonts are GDI+ objects, so GDI+ must be started before this object is built and stay started
// until it is destroyed. GenericSansSerif returns an object shared by GDI+, hence the Clone for
// the owning pointer.
CHistoryListBox::CHistoryListBox()
    : m_listBox(nullptr),
      m_tooltip(nullptr),
      m_family(new FontFamily(L"Arial"))
{
    // A system without Arial draws with its sans-serif family rather than nothing.
    if (m_family->GetLastStatus() != Ok)
        m_family.reset(FontFamily::GenericSansSerif()->Clone());
    // Sizes are in pixels to match the fixed row height and line positions; points would grow with
    // the screen's DPI.
    m_bold.reset(new Font(m_family.get(), 12, FontStyleBold, UnitPixel));
    m_regular.reset(new Font(m_family.get(), 10, FontStyleRegular, UnitPixel));
}

CHistoryListBox::~CHistoryListBox()
{
    if (m_tooltip)
        DestroyWindow(m_tooltip);
}

void CHistoryListBox::Attach(HWND listBox)
{
    m_listBox = listBox;
    m_tooltip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, GetParent(listBox), nullptr, nullptr, nullptr);
    // Without a tooltip the list box still works, as its handle is already stored.
    if (!m_tooltip)
        return;
    // The tool structure takes a non-const pointer, so the text needs a writable buffer. For an
    // empty string, &tip[0] still points to a terminator.
    static std::string tip;
    tip = DeskString(IDS_DOUBLE_CLICK).substr(0, 80);
    TOOLINFOA tool = {};
    tool.cbSize = sizeof tool;
    // TTF_IDISHWND makes uId a window handle, so the whole list box is the tool. TTF_SUBCLASS lets
    // the tooltip watch the box's mouse messages itself, and the dialog need not relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = GetParent(listBox);
    tool.uId = (UINT_PTR)listBox;
    tool.lpszText = &tip[0];
    SendMessageA(m_tooltip, TTM_ADDTOOLA, 0, (LPARAM)&tool);
}

void CHistoryListBox::Refill(const NotificationList& list)
{
    SendMessageA(m_listBox, WM_SETREDRAW, FALSE, 0);
    SendMessageA(m_listBox, LB_RESETCONTENT, 0, 0);
    // The box must lack LBS_HASSTRINGS: the index is then stored as the item's value. With that
    // style it would be read as a pointer to text.
    for (size_t i = 0; i < list.size(); ++i)
        SendMessageA(m_listBox, LB_ADDSTRING, 0, (LPARAM)i);
    // Turning redraw on does not repaint what was held back, so the box is invalidated as well.
    SendMessageA(m_listBox, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(m_listBox, nullptr, TRUE);
}

// Gives LB_ERR (-1) when nothing is selected, as after a Refill, so test it before indexing the
// list.
int CHistoryListBox::GetCurSel() const
{
    return (int)SendMessageA(m_listBox, LB_GETCURSEL, 0, 0);
}

void CHistoryListBox::Measure(MEASUREITEMSTRUCT* measure) const
{
    measure->itemHeight = ITEM_HEIGHT;
}

bool CHistoryListBox::HandleOwnerDraw(UINT message, WPARAM wParam, LPARAM lParam, int id, INT_PTR* result) const
{
    // Both messages carry the control's id in wParam. Other messages may hold the same number
    // there by chance, so the message is tested too, and result stays untouched unless one was
    // handled.
    if (wParam != (WPARAM)id)
        return false;
    if (message == WM_MEASUREITEM)
        Measure(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
    else if (message == WM_DRAWITEM)
        Draw(reinterpret_cast<DRAWITEMSTRUCT*>(lParam), TheNotificationList());
    else
        return false;
    *result = TRUE;
    return true;
}

void CHistoryListBox::Draw(const DRAWITEMSTRUCT* draw, const NotificationList& list) const
{
    // Windows sends item -1 to draw the focus of an empty box. The size test covers a list that
    // has shrunk since the last Refill.
    if (draw->itemID == (UINT)-1 || draw->itemID >= list.size())
        return;
    RECT item = draw->rcItem;
    InflateRect(&item, -2, -2);
    int w = item.right - item.left, h = item.bottom - item.top;
    if (w <= 0 || h <= 0)
        return;
    MemoryDC memory(CreateCompatibleDC(draw->hDC));
    GdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(draw->hDC, w, h));
    if (!memory.IsValid() || !bitmap.IsValid())
        return;
    // The old bitmap is selected back at the end because GDI does not delete a bitmap that is
    // still selected into a DC.
    HGDIOBJ previous = SelectObject(memory, bitmap);
    {
        // The inner block ends the Graphics before BitBlt, so that its pending drawing has reached
        // the bitmap.
        Graphics graphics(memory);
        DrawRecord(graphics, list[draw->itemID], w, h, (draw->itemState & ODS_SELECTED) != 0);
    }
    BitBlt(draw->hDC, item.left, item.top, w, h, memory, 0, 0, SRCCOPY);
    SelectObject(memory, previous);
}

void CHistoryListBox::DrawRecord(Graphics& graphics, const CNotificationRecord& record, int w, int h,
                                 bool selected) const
{
    // A new bitmap has undefined contents, and white shows outside the rounded corners. The
    // selected fill, with alpha 0x40, is also blended over it.
    graphics.Clear(Color(0xFFFFFFFF));
    graphics.SetSmoothingMode(SmoothingModeHighQuality);
    graphics.SetTextRenderingHint(TextRenderingHintAntiAlias);

    GraphicsPath frame;
    // With the usual height of 44 and a wider row, this is 44 * 0.4 = 17.6 pixels.
    REAL diameter = (REAL)((w < h ? w : h) * 0.4);
    LowerRoundedPath(frame, 1, 1, (REAL)(w - 2), (REAL)(h - 2), diameter);
    SolidBrush fill(selected ? Color(0x40, 0x13, 0x76, 0xD1) : Color(0xFFF5F5F5));
    graphics.FillPath(&fill, &frame);

    const BarColours& bar = BarFor(record.flags);
    const ARGB* colours = selected ? bar.selected : bar.normal;
    LinearGradientBrush gradient(Rect(0, 0, 6, h), Color(colours[0]), Color(colours[1]),
                                 LinearGradientModeBackwardDiagonal);
    // Clipping makes the 6-pixel bar follow the rounded lower left corner. It is lifted before the
    // outline, whose outer half would otherwise be cut off.
    Region clip(&frame);
    graphics.SetClip(&clip);
    graphics.FillRectangle(&gradient, 0, 0, 6, h);
    graphics.ResetClip();
    Pen pen(selected ? Color(0xFF1376D1) : Color(0xFF404040), selected ? 2.0f : 1.0f);
    graphics.DrawPath(&pen, &frame);

    SolidBrush ink(selected ? Color(0xFF000000) : Color(0xFF202020));
    bool scheduledFlag = (record.flags & MF_SCHEDULED) != 0;
    DrawLine(graphics, Wide(record.caption), *m_bold, RectF(10, 4, (REAL)(w - 50), 14), ink, false);
    // The 50 pixels leave room for the counts and 25 more for the scheduled mark: at w = 300 the
    // text gets 250 or 225.
    DrawLine(graphics, Wide(record.text), *m_regular, RectF(10, 16, (REAL)(w - 50 - (scheduledFlag ? 25 : 0)), 12),
             ink, false);
    // Without an '@', find returns npos and substr keeps the whole name. User "ann@site" with
    // operator "bob" gives "ann [bob]".
    std::string user = record.user.substr(0, record.user.find('@'));
    std::string sender = record.operatorName.empty() ? user : user + " [" + record.operatorName + "]";
    DrawLine(graphics, Wide(sender), *m_regular, RectF(10, 28, (REAL)w, 16), ink, false);
    // nextOccurrence is already local time, while timeSent is UTC and must be converted.
    uint64_t shown = record.timeSent.empty() ? record.nextOccurrence : UtcTextToLocal(record.timeSent);
    // A rectangle starting at -10 with width w ends 10 pixels before the right edge, where the
    // text is aligned.
    DrawLine(graphics, Wide(FormatListTime(shown)), *m_regular, RectF(-10, 28, (REAL)w, 16), ink, true);
    // A count of -1 means there are no figures. With 3 acknowledged of 5 received the row shows
    // "3/5".
    if (record.received != -1 && record.acknowledged != -1) {
        DrawLine(graphics, Wide(Format("%d/%d", record.acknowledged, record.received)), *m_regular,
                 RectF(-10, 4, (REAL)w, 16), ink, true);
        if (scheduledFlag)
            DrawLine(graphics, Wide(DeskString(IDS_SCHEDULED_MARK)), *m_regular, RectF(-10, 16, (REAL)w, 16), ink,
                     true);
    }
}
