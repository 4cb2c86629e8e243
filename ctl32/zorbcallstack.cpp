/*
 * Turns a thread context into readable text: registers, code bytes and one line per stack frame
 * with module, version, symbol and source line. CallStackText captures its own context,
 * DescribeException is given one, and both pass it to AppendStackFrames, which walks the stack
 * through the debug-help library and has FormatFrameLine write the lines. The walk calls back into
 * ModuleBase and FunctionTableAccess, which load a module's symbols on demand. The text goes into
 * the caller's buffer, while the loaded symbols are shared by the whole process, so symbol lookups
 * run under DebugHelpLock.
 */
#include "zorbcallstack.h"

#include "TraceClient.h"
#include "crashdebughelp.h"
#include "crashtext.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

using namespace zorbcrash;

namespace {

const char kNoCallStack[] = "Failed to get callstack\n";
// Bounds the walk, skipped frames included, so that a damaged stack whose frames lead back to each
// other cannot keep it going.
const int kMaxFrames = 512;
const int kLineSearchBytes = 99;

#ifdef _WIN64
// The machine type must match the registers that the three functions below pick, since StackWalk64
// interprets the context by it.
const DWORD kMachine = IMAGE_FILE_MACHINE_AMD64;
DWORD64 ContextPc(const CONTEXT& c)
{
    return c.Rip;
}
DWORD64 ContextSp(const CONTEXT& c)
{
    return c.Rsp;
}
DWORD64 ContextFp(const CONTEXT& c)
{
    return c.Rbp;
}
#else
const DWORD kMachine = IMAGE_FILE_MACHINE_I386;
DWORD64 ContextPc(const CONTEXT& c)
{
    return c.Eip;
}
DWORD64 ContextSp(const CONTEXT& c)
{
    return c.Esp;
}
DWORD64 ContextFp(const CONTEXT& c)
{
    return c.Ebp;
}
#endif

// The walk's copy of a context. On x86 only the registers are taken, not the extended area
// a caller's context may lack.
void CopyContext(CONTEXT* copy, const CONTEXT* context)
{
#ifdef _WIN64
    *copy = *context;
#else
    memset(copy, 0, sizeof *copy);
    memcpy(copy, context, offsetof(CONTEXT, ExtendedRegisters));
#endif
}

// Inside a loaded image the allocation base is the module handle. For other memory, such as
// generated code, it is no module, which callers find out when GetModuleFileNameA fails.
HMODULE ModuleOfAddress(HANDLE process, DWORD64 address)
{
    MEMORY_BASIC_INFORMATION info;
    if (!VirtualQueryEx(process, reinterpret_cast<LPCVOID>((UINT_PTR)address), &info, sizeof info))
        return nullptr;
    return static_cast<HMODULE>(info.AllocationBase);
}

// The module-base callback of the walk: loads a module's symbols the first time one of its
// addresses shows up.
DWORD64 CALLBACK ModuleBase(HANDLE process, DWORD64 address)
{
    DebugHelpLibrary* library = DebugHelpLibrary::Get();
    if (!library)
        return 0;
    IMAGEHLP_MODULE64 module = {};
    module.SizeOfStruct = sizeof module;
    // Symbols loaded by an earlier frame or walk are found here, so a module is not loaded again.
    if (library->pSymGetModuleInfo64 && library->pSymGetModuleInfo64(process, address, &module))
        return module.BaseOfImage;
    HMODULE base = ModuleOfAddress(process, address);
    char file[MAX_PATH];
    if (!base || !GetModuleFileNameA(base, file, sizeof file))
        return 0;
    if (library->pSymLoadModule64)
        library->pSymLoadModule64(process, nullptr, file, nullptr, (DWORD64)(UINT_PTR)base, 0);
    // The base is returned even when the symbols did not load: the address still belongs to this
    // module.
    return (DWORD64)(UINT_PTR)base;
}

// The function tables of a module are found only once its symbols are loaded.
PVOID CALLBACK FunctionTableAccess(HANDLE process, DWORD64 address)
{
    DebugHelpLibrary* library = DebugHelpLibrary::Get();
    if (!library || !library->pSymFunctionTableAccess64)
        return nullptr;
    ModuleBase(process, address);
    return library->pSymFunctionTableAccess64(process, address);
}

// " (1.02.3.4)" from the module's version resource, or nothing.
void ModuleVersionText(HMODULE module, char* text, size_t size)
{
    text[0] = '\0';
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(VS_VERSION_INFO), MAKEINTRESOURCEA(16));
    if (!resource)
        return;
    HGLOBAL loaded = LoadResource(module, resource);
    const BYTE* data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    DWORD length = SizeofResource(module, resource);
    if (!data)
        return;
    // The fixed block follows a header and key string of the resource, so its signature is
    // searched for in steps of 4, the block's alignment. The bound keeps the whole structure
    // inside the resource.
    for (DWORD at = 0; at + sizeof(VS_FIXEDFILEINFO) <= length; at += 4) {
        const VS_FIXEDFILEINFO* info = reinterpret_cast<const VS_FIXEDFILEINFO*>(data + at);
        if (info->dwSignature == 0xFEEF04BD) {
            snprintf(text, size, " (%u.%02u.%u.%u)", (unsigned)HIWORD(info->dwFileVersionMS),
                     (unsigned)LOWORD(info->dwFileVersionMS), (unsigned)HIWORD(info->dwFileVersionLS),
                     (unsigned)LOWORD(info->dwFileVersionLS));
            return;
        }
    }
}

