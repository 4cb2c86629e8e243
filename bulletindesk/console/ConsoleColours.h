// The console's two process-wide colours, read from labelpack.dll: ProductColour (colour 3)
// and HeadingColour (colour 18, else ProductColour). The application reads them at start;
// a dialog made before that (a test) reads them on first use.
#pragma once

#include <windows.h>

COLORREF ProductColour();
COLORREF HeadingColour();
// Reads both again from labelpack.dll.
void LoadConsoleColours();

// The console's two panel colours.
const COLORREF PANEL_WHITE = RGB(0xFF, 0xFF, 0xFF);
const COLORREF PANEL_GREY = RGB(0xF5, 0xF5, 0xF5);

// "RRGGBB" of a colour, red first, as the settings file and the bundle store colours.
void FormatColourText(COLORREF colour, char out[7]);
