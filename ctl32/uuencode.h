// The system's base-64 variant: alphabet A-Z a-z 0-9 "(" ")", no fill characters, no
// line structure. It carries relayed data of protocol 1.0 peers, key digests and packed
// message texts. Results are malloc blocks owned by the caller (free them with free).
#pragma once

// A new text of exactly 4 * ((count + 2) / 3) characters and a NUL; a final group of
// one or two bytes is filled with zero bits ("A"). Zero or fewer bytes give "".
char* UUEncode(const void* data, int count);

// The 6-bit value of an alphabet character, or -1 for any other character.
int UUDecodeChar(char c);

// Decodes groups of four characters up to the first character outside the alphabet
// (the NUL included; a null text reads as empty). A group of two or three valid characters gives one or two bytes.
// Returns a new block holding the bytes, followed by a NUL that is not counted; the
// count goes to *count when count is not null.
char* UUDecode(const char* text, int* count);