// Cuts at whichever separator comes last, so a mixed path such as "C:\src/a.cpp" gives "a.cpp".
// The result points into the path and lives only as long as it does.
const char* BaseName(const char* path)
{
    const char* slash = strrchr(path, '\\');
    const char* forward = strrchr(path, '/');
    if (forward > slash)
        slash = forward;
    return slash ? slash + 1 : path;
}

// Line info for the address, else for the nearest of the 99 addresses before it.
void AppendLineInfo(DebugHelpLibrary* library, DWORD64 address, char* line, size_t size)
{
    if (!library->pSymGetLineFromAddr64)
        return;
    // Step 0 tries the address itself. The test against address stops the subtraction from
    // wrapping below zero for very small addresses.
    for (DWORD back = 0; back <= kLineSearchBytes && back <= address; ++back) {
        IMAGEHLP_LINE64 info = {};
        info.SizeOfStruct = sizeof info;
        DWORD displacement = 0;
        if (!library->pSymGetLineFromAddr64(library->Process(), address - back, &displacement, &info))
            continue;
        // After a search the distance stepped back is what gets printed: a hit 5 bytes earlier
        // adds " + 5 bytes". A hit at step 0 keeps the library's own displacement.
        if (back)
            displacement = back;
        size_t used = strlen(line);
        snprintf(line + used, size - used, ", %s, Line %lu", info.FileName ? BaseName(info.FileName) : "?",
                 (unsigned long)info.LineNumber);
        if (displacement) {
            used = strlen(line);
            snprintf(line + used, size - used, " + %lu bytes", (unsigned long)displacement);
        }
        return;
    }
}

