// The NAME=value lines of one request body, read once and looked up by name. Values point
// into the body buffer, which must outlive the fields: nothing is copied.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "httputil.h"

class VerbFields {
public:
    // Reads lines until an empty line or the end of the body; false for a line without
    // LF (the body is malformed).
    bool Read(HBUF* body);

    // The last value of the field (a field given twice takes its last value), or def.
    const char* Text(const char* name, const char* def = "") const;
    bool Has(const char* name) const { return Find(name) != NULL; }
    // Decimal values, as atoi and strtoul read them; def when the field is absent.
    int Int(const char* name, int def = 0) const;
    unsigned Unsigned(const char* name, unsigned def = 0) const;
    // Every value of the field, in the order sent.
    std::vector<const char*> All(const char* name) const;

private:
    const char* Find(const char* name) const;

    std::vector<char*> m_lines;
};

// ASCII upper and lower case of a text (null reads as empty).
std::string UpperCase(const char* text);
std::string LowerCase(const char* text);
