/*
 * Caches two colours of the label pack in process-wide variables. The getters fill them on first
 * use, and a later LoadConsoleColours replaces both.
 */
#include "ConsoleColours.h"

#include <stdio.h>

#include "Labelpack.h"

namespace {

bool g_loaded = false;
COLORREF g_product = RGB(0, 0, 0);
COLORREF g_heading = RGB(0, 0, 0);

void EnsureLoaded()
{
    if (!g_loaded)
        LoadConsoleColours();
}

}  // namespace

void LoadConsoleColours()
{
    int red = 0, green = 0, blue = 0;
    GetLabelColour(LABEL_CAPTION_COLOUR, &red, &green, &blue);
    g_product = RGB(red, green, blue);
    // Without a heading colour of its own, the label pack gives headings the product colour.
    g_heading = GetLabelColour(LABEL_HEADING_COLOUR, &red, &green, &blue) ? RGB(red, green, blue) : g_product;
    g_loaded = true;
}

COLORREF ProductColour()
{
    EnsureLoaded();
    return g_product;
}

COLORREF HeadingColour()
{
    EnsureLoaded();
    return g_heading;
}

void FormatColourText(COLORREF colour, char out[7])
{
    // Six digits and the terminator: RGB(255, 128, 0) gives FF8000.
    snprintf(out, 7, "%02X%02X%02X", GetRValue(colour), GetGValue(colour), GetBValue(colour));
}
