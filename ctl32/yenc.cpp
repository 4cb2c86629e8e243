/*
 * Encodes bytes by adding 42 to each and escaping the few results that could upset a text
 * transport; the decoder reverses this. Both hand back a malloc block through out and return its
 * length without the NUL. The checksum is a separate step that the caller feeds byte by byte.
 */
#include "yenc.h"

#include <limits.h>
#include <stdlib.h>

#include "zorbassert.h"

namespace {

bool MustEscape(unsigned char v)
{
    // Tested after the shift: byte 0xD6 is escaped because 214 + 42 wraps to 0.
    return v == 0x00 || v == '\t' || v == '\n' || v == '\r' || v == '.' || v == '=';
}

// Built at compile time, so the table is ready for callers in other static initialisers.
struct Crc32Table {
    uint32_t entry[256] = {};
    constexpr Crc32Table()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // This is the reflected CRC-32, which takes the low bit first.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entry[i] = c;
        }
    }
};

constexpr Crc32Table kCrc32;

}  // namespace

int YEncEncode(const void* data, int count, char** out)
{
    *out = nullptr;
    // Empty input gives no block at all, while YEncDecode returns one even then.
    if (count <= 0)
        return 0;
    ZORB_ASSERT(data && count <= INT_MAX / 2);
    char* buf = (char*)malloc(2 * (size_t)count + 1);
    ZORB_ASSERT(buf);

    const unsigned char* in = (const unsigned char*)data;
    int written = 0;
    for (int i = 0; i < count; ++i) {
        unsigned char v = (unsigned char)(in[i] + 42);
        if (MustEscape(v)) {
            buf[written++] = '=';
            // Byte 19 becomes 61, which is '=', so it is written as "=}"; decoding takes 125 - 64
            // - 42 = 19.
            v = (unsigned char)(v + 64);
        }
        buf[written++] = (char)v;
    }
    buf[written] = '\0';
    *out = buf;
    return written;
}

int YEncDecode(const char* text, int count, char** out)
{
    size_t size = count > 0 ? (size_t)count : 0;
    char* dstbuf = (char*)malloc(size + 1);
    ZORB_ASSERT(dstbuf);
    *out = nullptr;

    int stored = 0;
    int i = 0;
    while (text && i < count && text[i] != '\0') {
        unsigned char c = (unsigned char)text[i++];
        if (c == '=') {
            // A trailing "=" has no character to unescape: drop it rather than read on.
            if (i >= count || text[i] == '\0')
                break;
            c = (unsigned char)(text[i++] - 64);
        }
        dstbuf[stored++] = (char)(unsigned char)(c - 42);
    }
    dstbuf[stored] = '\0';
    *out = dstbuf;
    return stored;
}

// Does one table step and counts the byte. The starting value and any final inversion are up to
// the caller.
void YEncCrc32Update(unsigned char byte, uint32_t* crc, int* counter)
{
    *crc = kCrc32.entry[(*crc ^ byte) & 0xFF] ^ (*crc >> 8);
    ++*counter;
}
