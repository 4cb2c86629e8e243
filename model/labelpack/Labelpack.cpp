/*
 * Looks up strings, colours and bitmaps in a resource DLL through one cached module handle.
 * Lookups get the handle from GetLabelModule, which loads the library when none is held; a failed
 * load leaves it null, so the next lookup tries again. GetLabelColour parses a copy of the text
 * that LoadLabelString puts in the shared buffer.
 */
#include "Labelpack.h"

#include <stdlib.h>
#include <string.h>

#include <string>

const char LABELPACK_MISSING_TEXT[] = "labelpack.dll missing!";

namespace {

char s_text[1024];
// Kept for the process's life: never freed while the process ends.
HMODULE s_module;
std::string s_path;

std::string DefaultPath()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    // A result equal to the buffer size means a truncated path; the empty return then makes
    // GetLabelModule skip loading.
    if (length == 0 || length >= sizeof path)
        return "";
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\') + 1) + "labelpack.dll";
}

}  // namespace

void SetLabelpackPath(const char* path)
{
    if (s_module)
        FreeLibrary(s_module);
    // Only the handle is cleared here; the next lookup does the loading, from the new path.
    s_module = NULL;
    s_path = path ? path : "";
}

HMODULE GetLabelModule()
{
    if (!s_module) {
        // By full path only: a library of that name elsewhere on the search path is never used.
        std::string path = s_path.empty() ? DefaultPath() : s_path;
        if (!path.empty())
            s_module = LoadLibraryExA(path.c_str(), NULL, 0);
    }
    return s_module;
}

const char* LoadLabelString(UINT id)
{
    HMODULE module = GetLabelModule();
    if (!module) {
        lstrcpynA(s_text, LABELPACK_MISSING_TEXT, sizeof s_text);
        return s_text;
    }
    if (LoadStringA(module, id, s_text, sizeof s_text) <= 0)
        s_text[0] = '\0';
    return s_text;
}

bool GetLabelColour(UINT id, int* red, int* green, int* blue)
{
    char text[80];
    lstrcpynA(text, LoadLabelString(id), sizeof text);
    if (!GetLabelModule())
        return false;
    int* outputs[3] = {red, green, blue};
    const char* piece = text;
    // atoi stops at the comma: "0,51,153" is read from "0,51,153", "51,153" and "153", giving 0,
    // 51 and 153.
    for (int i = 0; i < 3; ++i) {
        if (!piece)
            return false;
        *outputs[i] = atoi(piece);
        const char* comma = strchr(piece, ',');
        piece = comma ? comma + 1 : nullptr;
    }
    return true;
}

HBITMAP LoadLabelBitmap(UINT id)
{
    HMODULE module = GetLabelModule();
    return module ? LoadBitmapA(module, MAKEINTRESOURCEA(id)) : NULL;
}
