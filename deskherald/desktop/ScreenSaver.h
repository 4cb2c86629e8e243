// Closing a running screen saver so that a pop-up can be seen.
#pragma once

#include <windows.h>

// The class of the system's screen-saver windows.
extern const char SCREEN_SAVER_CLASS[];  // WindowsScreenSaverClass

// When a screen saver runs: posts WM_CLOSE to every visible window of the "Screen-saver"
// desktop and waits 500 ms; where that desktop cannot be opened, only windows of the
// screen-saver class get the close (never the foreground window). The number of windows
// closed.
int CloseScreenSaver();
