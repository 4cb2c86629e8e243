// Resources of a module (null: the program's own): strings, raw data (PNG and other
// custom types), icons at a given size.
#pragma once

#include <windows.h>

#include <string>

namespace ui {

// The string; empty when the id does not exist.
std::string LoadResString(UINT id, HINSTANCE module = nullptr);

// The bytes of a resource, which stay mapped as long as the module is loaded; false when
// it does not exist.
bool LoadResourceData(const char* name, const char* type, const void** data, DWORD* size, HINSTANCE module = nullptr);

// An icon at the size asked (0, 0: the system's large icon size); the caller destroys it
// (IconHandle). Null when it does not exist.
HICON LoadIconResource(const char* name, int width = 0, int height = 0, HINSTANCE module = nullptr);

}  // namespace ui
