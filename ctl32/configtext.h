// The configuration text formats of ConfigPlus.
//
// Layered import (Import): line 1 the version "1000" or "1100", line 2 the checksum in
// hexadecimal, then lines (leading characters 1 to 32 ignored):
//   empty or ";..."            comment, not checksummed
//   [[defaults]] [[enforce]]   the layer the following values go to (enforce at first)
//   [@file]                    include another file
//   [section]                  the section of the following values
//   key = value                a value (blanks around "=" dropped)
// The checksum chains ConfigTextChecksum over the version line (from 0) and every line
// that is not a comment, as read (leading blanks included, line end excluded).
//
// Plain text (ExportText, ImportText): line 1 the configuration name, then per section an
// empty line, "[section]" and one "key=value" line per value; no version, no checksum.
#pragma once

#include <windows.h>

// Error codes of Import; each is shown with message 8001.
enum : int {
    CFGERR_CANNOT_OPEN = 0x80,  // also a file already open in the include chain, or
                                // an include deeper than CFG_MAX_INCLUDE_DEPTH
    CFGERR_CHECKSUM = 0x82,
    CFGERR_MISSING_HEADER = 0x84,  // no version or no checksum line
    CFGERR_VERSION = 0x85,
    CFGERR_UNKNOWN_LAYER = 0x87,
    CFGERR_SYNTAX = 0x88,  // a value line without "=" or outside a section
};

// Files open at once in one import: the first one and the files it includes, nested.
constexpr int CFG_MAX_INCLUDE_DEPTH = 16;

// Messages of the program's string table.
enum : UINT {
    IDS_CFG_CANNOT_CREATE = 8000,  // "Cannot create file %s (error %d)"
    IDS_CFG_CANNOT_READ = 8001,    // "Cannot read file %s (%02x).  Please check ..."
    IDS_CFG_UNTITLED = 8002,       // "Untitled"
    IDS_CFG_BAD_CHECKSUM = 8005,   // "File %s has an invalid checksum; ..."
    IDS_CFG_REPLACE = 8006,        // "Replace existing configuration %s?"
};

// The running checksum after one more line: the line's bytes and its NUL as 16-bit words,
// (length + 1) / 2 of them. Writers of the format use it too.
DWORD ConfigTextChecksum(const char* pszLine, DWORD dwRunning);
