/*
 * Builds the library's path from the program folder, loads it, and fills a table of function
 * pointers from it by name. A static list pairs the name of every function with the byte offset of
 * its field in CtlApi, so one loop can look up and store functions of different types. Loading
 * comes before binding, and the module must stay loaded for as long as calls go through the table.
 */
#include "CtlApi.h"

#include <stddef.h>
#include <string.h>

#include <string>

#include "util.h"
#include "zorbassert.h"

namespace {

struct CtlEntry {
    const char* name;
    size_t offset;
    bool required;
};

// The same token gives the name to look up and the field to fill, so an entry cannot store one
// function in another's field.
#define CTL_ENTRY(name, required)                                                                                      \
    {                                                                                                                  \
#name, offsetof(CtlApi, name), required                                                                        \
    }
const CtlEntry kEntries[] = {
    CTL_ENTRY(ctl_version, true),
    CTL_ENTRY(ctl_installed, true),
    CTL_ENTRY(ctl_netname, true),
    CTL_ENTRY(ctl_remotename, true),
    CTL_ENTRY(ctl_bridgename, true),
    CTL_ENTRY(ctl_networks, true),
    CTL_ENTRY(ctl_pingnet, true),
    CTL_ENTRY(ctl_open, true),
    CTL_ENTRY(ctl_close, true),
    CTL_ENTRY(ctl_findslaves, true),
    CTL_ENTRY(ctl_getsession, true),
    CTL_ENTRY(ctl_call, true),
    CTL_ENTRY(ctl_hangup, true),
    CTL_ENTRY(ctl_nsessions, true),
    CTL_ENTRY(ctl_connected, true),
    CTL_ENTRY(ctl_send, true),
    CTL_ENTRY(ctl_sendex, false),
    CTL_ENTRY(ctl_sendif, true),
    CTL_ENTRY(ctl_sendto, false),
    CTL_ENTRY(ctl_subset, true),
    CTL_ENTRY(ctl_pause, true),
    CTL_ENTRY(ctl_helpreq, true),
    CTL_ENTRY(ctl_maxpacket, true),
    CTL_ENTRY(ctl_openremote, true),
    CTL_ENTRY(ctl_closeremote, true),
    CTL_ENTRY(ctl_callremote, true),
    CTL_ENTRY(ctl_myaddr, false),
    CTL_ENTRY(ctl_loadbridge, false),
    CTL_ENTRY(ctl_getfailedreason, false),
    CTL_ENTRY(ctl_escape, false),
    CTL_ENTRY(ctl_messagereceived, false),
    CTL_ENTRY(ctl_messageacknowledged, false),
    CTL_ENTRY(ctl_getfileinfo, false),
    CTL_ENTRY(ctl_userstatus, false),
    CTL_ENTRY(ctl_messagereport, false),
};
#undef CTL_ENTRY
// CtlApi holds nothing but function pointers, so its size divided by one pointer's size is its
// number of fields. A field added without an entry stops the build here.
static_assert(sizeof kEntries / sizeof kEntries[0] == sizeof(CtlApi) / sizeof(FARPROC),
              "one entry per function of the binding");

}  // namespace

HMODULE LoadTransportLibrary()
{
    // The folder text must end with a separator, since the file name is appended to it directly.
    const char* folder = GetProgramFolder(GP_PROGRAM);
    if (!folder)
        return NULL;
    std::string path = std::string(folder) + KESTRELNET_DLL;
    // Its own imports are found beside it, not in the current folder.
    return LoadLibraryExA(path.c_str(), NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void BindCtlApi(HMODULE module, CtlApi* api)
{
    memset(api, 0, sizeof *api);
    for (const CtlEntry& entry : kEntries) {
        FARPROC function = module ? GetProcAddress(module, entry.name) : NULL;
        if (!function && entry.required)
            AssertFailed(entry.name, "zorbctl32.h", __LINE__);
        // Copied as bytes because the fields have different function types. A failed lookup stores
        // null, which callers can test.
        memcpy(reinterpret_cast<char*>(api) + entry.offset, &function, sizeof function);
    }
    if (!api->ctl_sendex)
        api->ctl_sendex = api->ctl_send;
}
