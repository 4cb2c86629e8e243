/*
 * Makes an ordinary BUTTON window and subclasses it, so that the skin paints it with the colours
 * held here. The flat flag, set at the end of Create, decides the background, whether a shape is
 * drawn and how wide the button wants to be, so measure it only after Create.
 */
#include "HeaderButton.h"

using namespace Gdiplus;

CHeaderButton::CHeaderButton() : m_flat(false), m_product(SkinProductColour())
{
    m_textColour = RGB(0, 0, 0);
    m_outerTop = RGB(0xFF, 0xFF, 0xFF);
    m_outerBottom = RGB(0xC8, 0xC8, 0xC8);
    m_innerTop = RGB(0xFF, 0xFF, 0xFF);
    m_innerBottom = RGB(0xE1, 0xE1, 0xE1);
    m_border = SkinHeadingColour();
}

bool CHeaderButton::Create(const char* text, DWORD style, const RECT& rect, HWND parent, UINT id, bool flat)
{
    HWND hwnd = CreateWindowExA(0, "BUTTON", text, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                                rect.bottom - rect.top, parent, (HMENU)(UINT_PTR)id, nullptr, nullptr);
    if (!hwnd)
        return false;
    SendMessageA(hwnd, WM_SETFONT, SendMessageA(parent, WM_GETFONT, 0, 0), FALSE);
    if (!SubclassWindow(hwnd)) {
        // Without the subclass an unskinned button would be left on the parent.
        DestroyWindow(hwnd);
        return false;
    }
    m_flat = flat;
    return true;
}

std::unique_ptr<Gdiplus::Font> CHeaderButton::MakeFont() const
{
    return MakeSkinFont(L"Arial", 10, FontStyleRegular);
}

int CHeaderButton::IdealWidth()
{
    // A glassy button gets 20 pixels more: a base width of 60 becomes 80.
    return CSkinButton::IdealWidth() + (m_flat ? 0 : 20);
}

void CHeaderButton::DrawBackground(Graphics& graphics, const Rect& rect)
{
    SolidBrush product(OpaqueColour(m_product));
    // At alpha 200 of 255 the product colour shows through faintly: a channel of 0 comes out as
    // 200.
    SolidBrush white(Color(200, 255, 255, 255));
    if (m_flat) {
        graphics.FillRectangle(&product, rect);
        graphics.FillRectangle(&white, rect);
        return;
    }
    Rect top(rect.X, rect.Y, rect.Width, rect.Height / 2);
    graphics.FillRectangle(&product, top);
    graphics.FillRectangle(&white, top);
    // The row just below the top half.
    int row = rect.Y + rect.Height / 2;
    Pen productPen(OpaqueColour(m_product), 1), whitePen(Color(200, 255, 255, 255), 1);
    graphics.DrawLine(&productPen, rect.X, row, rect.GetRight() - 1, row);
    graphics.DrawLine(&whitePen, rect.X, row, rect.GetRight() - 1, row);
}
