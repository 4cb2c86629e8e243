// Menu editing: removing commands with their orphaned separators, finding a command's
// submenu, copying menus and radio-check items.
#include "util.h"

namespace {

// Walks menus recursively to tidy, search and copy them. Deleting a command by id first removes
// the separators it would leave behind, while the command is still there to mark the place. Copies
// are deep, with new menus for all submenus, so original and copy can be destroyed independently.
// Texts longer than this size are cut when copied.
const int kMenuTextSize = 256;

bool IsSeparator(HMENU hMenu, int nPosition)
{
    MENUITEMINFOA item = {};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE;
    // An item that cannot be queried counts as no separator, so it is kept.
    return GetMenuItemInfoA(hMenu, nPosition, TRUE, &item) && (item.fType & MFT_SEPARATOR);
}

// Whether an item other than a separator follows the position.
bool HasItemAfter(HMENU hMenu, int nPosition)
{
    int nCount = GetMenuItemCount(hMenu);
    for (int i = nPosition + 1; i < nCount; i++)
        if (!IsSeparator(hMenu, i))
            return true;
    return false;
}

}  // namespace

// Deletes separators only; the command itself stays for the caller to delete. Submenus are handled
// at every depth.
void TidySeparators(HMENU hMenu, UINT nCommand)
{
    if (!hMenu || nCommand == 0)
        return;
    // The count is read again on each pass because the loop deletes items.
    for (int i = 0; i < GetMenuItemCount(hMenu); i++) {
        if (HMENU hSubMenu = GetSubMenu(hMenu, i)) {
            TidySeparators(hSubMenu, nCommand);
            continue;
        }
        if (GetMenuItemID(hMenu, i) != nCommand)
            continue;
        // The menu's start counts as a separator. For separator, command, separator the second one
        // goes; if the command is then last, the first one goes as well.
        bool bSeparatorBefore = i == 0 || IsSeparator(hMenu, i - 1);
        if (bSeparatorBefore && i + 1 < GetMenuItemCount(hMenu) && IsSeparator(hMenu, i + 1))
            DeleteMenu(hMenu, i + 1, MF_BYPOSITION);
        if (i > 0 && IsSeparator(hMenu, i - 1) && !HasItemAfter(hMenu, i)) {
            DeleteMenu(hMenu, i - 1, MF_BYPOSITION);
            // The command has moved up one place, so the index follows it and no item is skipped.
            i--;
        }
    }
}

BOOL DeleteMenuItem(HMENU hMenu, UINT nItem, bool bByPosition)
{
    if (bByPosition)
        return DeleteMenu(hMenu, nItem, MF_BYPOSITION);
    // Must come before the deletion, since the command's position is what shows which separators
    // are orphaned. Deleting by position does no tidying.
    TidySeparators(hMenu, nItem);
    return DeleteMenu(hMenu, nItem, MF_BYCOMMAND);
}

// Reports the submenu that holds the command, as its parent menu and its position there. If File
// holds Recent at position 2 and the command is in Recent, the result is File and 2. A command
// directly in hMenu gives true with NULL and -1, which is how the calling level knows that it is
// the parent itself.
bool FindMenuItem(HMENU hMenu, UINT nCommand, HMENU* phParent, int* pnPosition)
{
    HMENU hParent = NULL;
    int nPosition = -1;
    bool bFound = false;
    int nCount = hMenu ? GetMenuItemCount(hMenu) : 0;
    for (int i = 0; i < nCount && !bFound; i++) {
        HMENU hSubMenu = GetSubMenu(hMenu, i);
        if (!hSubMenu) {
            bFound = GetMenuItemID(hMenu, i) == nCommand;
        } else if (FindMenuItem(hSubMenu, nCommand, &hParent, &nPosition)) {
            bFound = true;
            // Found directly in this submenu: this menu holds it.
            if (!hParent) {
                hParent = hMenu;
                nPosition = i;
            }
        }
    }
    if (phParent)
        *phParent = bFound ? hParent : NULL;
    if (pnPosition)
        *pnPosition = bFound ? nPosition : -1;
    return bFound;
}

// Inserts at the source's positions, so items already in the target move behind the copies. The
// returned count includes them.
int CopyMenuItems(HMENU hTarget, HMENU hSource)
{
    int nCount = GetMenuItemCount(hSource);
    for (int i = 0; i < nCount; i++) {
        char szText[kMenuTextSize + 1] = "";
        MENUITEMINFOA item = {};
        item.cbSize = sizeof item;
        item.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE | MIIM_DATA | MIIM_STRING | MIIM_BITMAP;
        item.dwTypeData = szText;
        // On input this is the buffer's size; the query replaces it with the text's length, so it
        // is set anew for each item.
        item.cch = sizeof szText;
        if (!GetMenuItemInfoA(hSource, i, TRUE, &item))
            continue;
        if (item.fType & MFT_SEPARATOR) {
            item.fMask &= ~MIIM_STRING;
        } else {
            item.dwTypeData = szText;
        }
        if (item.hSubMenu) {
            // A menu destroys its submenus along with itself, so sharing the handle would leave
            // the other menu with a dead one.
            HMENU hCopy = CreatePopupMenu();
            CopyMenuItems(hCopy, item.hSubMenu);
            item.hSubMenu = hCopy;
        }
        InsertMenuItemA(hTarget, i, TRUE, &item);
    }
    return GetMenuItemCount(hTarget);
}

// The caller owns the copy and must destroy it unless it is attached to another menu.
HMENU DuplicatePopupMenu(HMENU hMenu)
{
    if (!hMenu)
        return NULL;
    HMENU hCopy = CreatePopupMenu();
    if (hCopy)
        CopyMenuItems(hCopy, hMenu);
    return hCopy;
}

HMENU DuplicateSubMenu(HMENU hMenu, int nPosition)
{
    return hMenu ? DuplicatePopupMenu(GetSubMenu(hMenu, nPosition)) : NULL;
}

// Without bCheck the item is left untouched. The text is handed over in a static buffer that the
// next call overwrites, so the item must be used before then.
int MakeRadioCheckItem(UINT nCommand, MENUITEMINFOA* pItem, HMENU hMenu, bool bCheck)
{
    static char s_szText[kMenuTextSize];
    if (!bCheck)
        return 0;
    pItem->fMask |= MIIM_STATE;
    pItem->fState |= MFS_CHECKED;
    // Without a menu there is no text to fetch, and the item gets an ordinary check mark instead
    // of a radio one.
    if (!hMenu)
        return 0;
    int cch = GetMenuStringA(hMenu, nCommand, s_szText, sizeof s_szText, MF_BYCOMMAND);
    pItem->fMask |= MIIM_FTYPE | MIIM_STRING;
    pItem->fType |= MFT_RADIOCHECK;
    pItem->dwTypeData = s_szText;
    pItem->cch = cch;
    return cch;
}
