// HTTP buffer helpers: one growable byte buffer and the routines that read requests and
// build replies in the plain-text wire format (lines of NAME=value under an HTTP-style
// header, a five-digit length patched into the reply header), two socket readers, a
// buffer copy and the protocol-version parser.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdint.h>

// The block is malloc-owned by the record. Invariant: 0 <= readpos <= datalen <= capacity;
// a record of four zero fields is an empty buffer without storage. The gateway derives
// its buffers from this record, so the four fields and their order stay fixed.
struct HBUF {
    int32_t capacity;  // bytes the block can hold
    int32_t datalen;   // bytes held, from the start of data
    int32_t readpos;   // index of the next unread byte
    char* data;        // heap block; null in an empty record
};

// The socket readers refuse peers beyond these sizes: a header that has not ended within
// HTTP_MAX_HEADER_SIZE bytes and a body length above HTTP_MAX_BODY_LENGTH.
const int HTTP_MAX_HEADER_SIZE = 64 * 1024;
const int HTTP_MAX_BODY_LENGTH = 64 * 1024 * 1024;

// Frees the block and sets all four fields to zero.
void HttpBufferFree(HBUF* hbuf);

// Receives until the held bytes from readpos hold a header end (CR LF CR LF, else LF LF),
// cuts the header there so that it ends with one LF, and returns it (data + readpos;
// readpos does not move, body bytes received with it stay behind the NUL). A closed
// connection, a receive error or an overlong header frees the buffer and gives null.
char* HttpReadHeader(SOCKET s, HBUF* hbuf);

// Skips the control bytes the header reader left at readpos, then receives until length
// body bytes are held from readpos and returns them (data + readpos). A closed
// connection, a receive error or a length outside 0..HTTP_MAX_BODY_LENGTH frees the
// buffer and gives null.
char* HttpReadBody(SOCKET s, HBUF* hbuf, int length);

// The next line from readpos with its LF (and a CR before it) replaced by NUL; the shared
// empty text "" at the end of the held text (an empty line reads the same); null for an
// unterminated tail, which stays unread. Never reads past datalen.
char* HttpBufferNextLine(HBUF* hbuf);

// For a line NAME=value: the value when NAME equals name ignoring ASCII case, else null.
// A line without "=" is compared whole and returns itself when it matches (a bare
// keyword such as MORE). Only the first "=" separates. The line is not changed.
char* HttpMatchField(char* line, const char* name);

// Appends text and keeps the held bytes NUL-terminated within capacity, growing the block
// to 2 * capacity - datalen + length + 1 bytes (at least 4096) when text and NUL do not fit.
void HttpBufferAppend(HBUF* hbuf, const char* text);

// Appends the formatted text; a result of 1024 characters or more is appended whole.
void HttpBufferVPrintf(HBUF* hbuf, const char* format, va_list args);
void HttpBufferPrintf(HBUF* hbuf, const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)));

// Writes value as "%5d" and a LF over the six bytes at index (the "nnnnn" and LF of a
// "Content-Length: nnnnn" placeholder) and returns the number of characters formatted.
// A value that needs more than five characters is not written (the result tells).
int HttpBufferPatchLength(HBUF* hbuf, int index, int value);

// Gives dst (its old block freed) a new block with the count bytes at src's readpos and
// a NUL: capacity = datalen = count, readpos = 0. src does not change.
void HttpBufferTake(HBUF* src, HBUF* dst, int count);

// "major.minor" as minor * 65536 + major (16 bits each, decimal like atoi); a major of 0
// counts as 1, no "." gives minor 0: "1.0" is 0x1, "1.1" is 0x10001.
uint32_t ParseVersionString(const char* text);
