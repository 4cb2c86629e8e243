// MessageFlags, the options word of a notification. The console builds it from the main
// dialog's controls; the gateway stores and delivers it unchanged; the history filters by
// it; the agent's pop-up obeys it.
#pragma once

#include <stdint.h>

enum : uint32_t {
    // Display timer: times out, the user can close (acknowledge) it at any time.
    MF_TIMER_CLOSE_ACK = 0x04,
    // Keep the pop-up above every other window.
    MF_ALWAYS_VISIBLE = 0x08,
    MF_CRITICAL = 0x10,
    MF_ALERT = 0x20,
    MF_MESSAGE = 0x40,
    // Display timer: must be viewed for the timer's length; it does not close by itself.
    MF_TIMER_VIEW = 0x80,
    MF_SOUND = 0x100,
    // Display timer: closes by itself after the timer, the user cannot close it.
    MF_TIMER_CLOSE = 0x200,
    MF_TECHNICAL = 0x400,
    // News; a word without any severity bit is read as News too.
    MF_NEWS = 0x800,
    // Sent with "Send Now...".
    MF_IMMEDIATE = 0x1000,
    // Sent with "Schedule...".
    MF_SCHEDULED = 0x2000,

    MF_SEVERITY_MASK = MF_CRITICAL | MF_ALERT | MF_TECHNICAL | MF_MESSAGE | MF_NEWS,
    MF_TIMER_MASK = MF_TIMER_CLOSE_ACK | MF_TIMER_CLOSE | MF_TIMER_VIEW,
    MF_SENDING_MASK = MF_IMMEDIATE | MF_SCHEDULED,
};
