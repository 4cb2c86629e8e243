// Checks the SQLite library the way the gateway does and opens a database in the current
// folder; reports by exit code 16 plus bit 1 the library was found, bit 2 the database
// opened, bit 4 a counter could be read. argv[1] names the trace module to load by its
// full path; traces go to trace.txt in the current folder.
#include <stdio.h>
#include <string.h>

#include "Database.h"
#include "TraceClient.h"

static int TraceConfig(void*, const char* item, char* buffer, int size)
{
    if (!item || strcmp(item, "TraceFileName") != 0)
        return -1;
    snprintf(buffer, (size_t)size, "%s", "trace.txt");
    return (int)strlen(buffer) + 1;
}

int main(int argc, char** argv)
{
    if (argc > 1)
        TraceClientSetModuleLibrary(argv[1]);
    TraceClientLoad(TraceConfig, nullptr);
    int code = 16;
    if (CDatabase::IsSqliteLibraryPresent())
        code |= 1;
    {
        CDatabase database("child.db");
        if (database.IsOpen())
            code |= 2;
        int value = 0;
        if (database.GetParamInt("NextMessageID", &value) && value == 1)
            code |= 4;
    }
    TraceClientUnload();
    return code;
}
