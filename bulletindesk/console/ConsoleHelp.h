// The console's help file "twl.chm" beside the program, through HTML Help (hhctrl.ocx,
// loaded on first use). Context 0 shows the default topic; 1 the main dialog, 2 Server
// Settings, 3 Add/Edit Notification Server.
#pragma once

#include <windows.h>

void ShowConsoleHelp(HWND owner, int context);