// One line of a call stack: address, module with version, symbol with source line.
void FormatFrameLine(DebugHelpLibrary* library, DWORD64 address, char* line, size_t size)
{
#ifdef _WIN64
    snprintf(line, size, "0x%016llX ", (unsigned long long)address);
#else
    snprintf(line, size, "0x%08lX ", (unsigned long)address);
#endif
    HANDLE process = library->Process();
    HMODULE module = ModuleOfAddress(process, address);
    char file[MAX_PATH];
    if (module && GetModuleFileNameA(module, file, sizeof file)) {
        char version[48];
        ModuleVersionText(module, version, sizeof version);
        AppendText(line, size, BaseName(file));
        AppendText(line, size, version);
        // Called for its side effect: the module's symbols must be loaded before the lookup below
        // can find a name. DescribeException formats its first line before any walk has done so.
        ModuleBase(process, address);
    } else {
        AppendText(line, size, "<unknown module>");
    }
    AppendText(line, size, ": ");

    // The symbol structure ends in a one-character name array and the library writes the name past
    // it; the union reserves 512 bytes for that, the limit given in MaxNameLength.
    union {
        IMAGEHLP_SYMBOL64 symbol;
        BYTE space[sizeof(IMAGEHLP_SYMBOL64) + 512];
    } buffer = {};
    buffer.symbol.SizeOfStruct = sizeof(IMAGEHLP_SYMBOL64);
    buffer.symbol.MaxNameLength = 512;
    DWORD64 displacement = 0;
    if (library->pSymGetSymFromAddr64 &&
        library->pSymGetSymFromAddr64(process, address, &displacement, &buffer.symbol)) {
        size_t used = strlen(line);
        if (displacement)
            snprintf(line + used, size - used, "%s + %llu bytes", buffer.symbol.Name, (unsigned long long)displacement);
        else
            snprintf(line + used, size - used, "%s", buffer.symbol.Name);
        AppendLineInfo(library, address, line, size);
    } else {
        AppendText(line, size, "<unknown symbol>");
    }
    AppendText(line, size, "\n");
}

// Appends the frames of the walk from the context to the text already in the buffer; when
// no frame comes out, "Failed to get callstack" is appended instead.
int AppendStackFrames(char* buffer, int size, int skip, const CONTEXT* start)
{
    int used = (int)strlen(buffer);
    int emptyLength = used;
    // The failure text is put in first, so that each early exit leaves it standing; only a first
    // complete frame line overwrites it.
    snprintf(buffer + used, size - used, "%s", kNoCallStack);
    DebugHelpLibrary* library = DebugHelpLibrary::Get();
    if (!library || !library->SymbolsReady() || !library->pStackWalk64)
        return (int)strlen(buffer);

    // The debug-help functions are not thread-safe, so the lock is held for the whole walk,
    // callbacks and formatting included.
    DebugHelpLock lock(library);
    CONTEXT context;
    // StackWalk64 changes the context as it unwinds, so it works on a copy and the caller's
    // context stays as it was.
    CopyContext(&context, start);
    STACKFRAME64 frame = {};
    frame.AddrPC.Offset = ContextPc(context);
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrStack.Offset = ContextSp(context);
    frame.AddrStack.Mode = AddrModeFlat;
    frame.AddrFrame.Offset = ContextFp(context);
    frame.AddrFrame.Mode = AddrModeFlat;

    bool any = false;
    for (int i = 0; i < kMaxFrames; ++i) {
        if (!library->pStackWalk64(kMachine, library->Process(), GetCurrentThread(), &frame, &context, nullptr,
                                   FunctionTableAccess, ModuleBase, nullptr))
            break;
        // Frame 0 is dropped even with a skip of 0. A skip of 2 drops frames 0, 1 and 2, and frame
        // 3 is the first one written.
        if (i <= skip || frame.AddrPC.Offset == 0)
            continue;
        char line[1024];
        FormatFrameLine(library, frame.AddrPC.Offset, line, sizeof line);
        int length = (int)strlen(line);
        int at = any ? used : emptyLength;  // the first line replaces the failure text
        // Lines go in whole or not at all, with room for the NUL: in a buffer of 4096 with 4000
        // used, a line of 95 characters fits and one of 96 ends the walk.
        if (at + length + 1 > size)
            break;
        // The copied NUL also cuts off whatever a short first line leaves of the failure text.
        memcpy(buffer + at, line, length + 1);
        used = at + length;
        any = true;
    }
    return (int)strlen(buffer);
}

}  // namespace

// Must stay out of line: if it were merged into its caller, the captured context would be the
// caller's and the skip would drop one frame too many.
__attribute__((noinline)) int CallStackText(char* buffer, int size, int skip)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    CONTEXT context;
    RtlCaptureContext(&context);  // this function's own frame: always the first one left out
    int length = AppendStackFrames(buffer, size, skip, &context);
    __asm__ __volatile__("" ::: "memory");  // keep this frame: the skip counts on it
    return length;
}

