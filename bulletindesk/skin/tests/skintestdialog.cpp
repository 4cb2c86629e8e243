// Shows the skin's test dialog, for pictures of the skinned controls:
//     skintestdialog.exe [LOGO-FILE]
// A logo file given is shown in the caption preview.
#include <windows.h>
#include <commctrl.h>

#include "GdiPlus.h"
#include "SkinTestDialog.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    ui::GdiPlusSession gdiplus;
    SkinTestDialog dialog;
    return (int)dialog.DoModal();
}
