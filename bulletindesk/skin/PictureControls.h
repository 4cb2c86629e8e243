// The picture controls of single dialogs: the icon legend under the recipient list
// (CIconLabel), the labelpack banner (CBitmapStatic) and the caption preview of the
// customisation dialog (CCaptionPreview). Each paints off-screen.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <objidl.h>
#include <gdiplus.h>

#include "Handles.h"
#include "SkinControl.h"

class CIconLabel : public CSkinPictureStatic {
public:
    enum : UINT { IDS_DELIVERED = 181, IDS_ACKNOWLEDGED = 182, IDS_TIMED_OUT = 183 };
    CIconLabel() : m_images(nullptr) {}
    const char* SkinClassName() const override { return "CIconLabel"; }
    // Images 0 to 2 are shown (the caller keeps the list).
    void SetImageList(HIMAGELIST images) { m_images = images; }
    void Draw(HDC dc, const RECT& client) override;

private:
    HIMAGELIST m_images;
};

class CBitmapStatic : public CSkinPictureStatic {
public:
    enum : UINT { kLabelBitmap = 15 };
    const char* SkinClassName() const override { return "CBitmapStatic"; }
    void Draw(HDC dc, const RECT& client) override;
};

class CCaptionPreview : public CSkinPictureStatic {
public:
    CCaptionPreview();
    ~CCaptionPreview() override;
    const char* SkinClassName() const override { return "CCaptionPreview"; }

    void SetTextColour(COLORREF colour, bool redraw);
    COLORREF GetTextColour() const { return m_text; }
    void SetBackColour(COLORREF colour, bool redraw);
    COLORREF GetBackColour() const { return m_back; }
    // Works only while a logo is loaded; false otherwise.
    bool SetUseLogoColour(bool use, bool redraw);
    bool GetUseLogoColour() const { return m_useLogoColour; }
    // The colour of the logo's top-left pixel; (COLORREF)-1 without a logo.
    COLORREF GetLogoColour() const { return m_logo ? m_logoColour : (COLORREF)-1; }
    bool GetLogoSize(BITMAP* info) const;
    // Loads the picture file (any format GDI+ reads; transparent parts become black) in
    // place of the logo. An empty path only removes the logo. False, with the previous logo
    // kept, when the file does not load.
    bool SetLogo(const char* path, bool redraw);
    // Where the logo is drawn in a client rectangle (empty without a logo).
    RECT LogoRect(const RECT& client) const;
    // The box the caption (the window text) is drawn in: left of the logo, inside a margin.
    RECT CaptionRect(const RECT& client) const;
    // The height of the caption's font at the last drawing (0 before any).
    int CaptionFontHeight() const { return m_captionHeight; }

    void Draw(HDC dc, const RECT& client) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void RemoveLogo();

    enum : int { kCaptionMargin = 4 };
    COLORREF m_text, m_back, m_logoColour;
    bool m_useLogoColour;
    HBITMAP m_logo;
    int m_captionHeight;
};
