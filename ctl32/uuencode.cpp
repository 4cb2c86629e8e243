/*
 * Turns bytes into printable text and back, three bytes to four characters of 6 bits each.
 * UUEncode looks the characters up in the alphabet and UUDecode reverses them through
 * UUDecodeChar, so those two must agree on the order. The text does not record how many bytes were
 * encoded.
 */
#include "uuencode.h"

#include <stdlib.h>
#include <string.h>

#include "zorbassert.h"

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789()";
}

char* UUEncode(const void* data, int count)
{
    size_t n = count > 0 ? (size_t)count : 0;
    ZORB_ASSERT(data || n == 0);
    size_t length = 4 * ((n + 2) / 3);
    char* buf = (char*)malloc(length + 1);
    ZORB_ASSERT(buf);

    const unsigned char* in = (const unsigned char*)data;
    char* out = buf;
    // Missing bytes count as 0: the single byte 0x41 gives "QQAA". Decoding that returns three
    // bytes, 0x41 and two zeros, so the true count must travel separately.
    for (size_t i = 0; i < n; i += 3) {
        unsigned b0 = in[i];
        unsigned b1 = i + 1 < n ? in[i + 1] : 0;
        unsigned b2 = i + 2 < n ? in[i + 2] : 0;
        *out++ = kAlphabet[b0 >> 2];
        *out++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        *out++ = kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)];
        *out++ = kAlphabet[b2 & 0x3F];
    }
    *out = '\0';
    return buf;
}

int UUDecodeChar(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '(')
        return 62;
    if (c == ')')
        return 63;
    return -1;
}

char* UUDecode(const char* text, int* count)
{
    if (!text)
        text = "";
    size_t length = strlen(text);
    // One byte more than the decoded bytes can need keeps them NUL-terminated.
    char* buf = (char*)calloc(length * 3 / 4 + 1, 1);
    ZORB_ASSERT(buf);

    // Each character is read only after the one before it proved valid, so the NUL
    // ends decoding without a read past it.
    size_t stored = 0;
    const char* p = text;
    for (;;) {
        int k0 = UUDecodeChar(p[0]);
        if (k0 < 0)
            break;
        int k1 = UUDecodeChar(p[1]);
        if (k1 < 0)
            break;
        // Two characters carry the first whole byte, so a lone last character yields nothing.
        buf[stored++] = (char)((k0 << 2) | (k1 >> 4));
        int k2 = UUDecodeChar(p[2]);
        if (k2 < 0)
            break;
        // The shift pushes the bits of k1 already used above bit 7, and the cast drops them.
        buf[stored++] = (char)((k1 << 4) | (k2 >> 2));
        int k3 = UUDecodeChar(p[3]);
        if (k3 < 0)
            break;
        buf[stored++] = (char)((k2 << 6) | k3);
        p += 4;
    }
    if (count)
        *count = (int)stored;
    return buf;
}
