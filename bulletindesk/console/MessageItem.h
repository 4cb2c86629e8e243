// A notification as the console composes, remembers and reuses it; the console builds its
// options word (MessageFlags) from the main dialog's controls.
#pragma once

#include <stdint.h>

#include <string>

#include "MessageFlags.h"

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
