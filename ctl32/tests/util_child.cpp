// Child program of util_test: runs the step named by its argument. Programming errors end
// the process through the assertion report (exit code 3); "reached" is printed just before
// the failing call. The report box closes itself after a second.
#include <stdio.h>

#include "ChildMain.h"
#include "NyxBase.h"
#include "util.h"
#include "zorbassert.h"

namespace {

// A caller's bad %s argument: reported, turned into a text, and the program goes on.
int FormatFault(int, char**)
{
    const char* bad = reinterpret_cast<const char*>(static_cast<UINT_PTR>(16));
    char* text = FormatString("%s", bad);
    printf("text=<%s>\n", text);
    delete[] text;
    text = FormatString("after %d", 7);
    printf("text=<%s>\n", text);
    delete[] text;
    return 0;
}

// A string of user32 loaded into a buffer that it fills exactly.
int LoadStringFills(int, char**)
{
    HINSTANCE hUser32 = LoadLibraryExA("user32.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    SetModuleInstances(nullptr, hUser32);
    char probe[256];
    UINT id = 1;
    int length = 0;
    for (; id < 1000 && length < 2; id++)
        length = LoadStringA(hUser32, id, probe, sizeof probe);
    if (length < 2)
        return 1;
    char buf[256];
    ChildReached();
    LoadStringBuf(id - 1, buf, length + 1);
    return 0;
}

int UnsetFolderKind(int, char**)
{
    ChildReached();
    GetProgramFolder(2);
    return 0;
}

int FolderKindRange(int, char**)
{
    ChildReached();
    SetProgramFolder(GP_MAX, "C:\\");
    return 0;
}

// clang-format off
const ChildScenario kScenarios[] = {
    {"format-fault", FormatFault},
    {"loadstring-fills", LoadStringFills},
    {"unset-folder-kind", UnsetFolderKind},
    {"folder-kind-range", FolderKindRange},
};
// clang-format on

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios, CloseReportBoxesByThemselves);
