/*
 * Maps slider positions and flag words onto one severity table, whose order decides which bit wins
 * when several are set.
 */
#include "MessageItem.h"

const uint32_t SEVERITY_FLAGS[SEVERITY_COUNT] = {MF_CRITICAL, MF_ALERT, MF_TECHNICAL, MF_MESSAGE, MF_NEWS};

uint32_t SeverityFlagOfPosition(int position)
{
    // Position 1 reads entry 0 and position 4 entry 3; 0, 5 or 9 give MF_NEWS.
    return position >= 1 && position <= 4 ? SEVERITY_FLAGS[position - 1] : MF_NEWS;
}

int SeverityIndexOfFlags(uint32_t flags)
{
    for (int i = 0; i < SEVERITY_COUNT; ++i) {
        if (flags & SEVERITY_FLAGS[i])
            return i;
    }
    return -1;
}

int SeverityPositionOfFlags(uint32_t flags)
{
    return SeverityIndexOfFlags(flags) + 1;
}

uint32_t BuildMessageFlags(const MessageOptions& options)
{
    uint32_t flags = SeverityFlagOfPosition(options.severityPosition);
    if (options.sound)
        flags |= MF_SOUND;
    if (options.alwaysVisible)
        flags |= MF_ALWAYS_VISIBLE;
    // At most one timer bit is set: ackAnyTime counts just with autoClose, and both are ignored
    // without timer.
    if (options.timer) {
        if (!options.autoClose)
            flags |= MF_TIMER_VIEW;
        else
            flags |= options.ackAnyTime ? MF_TIMER_CLOSE_ACK : MF_TIMER_CLOSE;
    }
    return flags;
}
