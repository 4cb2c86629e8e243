// yEnc coding for the wire: every byte travels as (byte + 42) mod 256, and a result that
// is NUL, TAB, LF, CR, "." or "=" travels as "=" and (byte + 42 + 64) mod 256. No header,
// trailer or line breaks: the whole output is one line. It carries relayed data of
// protocol 1.1 peers, message lists and uploaded file chunks. Results are malloc blocks
// owned by the caller (free them with free).
#pragma once

#include <stdint.h>

// Encodes count bytes into a new NUL-terminated text at *out and returns its length
// (count to 2 * count). Zero or fewer bytes give 0 and a null *out.
int YEncEncode(const void* data, int count, char** out);

// Decodes at most count characters of text, stopping early at a NUL, into a new block at
// *out (followed by a NUL that is not counted) and returns the number of bytes. Any
// character may follow "="; an "=" with nothing after it within the text is dropped.
int YEncDecode(const char* text, int count, char** out);

// One step of the reflected CRC-32 of IEEE 802.3: folds byte into *crc and adds one to
// *counter. A running CRC starts at 0xFFFFFFFF; no final XOR is applied here.
void YEncCrc32Update(unsigned char byte, uint32_t* crc, int* counter);
