// Binding runs that must end through the assertion report.
#include "ChildMain.h"
#include "CtlApi.h"

namespace {

// No library: the first function looked up, ctl_version, is missing.
int BindWithoutLibrary(int, char**)
{
    CtlApi api;
    ChildReached();
    BindCtlApi(LoadLibraryA("no-such-transport.dll"), &api);
    return 0;
}

// A module of other functions: the first one missing is still named.
int BindOtherModule(int, char**)
{
    CtlApi api;
    ChildReached();
    BindCtlApi(GetModuleHandleA("kernel32.dll"), &api);
    return 0;
}

const ChildScenario kScenarios[] = {
    {"no-library", BindWithoutLibrary},
    {"other-module", BindOtherModule},
};

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios, CloseReportBoxesByThemselves);
