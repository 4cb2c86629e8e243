// Resource ids of the pop-up dialog (popup.rc); macros, so that the resource compiler
// reads them too.
#pragma once

#define IDD_POPUP 201
#define IDC_POPUP_TEXT 201
#define IDC_POPUP_OK 202
#define IDC_POPUP_CAPTION 203
#define IDC_POPUP_TOP_BAND 205
#define IDC_POPUP_MIDDLE_BAND 206
#define IDC_POPUP_BOTTOM_BAND 207
#define IDC_POPUP_RECEIVED 208
#define IDB_POPUP_MIDDLE 211
#define IDC_POPUP_ABOUT 212
#define IDC_POPUP_VERSION 213

#define IDS_POPUP_TODAY_AT 101
#define IDS_POPUP_RECEIVED 103
#define IDS_SEVERITY_CRITICAL 107
#define IDS_SEVERITY_ALERT 108
#define IDS_SEVERITY_TECHNICAL 109
#define IDS_SEVERITY_MESSAGE 110
#define IDS_SEVERITY_NEWS 111
