// gatehubsetup.exe: the gateway configuration utility, a property sheet of the gateway's
// registry settings, keys and operators.
#include <windows.h>
#include <objbase.h>

#include "CommonControls.h"
#include "SetupMain.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int showCommand)
{
    HRESULT com = CoInitialize(nullptr);
    ui::InitControlClasses(ICC_INTERNET_CLASSES | ICC_COOL_CLASSES | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES |
                           ICC_TAB_CLASSES);
    int result = RunConfigSheet(commandLine, showCommand);
    if (SUCCEEDED(com))
        CoUninitialize();
    return result;
}
