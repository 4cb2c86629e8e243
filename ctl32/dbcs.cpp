// Lead-byte table and the character searches that must not stop on a trail byte.
#include "dbcs.h"

#include <windows.h>
#include <mbctype.h>
#include <mbstring.h>
#include <string.h>

#include <atomic>

namespace {

unsigned g_codePage = CP_ACP;
// Built once by whichever thread comes first; two threads building at the same time
// write the same values, and afterwards the table is only read.
bool g_leadBytes[256];
int g_leadByteCount;
std::atomic<bool> g_leadBytesBuilt{false};

inline const unsigned char* Bytes(const char* text)
{
    return reinterpret_cast<const unsigned char*>(text);
}

inline bool IsLead(unsigned char b)
{
    return g_leadBytes[b];
}

}  // namespace

void DbcsSetCodePage(unsigned codePage)
{
    g_codePage = codePage;
    g_leadBytesBuilt.store(false, std::memory_order_release);
    DbcsInitLeadBytes();
    // The wrapped run-time routines and the tokenizer follow the same code page.
    _setmbcp(codePage == CP_ACP ? _MB_CP_ANSI : static_cast<int>(codePage));
}

unsigned DbcsGetCodePage()
{
    return g_codePage;
}

void DbcsInitLeadBytes()
{
    if (g_leadBytesBuilt.load(std::memory_order_acquire))
        return;
    int count = 0;
    for (int b = 0; b < 256; ++b) {
        bool lead = IsDBCSLeadByteEx(g_codePage, static_cast<BYTE>(b)) != FALSE;
        g_leadBytes[b] = lead;
        count += lead ? 1 : 0;
    }
    g_leadByteCount = count;
    g_leadBytesBuilt.store(true, std::memory_order_release);
}

void DbcsEnsureLeadBytes()
{
    if (!g_leadBytesBuilt.load(std::memory_order_acquire))
        DbcsInitLeadBytes();
}

int DbcsLeadByteCount()
{
    DbcsEnsureLeadBytes();
    return g_leadByteCount;
}

bool DbcsIsLeadByte(int b)
{
    DbcsEnsureLeadBytes();
    return IsLead(static_cast<unsigned char>(b & 0xFF));
}

int DbcsLeadRunBefore(const char* start, const char* pos)
{
    DbcsEnsureLeadBytes();
    int run = 0;
    for (const unsigned char* p = Bytes(pos); p > Bytes(start) && IsLead(p[-1]); --p)
        ++run;
    return run;
}

int DbcsCharCount(const char* text)
{
    DbcsEnsureLeadBytes();
    int count = 0;
    for (const unsigned char* p = Bytes(text); *p; ++count)
        p += (IsLead(*p) && p[1]) ? 2 : 1;
    return count;
}

// Plain byte searches find the candidates and the lead run before each decides whether it
// is a trail byte. (The run time's multibyte searches would do the same on well-formed text,
// but some read past the terminator after a lead byte that the terminator cuts off.)
char* DbcsStrChr(const char* text, int c)
{
    DbcsEnsureLeadBytes();
    char b = static_cast<char>(c & 0xFF);
    const char* from = text;
    for (;;) {
        const char* hit = strchr(from, b);
        if (!hit)
            return nullptr;
        // The terminator is never a trail byte, and nothing may be read after it.
        if (b == 0 || DbcsLeadRunBefore(from, hit) % 2 == 0)
            return const_cast<char*>(hit);
        // An odd lead run: the hit is a trail byte; the byte after it starts a character.
        from = hit + 1;
    }
}

char* DbcsStrRChr(const char* text, int c)
{
    char b = static_cast<char>(c & 0xFF);
    const char* hit = strrchr(text, b);
    if (!hit)
        return nullptr;
    DbcsEnsureLeadBytes();
    if (b == 0)
        return const_cast<char*>(hit);
    for (;;) {
        if (*hit == b && DbcsLeadRunBefore(text, hit) % 2 == 0)
            return const_cast<char*>(hit);
        if (hit == text)
            return nullptr;
        --hit;
    }
}

char* DbcsStrStr(const char* text, const char* sub)
{
    DbcsEnsureLeadBytes();
    if (g_leadByteCount == 0)
        return reinterpret_cast<char*>(const_cast<unsigned char*>(_mbsstr(Bytes(text), Bytes(sub))));
    size_t n = strlen(sub);
    for (const unsigned char* p = Bytes(text);; p += (IsLead(*p) && p[1]) ? 2 : 1) {
        if (strncmp(reinterpret_cast<const char*>(p), sub, n) == 0)
            return reinterpret_cast<char*>(const_cast<unsigned char*>(p));
        if (!*p)
            return nullptr;
    }
}

int DbcsStrCmp(const char* a, const char* b)
{
    DbcsEnsureLeadBytes();
    if (g_leadByteCount == 0)
        return _mbscmp(Bytes(a), Bytes(b));
    const unsigned char* pa = Bytes(a);
    const unsigned char* pb = Bytes(b);
    for (;;) {
        unsigned ca = *pa++, cb = *pb++;
        if (IsLead(static_cast<unsigned char>(ca)) && *pa)
            ca = (ca << 8) | *pa++;
        if (IsLead(static_cast<unsigned char>(cb)) && *pb)
            cb = (cb << 8) | *pb++;
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

char* DbcsStrPbrk(const char* text, const char* set)
{
    DbcsEnsureLeadBytes();
    if (g_leadByteCount == 0)
        return reinterpret_cast<char*>(const_cast<unsigned char*>(_mbspbrk(Bytes(text), Bytes(set))));
    for (const unsigned char* p = Bytes(text); *p;) {
        bool dbcs = IsLead(*p);
        if (dbcs && !p[1])
            return nullptr;
        for (const unsigned char* s = Bytes(set); *s;) {
            if (IsLead(*s) && s[1]) {
                if (dbcs && s[0] == p[0] && s[1] == p[1])
                    return reinterpret_cast<char*>(const_cast<unsigned char*>(p));
                s += 2;
            } else {
                if (!dbcs && s[0] == p[0])
                    return reinterpret_cast<char*>(const_cast<unsigned char*>(p));
                s += 1;
            }
        }
        p += dbcs ? 2 : 1;
    }
    return nullptr;
}

unsigned DbcsLastChar(const char* text)
{
    size_t length = strlen(text);
    if (length == 0)
        return 0;
    const unsigned char* last = Bytes(text) + length - 1;
    if (length == 1)
        return *last;
    if (DbcsLeadRunBefore(text, reinterpret_cast<const char*>(last)) % 2 == 1)
        return (static_cast<unsigned>(last[-1]) << 8) | *last;
    return *last;
}
