/*
 * Masks control characters byte for byte; the unsigned cast spares bytes from 0x80 up.
 */
#include "TextSanitize.h"

std::string ReplaceControlCharacters(const char* text)
{
    std::string safe = text ? text : "";
    for (char& c : safe)
        if ((unsigned char)c < 0x20 || c == 0x7f)
            c = '.';
    return safe;
}
