/*
 * Splits a request body into lines once, then answers each lookup by matching the field name
 * against the stored lines. Read must come first, since lookups see only what it has collected.
 */
#include "VerbFields.h"

#include <stdlib.h>

// Room for the lines of nearly every request at once: a receipt's few lines would
// otherwise cost the list several allocations as it grows.
static const size_t TYPICAL_LINE_COUNT = 16;

bool VerbFields::Read(HBUF* body)
{
    m_lines.reserve(TYPICAL_LINE_COUNT);
    for (;;) {
        char* line = HttpBufferNextLine(body);
        if (!line)
            return false;
        if (!*line)
            return true;
        // Only the pointer is kept; lines gathered before a malformed one stay in the list even
        // though Read then returns false.
        m_lines.push_back(line);
    }
}

const char* VerbFields::Find(const char* name) const
{
    // Walks from the end so that the last duplicate wins; testing before the decrement lets the
    // unsigned index stop at 0.
    for (size_t i = m_lines.size(); i-- > 0;) {
        const char* value = HttpMatchField(m_lines[i], name);
        if (value)
            return value;
    }
    return NULL;
}

const char* VerbFields::Text(const char* name, const char* def) const
{
    const char* value = Find(name);
    return value ? value : def;
}

int VerbFields::Int(const char* name, int def) const
{
    const char* value = Find(name);
    // The default stands in only for an absent field: a value without leading digits, such as
    // "abc", gives 0.
    return value ? atoi(value) : def;
}

unsigned VerbFields::Unsigned(const char* name, unsigned def) const
{
    const char* value = Find(name);
    return value ? (unsigned)strtoul(value, NULL, 10) : def;
}

std::vector<const char*> VerbFields::All(const char* name) const
{
    std::vector<const char*> values;
    for (char* line : m_lines) {
        const char* value = HttpMatchField(line, name);
        if (value)
            values.push_back(value);
    }
    return values;
}

std::string UpperCase(const char* text)
{
    std::string result = text ? text : "";
    // Only a to z change, so bytes outside ASCII pass through untouched.
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    return result;
}

std::string LowerCase(const char* text)
{
    std::string result = text ? text : "";
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return result;
}
