/*
 * Reads text messages from a socket into one growable heap block and builds replies in the same
 * kind of block. HttpReadHeader fills the block and cuts the header, HttpBufferNextLine and
 * HttpMatchField take the header apart, and HttpReadBody then continues from readpos, where the
 * line reading stopped. Replies grow by appending at datalen, and HttpBufferPatchLength fills in
 * the length once it is known. The state lies in the HBUF, and returned texts mostly point into
 * its block, so a later read, append or free can invalidate them. A failed socket read frees the
 * block and gives null.
 */
#include "httputil.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zorbassert.h"

namespace {

char gEmptyLine[1] = "";

// A buffer's readers move bytes that have been read to the front only once this many
// have gathered, so a short exchange never pays for the move.
const int kCompactAfter = 2048;
const int kMinGrowth = 4096;

// The error code is fetched directly after recv, before another call can replace it. It is 0 for a
// closed connection too, so callers tell that case by a result of 0.
int Receive(SOCKET s, char* buf, int len, int* error)
{
    int got = recv(s, buf, len, 0);
    *error = got < 0 ? WSAGetLastError() : 0;
    return got;
}

void DebugLine(const char* format, int value)
{
    char line[128];
    snprintf(line, sizeof line, format, value);
    OutputDebugStringA(line);
}

// Sets capacity and reallocates the block to capacity + 1 bytes, the last one a NUL.
void GrowForReader(HBUF* hbuf, int capacity)
{
    hbuf->capacity = capacity;
    hbuf->data = (char*)realloc(hbuf->data, (size_t)capacity + 1);
    ZORB_ASSERT(hbuf->data);
    hbuf->data[capacity] = '\0';
}

char* FindBytes(char* from, char* end, const char* pattern, size_t length)
{
    // The bytes left are compared with the length, so memcmp never reads past end: with 3 bytes
    // left, a 4-byte pattern is not tried.
    for (char* p = from; end - p >= (ptrdiff_t)length; ++p)
        if (memcmp(p, pattern, length) == 0)
            return p;
    return nullptr;
}

// The header end within the held bytes from readpos: CR LF CR LF wins over an earlier
// LF LF, so a CRLF header whose body holds an empty LF line is cut at the header's end.
char* FindHeaderEnd(HBUF* hbuf)
{
    // Each search starts again at readpos, so a header end split over two receives is still found.
    char* from = hbuf->data + hbuf->readpos;
    char* end = hbuf->data + hbuf->datalen;
    char* hit = FindBytes(from, end, "\r\n\r\n", 4);
    return hit ? hit : FindBytes(from, end, "\n\n", 2);
}

unsigned ParseDecimal16(const char* p)
{
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    // Unsigned arithmetic wraps and the mask keeps the low 16 bits: "65537" gives 1 and "-1" gives
    // 0xFFFF. Text without digits gives 0.
    unsigned value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + (unsigned)(*p - '0');
    return (negative ? 0u - value : value) & 0xFFFF;
}

char FoldAscii(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

}  // namespace

void HttpBufferFree(HBUF* hbuf)
{
    free(hbuf->data);
    hbuf->data = nullptr;
    hbuf->capacity = 0;
    hbuf->datalen = 0;
    hbuf->readpos = 0;
}

char* HttpReadHeader(SOCKET s, HBUF* hbuf)
{
    // Moves the unread bytes to the front: with readpos 3000 and datalen 3500, 500 bytes move and
    // datalen becomes 500. The two ranges may overlap, hence memmove. Lines handed out earlier no
    // longer hold their text afterwards.
    if (hbuf->readpos > kCompactAfter) {
        int unread = hbuf->datalen - hbuf->readpos;
        if (unread > 0)
            memmove(hbuf->data, hbuf->data + hbuf->readpos, unread);
        hbuf->datalen = unread > 0 ? unread : 0;
        hbuf->readpos = 0;
    }
    for (;;) {
        int held = hbuf->datalen - hbuf->readpos;
        if (held >= 4) {
            if (char* hit = FindHeaderEnd(hbuf)) {
                hit[0] = '\n';
                hit[1] = '\0';
                // readpos is still at the first header byte. The caller has to read the header
                // lines before HttpReadBody, which looks for the body from readpos on.
                return hbuf->data + hbuf->readpos;
            }
        }
        // Tested after the search, so a header whose end is already held is returned even when the
        // held bytes exceed the limit.
        if (held >= HTTP_MAX_HEADER_SIZE) {
            DebugLine("(Httputil) HTTP response header longer than %d bytes\n", HTTP_MAX_HEADER_SIZE);
            HttpBufferFree(hbuf);
            return nullptr;
        }
        // Growing at half full keeps the receive length above zero; recv with no room would return
        // 0 and look like a closed connection. An empty record (0 >= 0) gets its first 4096 bytes
        // here.
        if (hbuf->datalen >= hbuf->capacity / 2) {
            int64_t capacity = 2 * (int64_t)hbuf->capacity;
            if (capacity < kMinGrowth)
                capacity = kMinGrowth;
            ZORB_ASSERT_TEXT(capacity < INT_MAX, "hbuf->data");
            GrowForReader(hbuf, (int)capacity);
        }
        int error = 0;
        int got = Receive(s, hbuf->data + hbuf->datalen, hbuf->capacity - hbuf->datalen, &error);
        if (got <= 0) {
            DebugLine("(Httputil) Error %d reading HTTP response header\n", got == 0 ? 0 : error);
            HttpBufferFree(hbuf);
            return nullptr;
        }
        hbuf->datalen += got;
    }
}

char* HttpReadBody(SOCKET s, HBUF* hbuf, int length)
{
    // The sum is taken in 64 bits because readpos + length could overflow an int.
    if (length < 0 || length > HTTP_MAX_BODY_LENGTH || (int64_t)hbuf->readpos + length >= INT_MAX) {
        DebugLine("(Httputil) HTTP body length %d refused\n", length);
        HttpBufferFree(hbuf);
        return nullptr;
    }
    // The NUL, CR and LF that the header reader left before the body. Bytes are taken as
    // unsigned: body bytes of 0x80 and above are data.
    while (hbuf->readpos < hbuf->datalen && (unsigned char)hbuf->data[hbuf->readpos] < 0x20)
        ++hbuf->readpos;
    // Allocates even for length 0, so that an empty body returns a real pointer and null keeps
    // meaning failure.
    if (!hbuf->data)
        GrowForReader(hbuf, hbuf->readpos + length);

    for (;;) {
        // Body bytes that came with the header count: for length 100 with 30 held, 70 are missing.
        int missing = length - (hbuf->datalen - hbuf->readpos);
        if (missing <= 0)
            return hbuf->data + hbuf->readpos;
        // The block may move here, so header lines fetched before this call must not be used after
        // it.
        if (hbuf->capacity <= hbuf->readpos + length)
            GrowForReader(hbuf, hbuf->readpos + length);
        int error = 0;
        // Asks for the missing bytes alone, so whatever follows the body stays in the socket.
        int got = Receive(s, hbuf->data + hbuf->datalen, missing, &error);
        if (got <= 0) {
            HttpBufferFree(hbuf);
            return nullptr;
        }
        hbuf->datalen += got;
        // Within the block: datalen stays at most readpos + length, below capacity or on
        // the reader's extra byte.
        hbuf->data[hbuf->datalen] = '\0';
    }
}

char* HttpBufferNextLine(HBUF* hbuf)
{
    if (hbuf->readpos >= hbuf->datalen)
        return gEmptyLine;
    char* start = hbuf->data + hbuf->readpos;
    char* end = hbuf->data + hbuf->datalen;
    char* p = start;
    // The NUL that HttpReadHeader wrote stops the scan, so header lines never run on into the
    // body.
    while (p < end && *p != '\n' && *p != '\0')
        ++p;
    // At that NUL readpos stays put, and further calls keep giving the empty line. For "A=1", CR,
    // LF, NUL the first call returns "A=1" and sets readpos to 5, the second returns "".
    if (p == end || *p == '\0')
        return p == start ? gEmptyLine : nullptr;

    *p = '\0';
    if (p > start && p[-1] == '\r')
        p[-1] = '\0';
    hbuf->readpos = (int)(p + 1 - hbuf->data);
    return start;
}

// Accepts the null that HttpBufferNextLine gives for an unterminated tail. The lengths must agree
// before characters are compared, so NAM does not match NAME; "KEY=a=b" gives "a=b" and "KEY="
// gives an empty text.
char* HttpMatchField(char* line, const char* name)
{
    if (!line || !name)
        return nullptr;
    char* equals = strchr(line, '=');
    size_t nameLength = equals ? (size_t)(equals - line) : strlen(line);
    if (strlen(name) != nameLength)
        return nullptr;
    for (size_t i = 0; i < nameLength; ++i)
        if (FoldAscii(line[i]) != FoldAscii(name[i]))
            return nullptr;
    return equals ? equals + 1 : line;
}

// The text must not lie in this buffer's own block, which realloc may move before the copy.
void HttpBufferAppend(HBUF* hbuf, const char* text)
{
    ZORB_ASSERT(text);
    size_t length = strlen(text);
    // Equality counts as too small because the NUL needs a byte: 10 free bytes hold 9 characters.
    // With capacity 4096, datalen 4000 and length 200 the new capacity is 8192 - 4000 + 201 =
    // 4393, enough for the 4201 bytes needed.
    if ((int64_t)length >= (int64_t)hbuf->capacity - hbuf->datalen) {
        int64_t capacity = 2 * (int64_t)hbuf->capacity - hbuf->datalen + (int64_t)length + 1;
        if (capacity < kMinGrowth)
            capacity = kMinGrowth;
        ZORB_ASSERT_TEXT(capacity <= INT_MAX, "hbuf->data");
        hbuf->data = (char*)realloc(hbuf->data, (size_t)capacity);
        ZORB_ASSERT(hbuf->data);
        hbuf->capacity = (int)capacity;
    }
    memcpy(hbuf->data + hbuf->datalen, text, length + 1);
    hbuf->datalen += (int)length;
}

void HttpBufferVPrintf(HBUF* hbuf, const char* format, va_list args)
{
    char scratch[1024];
    va_list again;
    // The first vsnprintf uses up args, so a second pass for long text needs its own copy. A
    // negative length, a formatting error, appends nothing.
    va_copy(again, args);
    int length = vsnprintf(scratch, sizeof scratch, format, args);
    if (length >= 0 && length < (int)sizeof scratch) {
        HttpBufferAppend(hbuf, scratch);
    } else if (length >= 0) {
        char* text = (char*)malloc((size_t)length + 1);
        ZORB_ASSERT(text);
        vsnprintf(text, (size_t)length + 1, format, again);
        HttpBufferAppend(hbuf, text);
        free(text);
    }
    va_end(again);
}

void HttpBufferPrintf(HBUF* hbuf, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    HttpBufferVPrintf(hbuf, format, args);
    va_end(args);
}

int HttpBufferPatchLength(HBUF* hbuf, int index, int value)
{
    // index must leave six bytes within the held text, five for the digits and one for the LF. A
    // value of 42 becomes three spaces, "42" and the LF.
    ZORB_ASSERT(hbuf->data && index >= 0 && index <= hbuf->datalen - 6);
    char digits[16];
    int length = snprintf(digits, sizeof digits, "%5d", value);
    // Six or more characters would run over the LF into the body: leave the placeholder.
    if (length != 5)
        return length;
    memcpy(hbuf->data + index, digits, 5);
    hbuf->data[index + 5] = '\n';
    return length;
}

void HttpBufferTake(HBUF* src, HBUF* dst, int count)
{
    ZORB_ASSERT(count >= 0 && count <= src->datalen - src->readpos);
    char* block = (char*)malloc((size_t)count + 1);
    ZORB_ASSERT(block);
    if (count > 0)
        memcpy(block, src->data + src->readpos, count);
    block[count] = '\0';
    // Copied before the old block goes, so taking from a record into itself works.
    free(dst->data);
    dst->data = block;
    // As in GrowForReader, capacity leaves out the extra byte that holds the NUL.
    dst->capacity = count;
    dst->datalen = count;
    dst->readpos = 0;
}

uint32_t ParseVersionString(const char* text)
{
    char area[100] = {};
    // At most 99 characters are copied, so the zeroed last byte ends the text. A null text leaves
    // area empty and gives 1, version 1.0.
    if (text)
        memcpy(area, text, strnlen(text, sizeof area - 1));
    char* dot = strchr(area, '.');
    if (dot)
        *dot = '\0';
    unsigned major = ParseDecimal16(area);
    // Parsing stops at a second dot: "1.2.3" gives minor 2, so 0x20001.
    unsigned minor = dot ? ParseDecimal16(dot + 1) : 0;
    if (major == 0)
        major = 1;
    return (uint32_t)minor << 16 | major;
}
