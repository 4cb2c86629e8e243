/*
 * Builds a pop-up's look in two layers: a complete set of defaults, then whatever the
 * customisation bundle carries on top of them, so a bundle that cannot be opened or recognised
 * still leaves a usable look. The flags pick the sound through the severity table, and a walk over
 * its RIFF chunks decides whether it is kept. Colours stay hexadecimal text here; ColourFromText
 * turns them into a COLORREF when one is needed.
 */
#include "PopupCustomisation.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "CustomBundle.h"
#include "GdiPlus.h"
#include "Labelpack.h"
#include "PopupSeverity.h"
#include "TraceClient.h"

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
    // A position past the end gives digit 0, so "FF" becomes red 255 with green and blue 0.
    int high = at < text.size() ? HexDigit(text[at]) : 0;
    int low = at + 1 < text.size() ? HexDigit(text[at + 1]) : 0;
    return high * 16 + low;
}

uint32_t LittleEndian32(const BYTE* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

}  // namespace

bool IsWellFormedWav(const std::vector<BYTE>& wav)
{
    const size_t size = wav.size();
    const BYTE* bytes = wav.data();
    if (size < 12 || memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0)
        return false;
    // The RIFF size counts from byte 8; it must not reach past what was stored.
    uint64_t end = 8 + (uint64_t)LittleEndian32(bytes + 4);
    if (end > size)
        return false;
    bool format = false, data = false;
    // The offsets are 64-bit so that a chunk size near 4 GB cannot wrap round and pass the check
    // against end.
    for (uint64_t at = 12; at + 8 <= end;) {
        uint32_t chunk = LittleEndian32(bytes + at + 4);
        uint64_t next = at + 8 + chunk;
        if (next > end)
            return false;
        if (memcmp(bytes + at, "fmt ", 4) == 0)
            format = chunk >= 16;
        else if (memcmp(bytes + at, "data", 4) == 0)
            data = true;
        // Chunks start at even offsets: a 57-byte chunk is followed by a pad byte that its size
        // does not count.
        at = next + (chunk & 1);
    }
    return format && data;
}

COLORREF ColourFromText(const std::string& text)
{
    return RGB(HexPair(text, 0), HexPair(text, 2), HexPair(text, 4));
}

void SetDefaultCustomisation(PopupCustomisation* pCustom)
{
    pCustom->textColour = kBundleDefaultTextColour;
    int red = 0, green = 0, blue = 0;
    GetLabelColour(LABEL_CAPTION_COLOUR, &red, &green, &blue);
    // The masks hold each part to two digits, so 0, 51, 153 reads 003399.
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
    // An item the bundle leaves empty must not erase its default.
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
    // The player trusts the sizes inside the file: a sound whose chunks do not fit the bytes
    // stored is not played, and the system sound stands in.
    if (!pCustom->sound.empty() && !IsWellFormedWav(pCustom->sound)) {
        TracePrintf("LoadCustomisation - the bundle's sound (%u bytes) is not a whole WAV file: skipped\n",
                    (unsigned)pCustom->sound.size());
        pCustom->sound.clear();
    }
}
