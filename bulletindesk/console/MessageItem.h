// A notification as the console composes, remembers and reuses it, and MessageFlags, its
// options word. The console builds the word from the main dialog's controls; the gateway
// stores and delivers it unchanged; the history filters by it; the agent's pop-up obeys it.
#pragma once

#include <stdint.h>

#include <string>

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
    MF_NEWS = 0x800,
    // Sent with "Send Now...".
    MF_IMMEDIATE = 0x1000,
    // Sent with "Schedule...".
    MF_SCHEDULED = 0x2000,

    MF_SEVERITY_MASK = MF_CRITICAL | MF_ALERT | MF_TECHNICAL | MF_MESSAGE | MF_NEWS,
    MF_TIMER_MASK = MF_TIMER_CLOSE_ACK | MF_TIMER_CLOSE | MF_TIMER_VIEW,
    MF_SENDING_MASK = MF_IMMEDIATE | MF_SCHEDULED,
};

// The five severities in their order (the slider of the main dialog, top to bottom, and
// the order in which readers pick the first bit set).
const int SEVERITY_COUNT = 5;
extern const uint32_t SEVERITY_FLAGS[SEVERITY_COUNT];  // MF_CRITICAL, MF_ALERT, MF_TECHNICAL, MF_MESSAGE, MF_NEWS

// The severity bit of slider position 1 to 5; a position outside 1 to 4 gives MF_NEWS.
uint32_t SeverityFlagOfPosition(int position);
// The slider position 1 to 5 of the first severity bit set, 0 when none is set.
int SeverityPositionOfFlags(uint32_t flags);
// 0 to 4 of the first severity bit set (Critical to News), -1 when none.
int SeverityIndexOfFlags(uint32_t flags);

// The timer options of the main dialog.
struct MessageOptions {
    int severityPosition = 4;  // the slider, 1 Critical to 5 News
    bool sound = false;
    bool alwaysVisible = false;
    bool timer = false;       // "Set a display timer"
    bool autoClose = false;   // "Automatically close after timer"
    bool ackAnyTime = false;  // "User can acknowledge at any time"
};

// The word the options give, without a sending-type bit.
uint32_t BuildMessageFlags(const MessageOptions& options);

struct MessageItem {
    std::string caption;   // at most 40 characters
    std::string text;      // at most 256 characters
    std::string uniqueId;  // braced GUID text in registry form, empty before sending
    uint32_t flags = 0;
    int32_t timeout = 0;  // seconds; 0 without a display timer
};

const int MAX_CAPTION_LENGTH = 40;
const int MAX_TEXT_LENGTH = 256;
const int MAX_TIMEOUT_DIGITS = 4;
