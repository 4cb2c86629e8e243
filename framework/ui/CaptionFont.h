// The font of a notification's caption, as the pop-up's caption box shows it and the
// console's preview of the pop-up shows it again: the dialog's font with the face Verdana,
// 40 pixels high, and 5 pixels smaller each time the caption does not fit its box, down to
// 10, where it stays whether it fits or not.
#pragma once

#include <windows.h>

#include <functional>

namespace ui {

const int kCaptionFontLargest = 40, kCaptionFontStep = 5, kCaptionFontSmallest = 10;

// The dialog's font (the default GUI font's when it has none) with the face Verdana at the
// height, neither italic, underlined nor struck out: the pop-up's fonts, the caption's among them.
HFONT CreateVerdanaFont(HWND dialog, int height);

// The height the caption takes: fits is asked from the largest height down, and the height
// it was last asked about is returned, so what it set up for that height stands.
int FitCaptionHeight(const std::function<bool(int height)>& fits);

}  // namespace ui
