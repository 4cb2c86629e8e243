// Menu editing on real menus: removing commands with their orphaned separators, finding a
// command's submenu, duplicating popups and radio-check items.
#include <gtest/gtest.h>

#include <string>

#include "util.h"

namespace {

// Menus written as text: a letter is a command of that id and text, "-" a separator, and
// "P(...)" a popup named P holding the items in the brackets; items separated by ",".
HMENU BuildMenu(const char** ppszSpec)
{
    HMENU hMenu = CreatePopupMenu();
    while (**ppszSpec && **ppszSpec != ')') {
        char c = *(*ppszSpec)++;
        if (c == ',')
            continue;
        char text[2] = {c, 0};
        if (c == '-') {
            AppendMenuA(hMenu, MF_SEPARATOR, 0, NULL);
        } else if (**ppszSpec == '(') {
            (*ppszSpec)++;
            HMENU hSubMenu = BuildMenu(ppszSpec);
            (*ppszSpec)++;  // ")"
            AppendMenuA(hMenu, MF_POPUP, (UINT_PTR)hSubMenu, text);
        } else {
            AppendMenuA(hMenu, MF_STRING, (UINT)c, text);
        }
    }
    return hMenu;
}

HMENU BuildMenu(const char* pszSpec)
{
    return BuildMenu(&pszSpec);
}

// The same text back from a menu.
std::string DescribeMenu(HMENU hMenu)
{
    std::string text;
    for (int i = 0; i < GetMenuItemCount(hMenu); i++) {
        if (i > 0)
            text += ",";
        char name[8] = "";
        GetMenuStringA(hMenu, i, name, sizeof name, MF_BYPOSITION);
        MENUITEMINFOA item = {};
        item.cbSize = sizeof item;
        item.fMask = MIIM_FTYPE | MIIM_SUBMENU | MIIM_ID;
        GetMenuItemInfoA(hMenu, i, TRUE, &item);
        if (item.fType & MFT_SEPARATOR)
            text += "-";
        else if (item.hSubMenu)
            text += std::string(name) + "(" + DescribeMenu(item.hSubMenu) + ")";
        else
            text += name;
    }
    return text;
}

// Commands by letter.
UINT Command(char c)
{
    return (UINT)c;
}

TEST(DeleteMenuItem, RemovesTheCommandAndItsOrphanedSeparators)
{
    const struct {
        const char* pszMenu;
        char command;
        const char* pszExpected;
    } kCases[] = {
        {"A,-,X,-,B", 'X', "A,-,B"},        // between two separators: one stays
        {"X,-,B", 'X', "B"},                // first item
        {"A,-,X", 'X', "A"},                // last item
        {"A,-,X,-", 'X', "A"},              // last before a trailing separator
        {"A,X,-,B", 'X', "A,-,B"},          // a separator after, a command before
        {"A,-,X,B", 'X', "A,-,B"},          // a separator before, a command after
        {"A,X,B", 'X', "A,B"},              // no separators
        {"A,P(C,-,X),B", 'X', "A,P(C),B"},  // inside a submenu
        {"A,-,B", 'X', "A,-,B"},            // not in the menu
    };
    for (const auto& c : kCases) {
        HMENU hMenu = BuildMenu(c.pszMenu);
        DeleteMenuItem(hMenu, Command(c.command), false);
        EXPECT_EQ(DescribeMenu(hMenu), c.pszExpected) << c.pszMenu;
        DestroyMenu(hMenu);
    }
    HMENU hMenu = BuildMenu("A,-,B");
    EXPECT_TRUE(DeleteMenuItem(hMenu, 1, true));
    EXPECT_EQ(DescribeMenu(hMenu), "A,B");
    DestroyMenu(hMenu);
}

TEST(FindMenuItem, NamesTheMenuThatHoldsTheCommandsSubmenu)
{
    HMENU hMenu = BuildMenu("A,P(C,D),Q(E,R(F,G))");
    HMENU hQ = GetSubMenu(hMenu, 2);
    const struct {
        char command;
        bool bFound;
        HMENU hParent;
        int nPosition;
    } kCases[] = {
        {'A', true, NULL, -1}, {'D', true, hMenu, 1}, {'E', true, hMenu, 2}, {'G', true, hQ, 1}, {'Z', false, NULL, -1},
    };
    for (const auto& c : kCases) {
        HMENU hParent = (HMENU)1;
        int nPosition = 99;
        EXPECT_EQ(FindMenuItem(hMenu, Command(c.command), &hParent, &nPosition), c.bFound) << c.command;
        EXPECT_EQ(hParent, c.hParent) << c.command;
        EXPECT_EQ(nPosition, c.nPosition) << c.command;
    }
    EXPECT_TRUE(FindMenuItem(hMenu, Command('F'), nullptr, nullptr));
    DestroyMenu(hMenu);
}

TEST(DuplicatePopupMenu, CopiesNestedItemsWithTheirStates)
{
    HMENU hMenu = BuildMenu("A,-,P(C,Q(E,F)),B");
    CheckMenuItem(hMenu, Command('A'), MF_BYCOMMAND | MF_CHECKED);
    EnableMenuItem(hMenu, Command('F'), MF_BYCOMMAND | MF_GRAYED);
    MENUITEMINFOA data = {};
    data.cbSize = sizeof data;
    data.fMask = MIIM_DATA;
    data.dwItemData = 0x1234;
    SetMenuItemInfoA(hMenu, Command('B'), FALSE, &data);

    HMENU hCopy = DuplicatePopupMenu(hMenu);
    ASSERT_NE(hCopy, nullptr);
    EXPECT_EQ(DescribeMenu(hCopy), "A,-,P(C,Q(E,F)),B");
    EXPECT_EQ(GetMenuState(hCopy, Command('A'), MF_BYCOMMAND) & MF_CHECKED, (UINT)MF_CHECKED);
    EXPECT_EQ(GetMenuState(hCopy, Command('F'), MF_BYCOMMAND) & MF_GRAYED, (UINT)MF_GRAYED);
    data.dwItemData = 0;
    GetMenuItemInfoA(hCopy, Command('B'), FALSE, &data);
    EXPECT_EQ(data.dwItemData, (ULONG_PTR)0x1234);
    // New submenus, not the original's.
    EXPECT_NE(GetSubMenu(hCopy, 2), GetSubMenu(hMenu, 2));
    DeleteMenu(GetSubMenu(GetSubMenu(hCopy, 2), 1), Command('E'), MF_BYCOMMAND);
    EXPECT_EQ(DescribeMenu(hMenu), "A,-,P(C,Q(E,F)),B");

    HMENU hSub = DuplicateSubMenu(hMenu, 2);
    EXPECT_EQ(DescribeMenu(hSub), "C,Q(E,F)");
    EXPECT_EQ(DuplicatePopupMenu(NULL), nullptr);
    EXPECT_EQ(DuplicateSubMenu(NULL, 0), nullptr);
    EXPECT_EQ(DuplicateSubMenu(hMenu, 0), nullptr);

    // Copying into a menu that has items inserts at the same positions.
    HMENU hTarget = BuildMenu("Z");
    HMENU hSource = BuildMenu("A,B");
    EXPECT_EQ(CopyMenuItems(hTarget, hSource), 3);
    EXPECT_EQ(DescribeMenu(hTarget), "A,B,Z");
    DestroyMenu(hSource);
    DestroyMenu(hTarget);
    DestroyMenu(hSub);
    DestroyMenu(hCopy);
    DestroyMenu(hMenu);
}

TEST(MakeRadioCheckItem, MarksTheRecordCheckedAsARadioItem)
{
    HMENU hMenu = CreatePopupMenu();
    AppendMenuA(hMenu, MF_STRING, 40, "&Large icons");
    MENUITEMINFOA item = {};
    item.cbSize = sizeof item;
    EXPECT_EQ(MakeRadioCheckItem(40, &item, hMenu, false), 0);
    EXPECT_EQ(item.fMask, 0u);

    EXPECT_EQ(MakeRadioCheckItem(40, &item, hMenu, true), 12);
    ASSERT_TRUE(SetMenuItemInfoA(hMenu, 40, FALSE, &item));
    MENUITEMINFOA read = {};
    char text[64] = "";
    read.cbSize = sizeof read;
    read.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    read.dwTypeData = text;
    read.cch = sizeof text;
    ASSERT_TRUE(GetMenuItemInfoA(hMenu, 40, FALSE, &read));
    EXPECT_TRUE(read.fType & MFT_RADIOCHECK);
    EXPECT_TRUE(read.fState & MFS_CHECKED);
    EXPECT_STREQ(text, "&Large icons");

    // Without a menu only the state changes.
    MENUITEMINFOA plain = {};
    plain.cbSize = sizeof plain;
    EXPECT_EQ(MakeRadioCheckItem(40, &plain, NULL, true), 0);
    EXPECT_EQ(plain.fMask, (UINT)MIIM_STATE);
    EXPECT_EQ(plain.fState, (UINT)MFS_CHECKED);
    DestroyMenu(hMenu);
}

}  // namespace
