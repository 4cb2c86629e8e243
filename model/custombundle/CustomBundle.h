// The customisation bundle twl-custom.dat: the pop-up's caption colours, an optional logo
// and an optional sound for each of the five severities, carried from the console to every
// agent. One reader and one writer for both sides.
//
// Layout (integers 32-bit little-endian, texts single-byte without terminator):
//   version 1 | text colour RRGGBB | LF | background colour RRGGBB | LF
//   | logo name length N | name | logo data length M | data
//   | sound count 5 | five entries: data length S (0: no sound, the entry ends)
//     | name length L | name | data
// A bundle without logo and sounds is 50 bytes long.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

enum {
    BUNDLE_VERSION = 1,
    // Critical, Alert, Technical, Message, News.
    BUNDLE_SOUND_COUNT = 5,
    BUNDLE_EMPTY_SIZE = 50,
    // The longest stored name a reader takes.
    BUNDLE_MAX_NAME = 255,
};

// The bundle's default caption text colour.
extern const char kBundleDefaultTextColour[];

// One logo or sound: the plain file name it was stored under and its bytes. Absent when
// the data is empty.
struct BundleItem {
    std::string name;
    std::vector<BYTE> data;

    bool IsPresent() const { return !data.empty(); }
};

// What a bundle holds. An empty colour text is a colour the bundle did not carry (the
// reader's default stays).
struct CustomBundle {
    std::string textColour;  // six upper-case hexadecimal digits RRGGBB
    std::string backColour;
    BundleItem logo;
    BundleItem sounds[BUNDLE_SOUND_COUNT];
};

enum BundleReadResult {
    BUNDLE_READ_WHOLE,      // every field was there
    BUNDLE_READ_CUT_SHORT,  // a field ran past the end: what came before it was taken
    BUNDLE_NOT_A_BUNDLE,    // too short for a version, or a version other than 1: nothing taken
    BUNDLE_NOT_OPENED,      // the file could not be opened or read: nothing taken
};

// Walks a bundle in memory, checking every length against the bytes that remain. An item
// whose stored name is not a plain file name, or whose name and data lengths do not go
// together, is dropped (its bytes skipped) and the rest is still read. *pnDropped, when
// given, receives the number of items dropped so.
BundleReadResult ReadCustomBundle(const BYTE* pBytes, size_t cbBytes, CustomBundle* pBundle, int* pnDropped = nullptr);
// Reads the bundle file, opened with read and delete sharing so that every reader and a
// writer replacing it by rename can go at once.
BundleReadResult ReadCustomBundleFile(const char* pszPath, CustomBundle* pBundle, int* pnDropped = nullptr);

// The bundle's bytes. Colours that are not six hexadecimal digits become the default
// (kBundleDefaultTextColour, and pszDefaultBackColour for the background); items whose
// names are not plain file names are written as absent.
std::vector<BYTE> EncodeCustomBundle(const CustomBundle& bundle, const char* pszDefaultBackColour);

// The console's choices: colour texts as entered and the paths of the files to carry (an
// empty path: none).
struct CustomBundleFiles {
    std::string textColour;
    std::string backColour;
    std::string logoPath;
    std::string soundPaths[BUNDLE_SOUND_COUNT];
};

// Reads a file into an item named after the path's last part; false (and an absent item)
// when the path is empty or the file cannot be read whole.
bool LoadBundleItem(const char* pszPath, BundleItem* pItem);
// Writes the bundle file anew (replacing an old one, no sharing while it is written). A
// logo or sound whose file cannot be read is written as absent. False when the file could
// not be written whole; no partial file is left.
bool WriteCustomBundle(const char* pszPath, const CustomBundleFiles& files, const char* pszDefaultBackColour);

// Whether a stored name is a plain file name: not empty, at most BUNDLE_MAX_NAME
// characters, no separators, drive, "..", characters file names cannot hold, device names
// (CON, NUL, COM1, ... with or without an extension), and no trailing dot or blank.
bool IsPlainBundleName(const std::string& name);
// Six hexadecimal digits of either case.
bool IsBundleColour(const std::string& text);
// Six hexadecimal digits, upper-cased; the default (itself made good, else "000000") for
// anything else.
std::string NormaliseBundleColour(const std::string& text, const char* pszDefault);
