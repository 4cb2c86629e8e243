/*
 * Fetches strings, raw bytes and icons from a module's resources, a null module meaning the
 * program's executable.
 */
#include "Resources.h"

namespace ui {

namespace {

HINSTANCE OrOwn(HINSTANCE module)
{
    return module ? module : GetModuleHandleA(nullptr);
}

}  // namespace

std::string LoadResString(UINT id, HINSTANCE module)
{
    // A string resource holds at most 4097 characters in its table.
    char text[4100];
    int length = LoadStringA(OrOwn(module), id, text, sizeof text);
    // LoadStringA returns the length without the null, or 0 on failure, which becomes an empty
    // string.
    return std::string(text, length > 0 ? length : 0);
}

bool LoadResourceData(const char* name, const char* type, const void** data, DWORD* size, HINSTANCE module)
{
    HINSTANCE from = OrOwn(module);
    HRSRC found = FindResourceA(from, name, type);
    HGLOBAL loaded = found ? LoadResource(from, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    // The outputs are written only past this point, so a failure leaves them untouched.
    if (!bytes)
        return false;
    *data = bytes;
    *size = SizeofResource(from, found);
    return true;
}

HICON LoadIconResource(const char* name, int width, int height, HINSTANCE module)
{
    // A single zero does not select the system size.
    UINT flags = width == 0 && height == 0 ? LR_DEFAULTSIZE : 0;
    return (HICON)LoadImageA(OrOwn(module), name, IMAGE_ICON, width, height, flags);
}

}  // namespace ui
