// The product branding from the resource library labelpack.dll beside the program: texts,
// colours ("red,green,blue" texts) and bitmaps by id, severity icons by name through the
// library's handle. The library is loaded on first use and kept for the process's life.
#pragma once

#include <windows.h>

// Resource ids of labelpack.dll.
enum : UINT {
    LABEL_PRODUCT_NAME = 1,
    LABEL_CAPTION_COLOUR = 3,
    LABEL_COMPANY_NAME = 5,
    LABEL_PRODUCT_ABBREVIATION = 7,
    LABEL_HEADING_COLOUR = 18,
};

// The text shown in place of every string while the library cannot be loaded.
extern const char LABELPACK_MISSING_TEXT[];  // "labelpack.dll missing!"

// String id in one buffer shared by every lookup (the next lookup overwrites it: copy what
// you keep); empty when the id does not exist. Without the library the buffer holds
// LABELPACK_MISSING_TEXT, and the next call tries to load it again.
const char* LoadLabelString(UINT id);
// The library's handle, or null when it cannot be loaded.
HMODULE GetLabelModule();
// String id as three decimal numbers separated by ","; true only when all three exist. A
// missing piece leaves its output and those after it unchanged.
bool GetLabelColour(UINT id, int* red, int* green, int* blue);
// Bitmap id of the library (the caller deletes it), or null.
HBITMAP LoadLabelBitmap(UINT id);

// The library's full path; by default labelpack.dll in the program's folder. A test names
// another path (null: the default again); the library loaded before is released.
void SetLabelpackPath(const char* path);
