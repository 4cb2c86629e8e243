// A message box that closes itself, unanswered, after a time-out.
//
// The box is ended by its own thread timer: on expiry the timer posts WM_QUIT, which ends
// the box's modal loop (the loop leaves the WM_QUIT queued). After the box, our own WM_QUIT
// is removed again. A WM_QUIT that someone else posted while the box was up is left in the
// queue, so the thread's own loop still ends.
#pragma once

#include <windows.h>

// MessageBoxIndirect with a time-out in milliseconds (0 for none). Returns the button
// pressed, or 0 when the time-out or a WM_QUIT ended the box.
int TimedMessageBox(const MSGBOXPARAMSA* pParams, DWORD dwTimeout);