void DebugPrintCallStack()
{
    char text[8192];
    CallStackText(text, sizeof text, 2);
    OutputDebugStringA(text);
}

void TraceCallStack()
{
    char text[8192];
    CallStackText(text, sizeof text, 2);
    // The text is passed as an argument, not as the format, because symbol and file names may
    // contain percent signs.
    TracePrintf("%s\n", text);
}

// Has to run on the thread the context belongs to, since the thread id and the walk are those of
// the calling thread. The context must not be null; a null or empty buffer gives 0.
int DescribeException(char* buffer, int size, const CONTEXT* context)
{
    if (!buffer || size <= 0)
        return 0;
    const CONTEXT& c = *context;
#ifdef _WIN64
    snprintf(buffer, size,
             "RAX=%016llX  RBX=%016llX  RCX=%016llX  RDX=%016llX\n"
             "RSI=%016llX  RDI=%016llX  RBP=%016llX  RSP=%016llX\n"
             "R8=%016llX   R9=%016llX   R10=%016llX  R11=%016llX\n"
             "R12=%016llX  R13=%016llX  R14=%016llX  R15=%016llX\n"
             "RIP=%016llX  FLG=%08lX\n"
             "CS=%04X   DS=%04X  SS=%04X  ES=%04X   FS=%04X  GS=%04X  TID=%lX\nRIP:\n",
             (unsigned long long)c.Rax, (unsigned long long)c.Rbx, (unsigned long long)c.Rcx, (unsigned long long)c.Rdx,
             (unsigned long long)c.Rsi, (unsigned long long)c.Rdi, (unsigned long long)c.Rbp, (unsigned long long)c.Rsp,
             (unsigned long long)c.R8, (unsigned long long)c.R9, (unsigned long long)c.R10, (unsigned long long)c.R11,
             (unsigned long long)c.R12, (unsigned long long)c.R13, (unsigned long long)c.R14, (unsigned long long)c.R15,
             (unsigned long long)c.Rip, (unsigned long)c.EFlags, c.SegCs, c.SegDs, c.SegSs, c.SegEs, c.SegFs, c.SegGs,
             (unsigned long)GetCurrentThreadId());
#else
    snprintf(buffer, size,
             "EAX=%08lX  EBX=%08lX  ECX=%08lX  EDX=%08lX  ESI=%08lX\n"
             "EDI=%08lX  EBP=%08lX  ESP=%08lX  EIP=%08lX  FLG=%08lX\n"
             "CS=%04lX   DS=%04lX  SS=%04lX  ES=%04lX   FS=%04lX  GS=%04lX  TID=%lX\nEIP:\n",
             c.Eax, c.Ebx, c.Ecx, c.Edx, c.Esi, c.Edi, c.Ebp, c.Esp, c.Eip, c.EFlags, c.SegCs, c.SegDs, c.SegSs,
             c.SegEs, c.SegFs, c.SegGs, (unsigned long)GetCurrentThreadId());
#endif
    DWORD64 pc = ContextPc(c);
    // ReadProcessMemory fails where a direct read would fault again, for instance after a call
    // through a null pointer. Reading byte by byte still shows the bytes before an unreadable
    // page.
    for (int i = 0; i < 24; ++i) {
        BYTE code;
        SIZE_T read = 0;
        if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>((UINT_PTR)(pc + i)), &code, 1, &read) ||
            read != 1)
            break;
        char hex[4];
        snprintf(hex, sizeof hex, "%02X ", code);
        AppendText(buffer, size, hex);
    }
    AppendText(buffer, size, "\n\nCallstack:\n");
    if (DebugHelpLibrary* library = DebugHelpLibrary::Get()) {
        // The faulting frame is written here because the walk below leaves out its frame 0. The
        // inner block releases the lock before AppendStackFrames takes it again.
        if (library->SymbolsReady()) {
            DebugHelpLock lock(library);
            char line[1024];
            FormatFrameLine(library, pc, line, sizeof line);
            AppendText(buffer, size, line);
        }
    }
    return AppendStackFrames(buffer, size, 0, context);
}
