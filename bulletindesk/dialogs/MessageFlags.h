// The MessageFlags word of a notification: severity, display timer and options, and how
// it was sent. The console sets one severity bit; readers take the first set of Critical,
// Alert, Technical, Message, News.
#pragma once

enum MessageFlags : int {
    MF_TIMER_CLOSE_ACK = 0x04,
    MF_ALWAYS_VISIBLE = 0x08,
    MF_CRITICAL = 0x10,
    MF_ALERT = 0x20,
    MF_MESSAGE = 0x40,
    MF_TIMER_VIEW = 0x80,
    MF_SOUND = 0x100,
    MF_TIMER_CLOSE = 0x200,
    MF_TECHNICAL = 0x400,
    MF_NEWS = 0x800,
    MF_IMMEDIATE = 0x1000,
    MF_SCHEDULED = 0x2000,
};
