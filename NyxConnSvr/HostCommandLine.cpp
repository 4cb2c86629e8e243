#include "HostCommandLine.h"

#include <string.h>

namespace {

// The text of a switch runs to the next blank.
bool SwitchIs(const char* text, const char* name, bool prefix)
{
    size_t length = strlen(name);
    if (_strnicmp(text, name, length) != 0)
        return false;
    char next = text[length];
    return prefix || next == '\0' || next == ' ' || next == '\t';
}

}  // namespace

HostSwitch ParseHostSwitch(const char* commandLine)
{
    for (const char* p = commandLine; p && *p; ++p) {
        if (*p != '-' && *p != '/')
            continue;
        const char* text = p + 1;
        if (SwitchIs(text, "UnregServer", false))
            return HOST_SWITCH_UNREGSERVER;
        if (SwitchIs(text, "RegServer", false))
            return HOST_SWITCH_REGSERVER;
        if (SwitchIs(text, "Service", false))
            return HOST_SWITCH_SERVICE;
        if (SwitchIs(text, "RunAsApp", true))
            return HOST_SWITCH_RUNASAPP;
    }
    return HOST_SWITCH_NONE;
}
