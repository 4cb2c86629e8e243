// Resource ids of the console's own dialogs, menu, strings and pictures (bulletindesk.rc).
#pragma once

#ifndef IDC_STATIC
#define IDC_STATIC -1
#endif

// Dialogs, menu, icon and bitmaps.
#define IDD_CONSOLE 102
#define IDI_CONSOLE 128
#define IDR_CONSOLE_MENU 130
#define IDD_SERVER_SETTINGS 134
#define IDD_SERVER_EDIT 135
#define IDD_RECIPIENTS 137
// 16x16 pictures, magenta transparent, defined in dialogs.rc: 0 gateway, 1 department,
// 2 verifying, 3 failed, 4 sending, 5 sent. The server lists of other dialogs use picture 0.
#define IDB_SERVER_IMAGES 138
#define IDD_SERVER_LOGIN 139

// Main dialog controls.
#define IDC_TIMEOUT 1004
#define IDC_TEXT 1005
#define IDC_SEND_NOW 1006
#define IDC_CAPTION 1007
#define IDC_SEVERITY 1009
#define IDC_SEVERITY_PICTURE 1010
#define IDC_TIMER 1011
#define IDC_SOUND 1012
#define IDC_ALWAYS_VISIBLE 1013
#define IDC_AUTO_CLOSE 1022
#define IDC_SCHEDULE 1041
#define IDC_BUTTONS_PANEL 1096
#define IDC_HEADER 1097
#define IDC_MESSAGE_PANEL 1098
#define IDC_OPTIONS_PANEL 1101
#define IDC_SEVERITY_PANEL 1102
#define IDC_MESSAGE_STATUS 1132
#define IDC_ACK_ANY_TIME 1133

// Server Settings (134).
#define IDC_SERVER_SETTINGS_LIST 1014
#define IDC_ADD_SERVER 1017
#define IDC_EDIT_SERVER 1018
#define IDC_DELETE_SERVER 1019
#define IDC_HELP_BUTTON 1024
#define IDC_SERVERS_PANEL 1104
#define IDC_SERVERS_FRAME 1109

// Add/Edit Notification Server (135).
#define IDC_SERVER_HOST 1001
#define IDC_SERVER_KEY 1002
#define IDC_SERVER_NAME 1016
#define IDC_SERVER_PORT 1018
#define IDC_SERVER_PROGRESS 1020
#define IDC_SERVER_SETTINGS_PANEL 1106

// Server Login (139).
#define IDC_LOGIN_APPLY_ALL 1022
#define IDC_LOGIN_NAME 1031
#define IDC_LOGIN_PASSWORD 1032
#define IDC_LOGIN_QUIT 1066
#define IDC_LOGIN_PANEL 1104

// Notification Recipients (137).
#define IDC_RECIPIENTS_STATUS 1020
#define IDC_RECORD_ACKS 1022
#define IDC_RECIPIENTS_TREE 1027
#define IDC_RECIPIENTS_PANEL 1029
#define IDC_RECIPIENT_COUNT 1030
#define IDC_SEND_ALL 3

// Menu commands.
#define ID_FILE_SERVER_SETTINGS 32771
#define ID_FILE_EXIT 32772
#define ID_HELP_ABOUT 32773
#define ID_HELP_CONTENTS 32775
#define ID_FILE_REFRESH_SERVERS 32776
#define ID_VIEW_HISTORY 32779
#define ID_CUSTOMISE 32780
#define ID_EDIT_SCHEDULED 32781

// The recipients dialog's own command: the send state after a tick has taken effect.
#define IDC_UPDATE_SEND_STATE 101

// Strings.
#define IDS_NAME_COLUMN 1
#define IDS_ADDRESS_COLUMN 2
#define IDS_DELETE_SERVER 3
#define IDS_CONNECTING 4
#define IDS_ADD_ANYWAY 5
#define IDS_VALIDATING 6
#define IDS_EDIT_SERVER_TITLE 11
#define IDS_CONNECT_ERROR 16
#define IDS_ADD_SERVER_TITLE 18
#define IDS_VERIFYING_SERVER 23
#define IDS_READING_GROUPS 24
#define IDS_UNAVAILABLE 25
#define IDS_NOT_AUTHORIZED 26
#define IDS_NO_DEPARTMENT 27
#define IDS_CONSOLE_TITLE 28
#define IDS_CHECKING_SERVERS 29
#define IDS_OK 30
#define IDS_RECIPIENT_COUNT 31
#define IDS_RETRY 32
#define IDS_BAD_LOGIN 34
#define IDS_NO_SERVERS_TO_SEND 100
#define IDS_CANCEL 161
#define IDS_CONFIRM_QUIT 162
#define IDS_SERVERS_LABEL 169
#define IDS_HISTORY_LABEL 170
#define IDS_CUSTOMISE_LABEL 171
#define IDS_ABOUT_LABEL 172
#define IDS_SEND_TIP 173
#define IDS_SCHEDULE_TIP 174
#define IDS_SERVERS_TIP 175
#define IDS_HISTORY_TIP 176
#define IDS_CUSTOMISE_TIP 177
#define IDS_STATUS_TIP 178
#define IDS_NO_VALID_SERVERS 199
#define IDS_SENT_TO_NOBODY 200
#define IDS_DEPARTMENTS_REFUSED 201
