// The secrets of the system: gateway keys and operator passwords. Peers present them, and
// the gateway holds them, as a digest; where they are stored or sent in a recoverable
// form they are scrambled. Neither the texts nor their digests go to traces or logs.
#pragma once

// The MD5 digest of the text's bytes in the base-64 variant of UUEncode: 24 characters,
// the last two always "AA". A new malloc block the caller frees; null when the hash
// library hashvault.dll cannot be loaded or fails, which callers treat as no match.
char* HashKeyText(const char* text);

// Seeds of the scrambler, one per kind of text; writer and reader use the same one.
enum : unsigned short {
    // Gateway keys and operator passwords in the gateway's registry (written by the
    // configuration utility), and the gateway key in the agent's settings file.
    SCRAMBLE_SEED_STORED_KEY = 0x5A17,
    // A new operator's password on the wire, console to gateway.
    SCRAMBLE_SEED_NEW_PASSWORD = 0x2C4B,
    // The server keys in the console's list.
    SCRAMBLE_SEED_SERVER_KEY = 0x7E93,
};

// Scrambles at most limit - 1 bytes of text into two characters per byte (the first
// from "9" to "H", the second from "A" to "P") and a NUL: out needs 2 * limit - 1 bytes
// at most. Keeps a text from being stored or shown in the clear; it is not encryption.
void ScrambleText(unsigned short seed, const char* text, char* out, int limit);

// Turns at most limit - 1 character pairs back into the text and a NUL (out needs limit
// bytes); an odd last character is ignored. A text scrambled with another seed, or no
// scrambled text at all, gives bytes without meaning: callers check the length.
void UnscrambleText(unsigned short seed, const char* scrambled, char* out, int limit);
