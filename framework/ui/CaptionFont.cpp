/*
 * Makes Verdana fonts from a dialog's font and finds the largest caption height the caller's test
 * accepts.
 */
#include "CaptionFont.h"

namespace ui {

HFONT CreateVerdanaFont(HWND dialog, int height)
{
    LOGFONTA face = {};
    HFONT dialogFont = dialog ? (HFONT)SendMessageA(dialog, WM_GETFONT, 0, 0) : nullptr;
    if (!dialogFont || !GetObjectA(dialogFont, sizeof face, &face))
        GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof face, &face);
    lstrcpynA(face.lfFaceName, "Verdana", LF_FACESIZE);
    face.lfHeight = height;
    face.lfWidth = 0;
    face.lfItalic = face.lfUnderline = face.lfStrikeOut = FALSE;
    // The caller owns the font and frees it with DeleteObject.
    return CreateFontIndirectA(&face);
}

int FitCaptionHeight(const std::function<bool(int height)>& fits)
{
    int height = kCaptionFontLargest;
    // The test runs before the bound is checked, so 10 is tried too: at most seven calls, from 40
    // down.
    while (!fits(height) && height > kCaptionFontSmallest)
        height -= kCaptionFontStep;
    return height;
}

}  // namespace ui
