/*
 * Scans a raw command line for switches and maps the first match to its table value.
 */
#include "ServiceCommandLine.h"

#include <string.h>

namespace {

// The text of a switch runs to the next blank.
bool SwitchIs(const char* text, const char* name, bool prefix)
{
    // For the name "Service", "-service x" matches, but "-ServiceX" does so only with prefix set.
    size_t length = strlen(name);
    if (_strnicmp(text, name, length) != 0)
        return false;
    char next = text[length];
    return prefix || next == '\0' || next == ' ' || next == '\t';
}

}  // namespace

int FindServiceSwitch(const char* commandLine, const ServiceSwitchName* table, int noneValue)
{
    for (const char* p = commandLine; p && *p; ++p) {
        if (*p != '-' && *p != '/')
            continue;
        // Rows are tried in order, so a prefix row hides later rows that begin with its name.
        for (const ServiceSwitchName* row = table; row->name; ++row)
            if (SwitchIs(p + 1, row->name, row->prefix))
                return row->value;
    }
    return noneValue;
}
