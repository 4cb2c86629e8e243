// Bitmaps from resource strips, the dialog sizing grip and the program's icons.
#include "NyxBase.h"
#include "ScopedHandle.h"
#include "brixbmp.h"
#include "brixbmp_internal.h"
#include "util.h"

namespace {

const UINT kSizingGripBitmap = 6208;
const UINT kSizingGripBitmapRtl = 6204;
const int kSizingGripControl = 9999;
// Room around a strip image for its shadow.
const int kStripMargin = 10;
const int kStripShadowOffset = 2;

HICON g_hProgramIcon;
HICON g_hProgramSmallIcon;
bool g_bProgramIconsRead;

// The first icon group of the program file, by name or number.
BOOL CALLBACK TakeFirstIconName(HMODULE, LPCSTR, LPSTR pszName, LONG_PTR lParam)
{
    *reinterpret_cast<LPSTR*>(lParam) = IS_INTRESOURCE(pszName) ? pszName : StrDupN(pszName, 0);
    // Returning FALSE ends the enumeration, so the first group is kept. A text name was duplicated
    // above because the system's pointer is good only during the callback.
    return FALSE;
}

void ReadProgramIcons()
{
    if (g_bProgramIconsRead)
        return;
    // Set before the work, so a program without icons is not searched again at each call.
    g_bProgramIconsRead = true;
    HMODULE hProgram = GetModuleHandleA(NULL);
    LPSTR pszName = nullptr;
    EnumResourceNamesA(hProgram, (LPCSTR)RT_GROUP_ICON, TakeFirstIconName, (LONG_PTR)&pszName);
    if (!pszName)
        return;
    // An icon already given through SetProgramIcon is kept. LR_SHARED leaves the loaded icon to
    // the system, so nobody destroys it.
    if (!g_hProgramIcon)
        g_hProgramIcon = (HICON)LoadImageA(hProgram, pszName, IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                           GetSystemMetrics(SM_CYICON), LR_SHARED);
    if (!g_hProgramSmallIcon)
        g_hProgramSmallIcon = (HICON)LoadImageA(hProgram, pszName, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), LR_SHARED);
    // A numbered resource is a number in a pointer's clothes; only a duplicated name is a block to
    // release.
    if (!IS_INTRESOURCE(pszName))
        delete[] pszName;
}

}  // namespace

// Cuts image nIndex out of a strip of nImages equal parts. A strip 64 wide with 4 images gives cx
// = 16, and index 2 is copied from x = 32. The caller owns the returned bitmap; NULL means a bad
// index, a missing strip or a failed creation.
HBITMAP LoadStripImage(HWND hWnd, int nImages, UINT idBitmap, int nIndex, COLORREF crBackground)
{
    GdiObject<HBITMAP> strip(LoadBitmapA(GetResourceInstance(), MAKEINTRESOURCEA(idBitmap)));
    BITMAP bm;
    if (!strip.IsValid() || nImages <= 0 || nIndex < 0 || nIndex >= nImages || GetObject(strip, sizeof bm, &bm) == 0)
        return NULL;
    int cx = bm.bmWidth / nImages;
    int cy = bm.bmHeight;
    HDC hdcWindow = GetDC(hWnd);
    HBITMAP hImage = CreateCompatibleBitmap(hdcWindow, cx + kStripMargin, cy + kStripMargin);
    ReleaseDC(hWnd, hdcWindow);
    if (!hImage)
        return NULL;
    {
        SelectedBitmapDC source(strip);
        SelectedBitmapDC target(hImage);
        // The whole bitmap starts out magenta, so the margin the image does not cover is later
        // treated as background.
        FillSolidRect(target, 0, 0, cx + kStripMargin, cy + kStripMargin, BMP_MAGENTA);
        // Right to left: the strip keeps its orientation and the copy is mirrored.
        SetDCLayout(source, LAYOUT_BITMAPORIENTATIONPRESERVED);
        SetDCLayout(target, LAYOUT_RTL);
        BitBlt(target, 0, 0, cx, cy, source, nIndex * cx, 0, SRCCOPY);
    }
    // Without high colour there is no shadow: magenta just becomes the background colour.
    if (!IsHighColourDisplay())
        return ReplaceBitmapColor(hImage, BMP_MAGENTA, crBackground);
    HBITMAP hResult = DropShadowBitmap(hImage, kStripShadowOffset, BMP_MAGENTA, crBackground, nullptr, BMP_NO_COLOUR);
    DeleteObject(hImage);
    return hResult;
}

bool SetSizingGrip(HWND hDlg, int id)
{
    UINT idBitmap = IsRtlLayout() ? kSizingGripBitmapRtl : kSizingGripBitmap;
    HBITMAP hBitmap = LoadBitmapA(GetResourceInstance(), MAKEINTRESOURCEA(idBitmap));
    if (!hBitmap)
        return false;  // the program carries no grip: the dialog goes without one
    hBitmap = ReplaceBitmapColor(hBitmap, BMP_MAGENTA, GetSysColor(COLOR_BTNFACE));
    if (!hBitmap)
        return false;
    // STM_SETIMAGE returns the bitmap the control showed before and does not free it. Deleting it
    // here avoids a leak when the grip is set again, for instance after a colour change.
    HBITMAP hOld = (HBITMAP)SendDlgItemMessageA(hDlg, id, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)hBitmap);
    if (hOld && hOld != hBitmap)
        DeleteObject(hOld);
    return true;
}

HWND GetSizingGripControl(HWND hDlg)
{
    return GetDlgItem(hDlg, kSizingGripControl);
}

HICON GetProgramIcon()
{
    ReadProgramIcons();
    return g_hProgramIcon;
}

HICON GetProgramSmallIcon()
{
    ReadProgramIcons();
    // A program without a small icon shows the large one in its place.
    return g_hProgramSmallIcon ? g_hProgramSmallIcon : g_hProgramIcon;
}

void SetProgramIcon(HICON hIcon)
{
    // The handle is only stored, and the former one is not destroyed. NULL set before the first
    // read lets the program's own icon load; set afterwards, it leaves none.
    g_hProgramIcon = hIcon;
}

void SetProgramSmallIcon(HICON hIcon)
{
    g_hProgramSmallIcon = hIcon;
}
