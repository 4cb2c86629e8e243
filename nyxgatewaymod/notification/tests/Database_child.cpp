// Database_child open <trace module>: checks the SQLite library the way the gateway does and
// opens a database in the current folder; reports by exit code 16 plus bit 1 the library
// was found, bit 2 the database opened, bit 4 a counter could be read. The trace module is
// loaded by its full path; traces go to trace.txt in the current folder.
#include <stdio.h>
#include <string.h>

#include "ChildMain.h"
#include "Database.h"
#include "TraceClient.h"

namespace {

int TraceConfig(void*, const char* item, char* buffer, int size)
{
    if (!item || strcmp(item, "TraceFileName") != 0)
        return -1;
    snprintf(buffer, (size_t)size, "%s", "trace.txt");
    return (int)strlen(buffer) + 1;
}

int Open(int argc, char** argv)
{
    if (argc > 0)
        TraceClientSetModuleLibrary(argv[0]);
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

const ChildScenario kScenarios[] = {
    {"open", Open},
};

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios);
