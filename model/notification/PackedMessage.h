// The packed message text: a notification's text, "<time-out>|<caption>" and its flags
// (MessageFlags) in decimal, three parts each ended by a NUL, carried in UUEncode form.
// BROADCAST carries it to the gateway, and the gateway hands it on to the agents, whose
// transport gives them the decoded bytes.
#pragma once

#include <stddef.h>

#include <string>

// The packed text of a notification, encoded.
std::string PackMessageText(const std::string& text, const std::string& caption, long timeout, long flags);

// How a second part without "|" is read. With a "|" the time-out is the decimal prefix
// of the part and the caption everything after its first "|".
enum class TimingWithoutBar {
    TimeoutFromPrefix,   // the time-out is still the part's decimal prefix, the caption empty
    NoTimeoutNoCaption,  // time-out 0 and an empty caption
};

struct MessageParts {
    std::string text;
    std::string caption;
    int timeout = 0;
    int flags = 0;
};

// The three parts of decoded packed bytes. Each part ends at its NUL or at the end of the
// bytes, whichever comes first; a missing part gives an empty text or 0.
MessageParts SplitMessageText(const char* bytes, size_t count, TimingWithoutBar rule);
