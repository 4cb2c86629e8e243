// The five severities of a notification, from its MessageFlags: the first bit set of
// Critical, Alert, Technical and Message, in that order; News when none is.
#pragma once

#include <windows.h>

#include "MessageFlags.h"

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
