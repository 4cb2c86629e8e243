// The organisation's look of a pop-up from the customisation bundle twl-custom.dat in the
// agent's folder: caption colours, a logo (decoded from the bundle's bytes in memory) and
// the severity's sound. What the bundle does not carry keeps its default.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>
#include <string>
#include <vector>

// The bundle's one name in the agent's folder.
extern const char POPUP_BUNDLE_NAME[];  // twl-custom.dat

struct PopupCustomisation {
    std::string textColour;  // RRGGBB
    std::string backColour;
    std::unique_ptr<Gdiplus::Bitmap> logo;  // null: none
    std::vector<BYTE> sound;                // WAV bytes; empty: the system sounds
};

// Defaults: white caption text on labelpack colour 3; no logo and no sound.
void SetDefaultCustomisation(PopupCustomisation* pCustom);
// The defaults, then what the bundle file holds for a notification with these flags (a
// bundle cut short gives what came before the cut). GDI+ must be running.
void LoadCustomisation(const std::string& bundlePath, UINT flags, PopupCustomisation* pCustom);

// A RIFF WAVE file whose chunks (a "fmt " of at least 16 bytes and a "data") all lie
// within its RIFF size, and that within the bytes given.
bool IsWellFormedWav(const std::vector<BYTE>& wav);

// Three pairs of hexadecimal digits, red, green and blue; only 0-9 and A-F count, any
// other character (or a missing one) counts as 0.
COLORREF ColourFromText(const std::string& text);
