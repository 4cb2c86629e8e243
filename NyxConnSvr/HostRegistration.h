// The registry entries of the gateway program under HKEY_CLASSES_ROOT: its AppID under
// the program's name, and the control object's class with its ProgIDs.
#pragma once

#include <string>

#include "RegistryScript.h"

extern const char GATEHUB_APPID[];      // {891B0D7C-8308-4F33-83FA-AC6F183FF5FF}
extern const char GATEHUB_APPID_KEY[];  // AppID\{891B0D7C-...}
extern const char SERVER_CLSID_TEXT[];  // {6637C2BE-703E-40E8-BA89-F47735430626}
extern const char SERVER_PROGID[];      // NyxConnSvr.NyxConnectivityServer.1
extern const char SERVER_VERSIONLESS_PROGID[];
// The AppID's DWORD that lets a plain-program gateway register for every client.
extern const char GATEHUB_ROT_FLAGS_VALUE[];  // ROTFlags
const unsigned long GATEHUB_ROT_ALLOW_ANY_CLIENT = 1;

// Writes ROTFlags 1 under the AppID key; the registry's result.
long SetRotFlags();

// The AppID named after the program: "NyxConnSvr" in general, "gatehub" when the module
// file is gatehub.exe. Its removal takes the AppID key with it, so nothing is left.
RegistryScript AppIdScript(const std::string& moduleFileName);
// The class, both ProgIDs, LocalServer32 = the program's full path.
RegistryScript ClassScript(const std::string& modulePath);
