// Ids of the test program of the window layer, shared by its resources, the program and
// the tests that drive it.
#pragma once

#define IDS_TITLE 1
#define IDS_SHEET_TITLE 2

#define IDD_MAIN 100
#define IDD_CHILD 101
#define IDD_FIRST_PAGE 201
#define IDD_SECOND_PAGE 202

#define IDC_NAME 1001
#define IDC_GREETING 1002
#define IDC_LOUD 1003
#define IDC_APPLY 1004
#define IDC_COLOUR 1005
#define IDC_ITEMS 1006
#define IDC_OPEN_CHILD 1007
#define IDC_DISABLED 1008
#define IDC_TREE 1009
#define IDC_PANEL 1010
#define IDC_KEYS 1011
#define IDC_NUMBER 1012

#define IDC_CHILD_TEXT 1101
#define IDC_FIRST_TEXT 1201
#define IDC_SECOND_LOUD 1301

// The panel's colour, which the tests find in the window's picture.
#define PANEL_RED 20
#define PANEL_GREEN 160
#define PANEL_BLUE 60
// The dialog's background.
#define BACK_RED 240
#define BACK_GREEN 230
#define BACK_BLUE 140

// Sent by each page to the sheet from its initialisation.
#define UM_PAGE_INITIALIZED (WM_USER + 100)
