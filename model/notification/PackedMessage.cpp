/*
 * Packs a notification's fields into encoded text and splits decoded bytes back into fields.
 * SplitMessageText does no decoding itself, so its caller passes bytes already decoded.
 */
#include "PackedMessage.h"

#include <stdlib.h>
#include <string.h>

#include "uuencode.h"

std::string PackMessageText(const std::string& text, const std::string& caption, long timeout, long flags)
{
    // "Hi", "Note", 30 and 16 become "Hi", "30|Note" and "16", each with its NUL: 14 bytes. The
    // NULs inside are why the size is passed to UUEncode.
    std::string parts = text + '\0' + std::to_string(timeout) + "|" + caption + '\0' + std::to_string(flags) + '\0';
    char* encoded = UUEncode(parts.data(), (int)parts.size());
    std::string packed = encoded ? encoded : "";
    free(encoded);
    return packed;
}

MessageParts SplitMessageText(const char* bytes, size_t count, TimingWithoutBar rule)
{
    std::string parts[3];
    size_t start = 0;
    for (int part = 0; part < 3 && bytes && start < count; ++part) {
        const char* end = (const char*)memchr(bytes + start, '\0', count - start);
        size_t length = end ? (size_t)(end - (bytes + start)) : count - start;
        parts[part].assign(bytes + start, length);
        // Steps over the NUL; for an unterminated part this passes count and ends the loop.
        start += length + 1;
    }
    MessageParts message;
    message.text = parts[0];
    size_t bar = parts[1].find('|');
    if (bar != std::string::npos) {
        message.timeout = atoi(parts[1].c_str());
        message.caption = parts[1].substr(bar + 1);
    } else if (rule == TimingWithoutBar::TimeoutFromPrefix) {
        message.timeout = atoi(parts[1].c_str());
    }
    message.flags = atoi(parts[2].c_str());
    return message;
}
