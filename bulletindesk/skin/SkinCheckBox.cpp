/*
 * Turns a button into a picture check box once both pictures load, and otherwise leaves it to its
 * default procedure. OnAttach moves the state out of the button, and SetCheck then changes that
 * copy and asks for a repaint. The parent's WM_DRAWITEM comes back as WM_SKIN_DRAWITEM and ends in
 * DrawCheckBox, which reads the state and the hover flag. The combo box at the end only colours
 * its list.
 */
#include "SkinCheckBox.h"

using namespace Gdiplus;

namespace {

// Grey (0.3 red + 0.59 green + 0.11 blue) at half alpha.
const ColorMatrix kGreyed = {{{0.3f, 0.3f, 0.3f, 0, 0},
                              {0.59f, 0.59f, 0.59f, 0, 0},
                              {0.11f, 0.11f, 0.11f, 0, 0},
                              {0, 0, 0, 0.5f, 0},
                              {0, 0, 0, 0, 1}}};

}  // namespace

void CSkinCheckBox::OnAttach()
{
    // One missing picture frees both, so HasPictures is false and every other method takes the
    // plain path.
    if (!m_checkedImage.Load("CHECKED_PNG") || !m_uncheckedImage.Load("UNCHECKED_PNG")) {
        m_checkedImage.Free();
        m_uncheckedImage.Free();
        return;  // stays a plain check box
    }
    // The state and the kind of check box, read before the button stops keeping them.
    m_checked = (int)DefaultProc(BM_GETCHECK, 0, 0);
    // The button types are values in a shared mask, not separate bits, so they are compared whole.
    LONG_PTR type = GetStyle() & BS_TYPEMASK;
    m_auto = type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE;
    SetWindowLongPtrA(m_hwnd, GWL_STYLE, (GetStyle() & ~(LONG_PTR)BS_TYPEMASK) | BS_OWNERDRAW);
    m_pictureWidth = m_checkedImage.Width();
    m_pictureHeight = m_checkedImage.Height();
    Invalidate();
}

void CSkinCheckBox::SetCheck(int state)
{
    // No loop arises: without pictures WindowProc hands BM_SETCHECK to the button, and with them
    // SetCheck sends nothing.
    if (!HasPictures()) {
        Send(BM_SETCHECK, state);
        return;
    }
    m_checked = state;
    Invalidate(false);
}

void CSkinCheckBox::DrawCheckBox(HDC target, const RECT& client, UINT itemState)
{
    PaintOffscreen(target, client, {WM_CTLCOLORBTN, COLOR_WINDOW, CLR_INVALID}, [&](HDC buffer, int w, int h) {
        {
            // The inner block ends the Graphics before GDI draws text on the same buffer.
            Graphics graphics(buffer);
            ImageAttributes attributes;
            ColorMatrix brightened = BrightenMatrix(0.1f);
            // Disabled wins over hot, so a greyed box does not light up under the pointer.
            if (itemState & ODS_DISABLED)
                attributes.SetColorMatrix(&kGreyed);
            else if (m_hot)
                attributes.SetColorMatrix(&brightened);
            // BST_INDETERMINATE shows the unchecked picture. Either one is stretched to the
            // checked picture's size.
            ResourceImage& image = m_checked == BST_CHECKED ? m_checkedImage : m_uncheckedImage;
            graphics.DrawImage(image.Bitmap(), Rect(0, 0, m_pictureWidth, m_pictureHeight), 0, 0, image.Width(),
                               image.Height(), UnitPixel, &attributes);
        }
        std::string text = GetText();
        HFONT font = GetFont();
        HGDIOBJ oldFont = SelectObject(buffer, font ? (HGDIOBJ)font : GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(buffer, TRANSPARENT);
        SetTextColor(buffer, GetSysColor((itemState & ODS_DISABLED) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
        // With a picture 16 wide the text starts at x = 18.
        RECT box = {m_pictureWidth + 2, 2, w, h};
        RECT measured = box;
        // DT_CALCRECT draws nothing and shrinks measured to the wrapped text, so the focus frame
        // surrounds the words and not the whole box.
        DrawTextA(buffer, text.c_str(), (int)text.size(), &measured, DT_WORDBREAK | DT_CALCRECT);
        DrawTextA(buffer, text.c_str(), (int)text.size(), &box, DT_WORDBREAK);
        if (itemState & ODS_FOCUS) {
            InflateRect(&measured, 1, 0);
            DrawFocusRect(buffer, &measured);
        }
        SelectObject(buffer, oldFont);
    });
}

LRESULT CSkinCheckBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!HasPictures())
        return DefaultProc(message, wParam, lParam);
    switch (message) {
    case BM_GETCHECK:
        return m_checked;
    case BM_SETCHECK:
        SetCheck((int)wParam);
        return 0;
    case WM_LBUTTONUP:
    case WM_KEYUP: {
        // A click completes when the button is pushed and released over itself: the state
        // changes first, so the parent's BN_CLICKED handler reads the new one.
        bool pushed = (DefaultProc(BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
        // The casts to short keep coordinates negative when the mouse is released left of or above
        // the control. For WM_KEYUP the point is not used.
        POINT point = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
        RECT client = GetClientRect();
        bool completes = message == WM_LBUTTONUP ? pushed && PtInRect(&client, point) : pushed && wParam == VK_SPACE;
        // Without an auto style the state stays as it is, for the parent to set.
        if (completes && m_auto)
            SetCheck(m_checked == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
        // The button still gets the message, ends its pushed state and notifies the parent.
        break;
    }
    case WM_MOUSEMOVE:
        // TME_LEAVE reports once, so tracking is asked for again at each new entry.
        if (!m_hot) {
            m_hot = true;
            TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, m_hwnd, 0};
            TrackMouseEvent(&track);
            Invalidate(false);
        }
        break;
    case WM_MOUSELEAVE:
        m_hot = false;
        Invalidate(false);
        break;
    // DrawCheckBox covers the whole face, so erasing first would only flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_SKIN_DRAWITEM: {
        const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        DrawCheckBox(item->hDC, item->rcItem, item->itemState);
        return TRUE;
    }
    }
    return DefaultProc(message, wParam, lParam);
}

LRESULT CSkinComboBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The list's text cells take the DC's background colour and the rest takes the brush, so both
    // are white. A stock brush needs no deleting.
    if (message == WM_CTLCOLORLISTBOX) {
        SetBkColor((HDC)wParam, RGB(0xFF, 0xFF, 0xFF));
        return (LRESULT)GetStockObject(WHITE_BRUSH);
    }
    return DefaultProc(message, wParam, lParam);
}
