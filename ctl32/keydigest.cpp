#include "keydigest.h"

#include <windows.h>

#include <stddef.h>
#include <string.h>

#include <string>

#include "ScopedHandle.h"
#include "TraceClient.h"
#include "uuencode.h"
#include "zorbassert.h"

namespace {

// The MD5 interface of the outside hash library, bound by name on first use.
typedef void* (*MD5CreateProc)(void);
typedef int (*MD5UpdateProc)(void* context, const void* bytes, size_t count);
typedef int (*MD5FinalProc)(unsigned char digest[16], void* context);
typedef void (*MD5DestroyProc)(void* context);

// The library's full path in the folder of the module this code is linked into (the
// program, or a DLL such as the transport used from a program elsewhere): never found by
// the search path, where a LocalSystem service would load whatever was planted first.
const char s_anchor = 0;  // an address inside this module

std::string BesideThisModule(const char* name)
{
    HMODULE self = NULL;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            &s_anchor, &self))
        return std::string();
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(self, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return std::string();
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\') + 1) + name;
}

struct HashLibrary {
    MD5CreateProc create = nullptr;
    MD5UpdateProc update = nullptr;
    MD5FinalProc finish = nullptr;
    MD5DestroyProc destroy = nullptr;

    HashLibrary()
    {
        std::string path = BesideThisModule("hashvault.dll");
        ModuleHandle module(path.empty() ? NULL : LoadLibraryExA(path.c_str(), NULL, LOAD_WITH_ALTERED_SEARCH_PATH));
        if (!module.IsValid()) {
            TracePrintf("HashKeyText - cannot load %s (error %lu)\n", path.c_str(), GetLastError());
            return;
        }
        create = Bind<MD5CreateProc>(module, "MD5_Create");
        update = Bind<MD5UpdateProc>(module, "MD5_Update");
        finish = Bind<MD5FinalProc>(module, "MD5_Final");
        destroy = Bind<MD5DestroyProc>(module, "MD5_Destroy");
        if (!Loaded()) {
            TracePrintf("HashKeyText - hashvault.dll lacks the MD5 functions\n");
            create = nullptr;
            return;
        }
        module.Detach();  // bound for the life of the process
    }
    bool Loaded() const { return create && update && finish && destroy; }

    template <typename Proc> static Proc Bind(HMODULE module, const char* name)
    {
        return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

// Loaded once per process, like a delay-loaded import; a missing library stays missing.
const HashLibrary& Hashvault()
{
    static const HashLibrary library;
    return library;
}

// The scrambling of one byte at position i depends on the seed, the position and the
// scrambled byte before it, so equal characters and equal texts of other kinds differ.
struct Scrambler {
    unsigned state;
    unsigned char previous = 0;
    explicit Scrambler(unsigned short seed) : state(seed ^ 0xA5C3u) {}
    unsigned char NextKey()
    {
        state = (state * 25173u + 13849u) & 0xFFFFu;
        return (unsigned char)((state >> 8) ^ state);
    }
    unsigned char Scramble(unsigned char plain)
    {
        previous = (unsigned char)((plain ^ NextKey()) + previous);
        return previous;
    }
    unsigned char Unscramble(unsigned char scrambled)
    {
        unsigned char plain = (unsigned char)((unsigned char)(scrambled - previous) ^ NextKey());
        previous = scrambled;
        return plain;
    }
};

void SecureClear(void* p, size_t size)
{
    volatile unsigned char* b = (volatile unsigned char*)p;
    while (size--)
        *b++ = 0;
}

}  // namespace

char* HashKeyText(const char* text)
{
    const HashLibrary& md5 = Hashvault();
    if (!md5.Loaded() || !text)
        return nullptr;
    void* context = md5.create();
    if (!context) {
        TracePrintf("HashKeyText - MD5_Create failed\n");
        return nullptr;
    }
    unsigned char digest[16];
    bool hashed = md5.update(context, text, strlen(text)) && md5.finish(digest, context);
    md5.destroy(context);
    if (!hashed) {
        TracePrintf("HashKeyText - hashing failed\n");
        return nullptr;
    }
    char* encoded = UUEncode(digest, sizeof digest);
    SecureClear(digest, sizeof digest);
    return encoded;
}

void ScrambleText(unsigned short seed, const char* text, char* out, int limit)
{
    ZORB_ASSERT(text && out && limit > 0);
    size_t count = strnlen(text, (size_t)limit - 1);
    Scrambler scrambler(seed);
    for (size_t i = 0; i < count; ++i) {
        unsigned char s = scrambler.Scramble((unsigned char)text[i]);
        int high = s >> 4;
        if (high >= 8)
            high -= 16;  // -8..7: the characters "9" to "H"
        *out++ = (char)('A' + high);
        *out++ = (char)('A' + (s & 0x0F));
    }
    *out = '\0';
}

void UnscrambleText(unsigned short seed, const char* scrambled, char* out, int limit)
{
    ZORB_ASSERT(scrambled && out && limit > 0);
    size_t count = strlen(scrambled) / 2;
    if (count > (size_t)limit - 1)
        count = (size_t)limit - 1;
    Scrambler scrambler(seed);
    for (size_t i = 0; i < count; ++i) {
        unsigned high = (unsigned)(scrambled[2 * i] - 'A') & 0x0F;
        unsigned low = (unsigned)(scrambled[2 * i + 1] - 'A') & 0x0F;
        *out++ = (char)scrambler.Unscramble((unsigned char)(high << 4 | low));
    }
    *out = '\0';
}
