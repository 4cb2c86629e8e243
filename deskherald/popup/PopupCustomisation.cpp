#include "PopupCustomisation.h"

#include <stdio.h>

#include "CustomBundle.h"
#include "GdiPlus.h"
#include "Labelpack.h"
#include "PopupSeverity.h"

const char POPUP_BUNDLE_NAME[] = "twl-custom.dat";

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

int HexPair(const std::string& text, size_t at)
{
    int high = at < text.size() ? HexDigit(text[at]) : 0;
    int low = at + 1 < text.size() ? HexDigit(text[at + 1]) : 0;
    return high * 16 + low;
}

}  // namespace

COLORREF ColourFromText(const std::string& text)
{
    return RGB(HexPair(text, 0), HexPair(text, 2), HexPair(text, 4));
}

void SetDefaultCustomisation(PopupCustomisation* pCustom)
{
    pCustom->textColour = kBundleDefaultTextColour;
    int red = 0, green = 0, blue = 0;
    GetLabelColour(LABEL_CAPTION_COLOUR, &red, &green, &blue);
    char back[16];
    snprintf(back, sizeof back, "%02X%02X%02X", red & 0xFF, green & 0xFF, blue & 0xFF);
    pCustom->backColour = back;
    pCustom->logo.reset();
    pCustom->sound.clear();
}

void LoadCustomisation(const std::string& bundlePath, UINT flags, PopupCustomisation* pCustom)
{
    SetDefaultCustomisation(pCustom);
    CustomBundle bundle;
    BundleReadResult result = ReadCustomBundleFile(bundlePath.c_str(), &bundle);
    if (result == BUNDLE_NOT_OPENED || result == BUNDLE_NOT_A_BUNDLE)
        return;
    if (!bundle.textColour.empty())
        pCustom->textColour = bundle.textColour;
    if (!bundle.backColour.empty())
        pCustom->backColour = bundle.backColour;
    if (bundle.logo.IsPresent())
        pCustom->logo = ui::LoadPicture(bundle.logo.data.data(), bundle.logo.data.size());
    // With several severity bits, the last matching sound wins.
    int count = 0;
    const PopupSeverity* severities = AllSeverities(&count);
    for (int i = 0; i < count; ++i) {
        const BundleItem& sound = bundle.sounds[severities[i].bundleSound];
        if ((flags & severities[i].soundFlag) && sound.IsPresent())
            pCustom->sound = sound.data;
    }
}
