// MD5 message digest as RFC 1321 describes it: 512-bit blocks, four rounds of sixteen
// steps over a 128-bit state, the message padded with a one bit, zero bits and its
// length in bits (64-bit little-endian).
#include "hashvault.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

struct MD5Context {
    uint32_t state[4];
    uint64_t bitCount;        // message length so far, modulo 2^64
    unsigned char block[64];  // bytes of the block being filled
    size_t blockUsed;
    bool finished;
};

namespace {

// T[i] = floor(2^32 * |sin(i + 1)|), i in radians.
const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
const unsigned kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

uint32_t RotateLeft(uint32_t x, unsigned n)
{
    return (x << n) | (x >> (32 - n));
}

void TransformBlock(uint32_t state[4], const unsigned char* block)
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = (uint32_t)block[4 * i] | ((uint32_t)block[4 * i + 1] << 8) | ((uint32_t)block[4 * i + 2] << 16) |
               ((uint32_t)block[4 * i + 3] << 24);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;  // F
        case 1:
            f = (b & d) | (c & ~d);
            k = (5 * i + 1) % 16;
            break;  // G
        case 2:
            f = b ^ c ^ d;
            k = (3 * i + 5) % 16;
            break;  // H
        default:
            f = c ^ (b | ~d);
            k = (7 * i) % 16;
            break;  // I
        }
        uint32_t next = b + RotateLeft(a + f + kSine[i] + x[k], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void AddBytes(MD5Context* ctx, const unsigned char* p, size_t count)
{
    while (count > 0) {
        size_t take = sizeof ctx->block - ctx->blockUsed;
        if (take > count)
            take = count;
        memcpy(ctx->block + ctx->blockUsed, p, take);
        ctx->blockUsed += take;
        p += take;
        count -= take;
        if (ctx->blockUsed == sizeof ctx->block) {
            TransformBlock(ctx->state, ctx->block);
            ctx->blockUsed = 0;
        }
    }
}

}  // namespace

extern "C" MD5_HANDLE MD5_Create(void)
{
    MD5Context* ctx = (MD5Context*)calloc(1, sizeof(MD5Context));
    if (!ctx)
        return nullptr;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    return ctx;
}

extern "C" int MD5_Update(MD5_HANDLE ctx, const void* bytes, size_t count)
{
    if (!ctx || ctx->finished || (!bytes && count > 0))
        return 0;
    ctx->bitCount += (uint64_t)count * 8;
    AddBytes(ctx, (const unsigned char*)bytes, count);
    return 1;
}

extern "C" int MD5_Final(unsigned char digest[16], MD5_HANDLE ctx)
{
    if (!ctx || ctx->finished || !digest)
        return 0;
    unsigned char length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = (unsigned char)(ctx->bitCount >> (8 * i));

    // One 0x80 byte, then zeros up to 56 bytes into a block, then the length.
    static const unsigned char kPadding[64] = {0x80};
    size_t padCount = ctx->blockUsed < 56 ? 56 - ctx->blockUsed : 120 - ctx->blockUsed;
    AddBytes(ctx, kPadding, padCount);
    AddBytes(ctx, length, sizeof length);

    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = (unsigned char)(ctx->state[i] >> (8 * j));
    ctx->finished = true;
    return 1;
}

extern "C" void MD5_Destroy(MD5_HANDLE ctx)
{
    if (!ctx)
        return;
    // The context held key material: clear it before the heap reuses the block.
    volatile unsigned char* p = (volatile unsigned char*)ctx;
    for (size_t i = 0; i < sizeof(MD5Context); ++i)
        p[i] = 0;
    free(ctx);
}
