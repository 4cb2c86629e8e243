// The five severities of a notification, from its MessageFlags: the first bit set of
// Critical, Alert, Technical and Message, in that order; News when none is.
#pragma once

#include <windows.h>

enum : UINT {
    MSGFLAG_ALWAYS_VISIBLE = 0x08,  // stays on top of all other windows
    MSGFLAG_CRITICAL = 0x10,
    MSGFLAG_ALERT = 0x20,
    MSGFLAG_MESSAGE = 0x40,
    MSGFLAG_SELF_CLOSING = 0x04,  // the display timer closes the pop-up
    MSGFLAG_HOLD_OK = 0x80,       // OK only after the display timer
    MSGFLAG_SOUND = 0x100,
    MSGFLAG_FORCED_DISPLAY = 0x200,  // no closing by the user; the timer closes it
    MSGFLAG_TECHNICAL = 0x400,
    MSGFLAG_NEWS = 0x800,  // the bundle's News sound only: News itself is "no bit"
};

struct PopupSeverity {
    UINT flag;          // 0 for News
    UINT titleId;       // string resource of the title word
    COLORREF colour;    // of the bottom band and the severity brush
    const char* icon;   // icon name in labelpack.dll
    UINT soundFlag;     // the flag bit of its sound in the customisation bundle
    int bundleSound;    // the index of that sound in the bundle
};

// The severity of the flags.
const PopupSeverity& SeverityOf(UINT flags);
// All five, Critical to News.
const PopupSeverity* AllSeverities(int* count);
