/*
 * Checks call stack texts, descriptions of an exception's context, minidumps, the dump request
 * event and the crash filter. The stack tests call through a chain of small functions that are
 * kept out of line, and expect their names in the text from the innermost outwards. Crashes and
 * dump requests happen in child processes and are judged by the files they leave, so older dumps
 * of the same child are removed first. ReadDumpException reads a finished minidump back to learn
 * which exception and thread it records.
 */
#include "zorbcallstack.h"

#include "crashfiles.h"
#include "report_files.h"
#include "zorbassert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace reportfiles;

namespace {

// An empty statement the compiler must keep after the call before it. The call therefore cannot
// become a jump that gives up the caller's frame, which would remove the function from the stack
// under test.
#define KEEP_FRAME() __asm__ __volatile__("" ::: "memory")

// The innermost function of the chain and the direct caller of CallStackText, so it is the first
// line with a skip of 0. The result is cut by the returned length and not at the NUL, so a wrong
// length shows up in the tests.
__attribute__((noinline)) std::string ZorbCallStackKnownFrame(int size, int skip)
{
    std::vector<char> text(size);
    int length = CallStackText(text.data(), size, skip);
    KEEP_FRAME();
    return std::string(text.data(), length);
}

// The skip is passed on unchanged and counts from ZorbCallStackKnownFrame: 1 makes this function
// the first line, 2 makes it ZorbCallStackOuter.
__attribute__((noinline)) std::string ZorbCallStackInner(int skip)
{
    std::string text = ZorbCallStackKnownFrame(8192, skip);
    KEEP_FRAME();
    return text;
}

__attribute__((noinline)) std::string ZorbCallStackOuter(int skip)
{
    std::string text = ZorbCallStackInner(skip);
    KEEP_FRAME();
    return text;
}

// The captured instruction pointer lies inside this function, so a description of the context
// names it first and the test that called it second.
__attribute__((noinline)) void ZorbCallStackCapture(CONTEXT* context)
{
    RtlCaptureContext(context);
    KEEP_FRAME();
}

// Only text ended by a line feed counts as a line: "a\nb\nc" gives "a" and "b", and the unfinished
// "c" is left out.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    return lines;
}

std::string ProgramName()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    return zorbcrash::PathFileName(path);
}

DWORD64 ProgramCounter(const CONTEXT& context)
{
#ifdef _WIN64
    return context.Rip;
#else
    return context.Eip;
#endif
}

// The exception stream of a minidump file: code and thread; false when unreadable.
bool ReadDumpException(const std::string& path, DWORD* code, DWORD* thread)
{
    HMODULE dbghelp = LoadLibraryA("dbghelp.dll");
    // Looked up at run time, so the test needs no import of dbghelp.dll, while decltype still
    // takes the signature from the header.
    auto read = reinterpret_cast<decltype(&MiniDumpReadDumpStream)>(
        reinterpret_cast<void*>(GetProcAddress(dbghelp, "MiniDumpReadDumpStream")));
    if (!read)
        return false;
    // Sharing for reading only makes the open fail while another handle can write to the file, so
    // a dump has to be closed by its writer first.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    void* base = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    bool found = false;
    MINIDUMP_DIRECTORY* directory = nullptr;
    void* stream = nullptr;
    ULONG size = 0;
    // The stream pointer points into the mapped view, so code and thread are copied out before the
    // view is unmapped. Without an exception stream both outputs keep their old values and the
    // result is false.
    if (base && read(base, ExceptionStream, &directory, &stream, &size) && stream) {
        const MINIDUMP_EXCEPTION_STREAM* exception = static_cast<MINIDUMP_EXCEPTION_STREAM*>(stream);
        *code = exception->ExceptionRecord.ExceptionCode;
        *thread = exception->ThreadId;
        found = true;
    }
    if (base)
        UnmapViewOfFile(base);
    if (mapping)
        CloseHandle(mapping);
    CloseHandle(file);
    return found;
}

}  // namespace

// The test installs nothing itself, so finding both hooks set shows that this happened before any
// test ran.
TEST(CrashHandlerInstall, RanBeforeMainAndInstalledTheHooks)
{
    EXPECT_EQ(GetAssertPreHook(), RequestMiniDump);
    EXPECT_NE(GetAssertCallStackHook(), nullptr);
    char stack[4096] = "";
    EXPECT_GT(GetAssertCallStackHook()(stack, sizeof stack), 0);
    EXPECT_EQ(strncmp(stack, "0x", 2), 0) << stack;
}

TEST(CallStackText, LinesNameModuleSymbolAndSourceLine)
{
    std::string text = ZorbCallStackKnownFrame(8192, 0);
    std::vector<std::string> lines = Lines(text);
    ASSERT_GE(lines.size(), 3u) << text;
    // The first line is the caller of CallStackText.
    const std::string& first = lines[0];
    EXPECT_EQ(first.find("0x"), 0u) << first;
    EXPECT_NE(first.find(" " + ProgramName() + ": "), std::string::npos) << first;
    EXPECT_NE(first.find("ZorbCallStackKnownFrame"), std::string::npos) << first;
    EXPECT_NE(first.find(", zorbcallstack_test.cpp, Line "), std::string::npos) << first;
    // The name is searched with its delimiters because the test's own class name also holds
    // "CallStackText" and rightly appears in the stack.
    EXPECT_EQ(text.find(": CallStackText "), std::string::npos) << text;
    // The test body is a method of a class that googletest names after the test, so the test's
    // name stands for the caller of the known function.
    EXPECT_NE(text.find("LinesNameModuleSymbolAndSourceLine"), std::string::npos) << text;
}

// Each step of skip removes one more function from the top, so the first line moves outwards
// through the chain.
TEST(CallStackText, SkipLeavesOutCallers)
{
    struct Case {
        int skip;
        const char* first;
    } cases[] = {
        {0, "ZorbCallStackKnownFrame"},
        {1, "ZorbCallStackInner"},
        {2, "ZorbCallStackOuter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skip);
        std::vector<std::string> lines = Lines(ZorbCallStackOuter(c.skip));
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find(c.first), std::string::npos) << lines[0];
    }
}

TEST(CallStackText, SmallBuffersHoldWholeLinesOrTheFailureText)
{
    for (int size : {1, 10, 30, 120, 400, 8192}) {
        SCOPED_TRACE(size);
        std::string text = ZorbCallStackKnownFrame(size, 0);
        // Strictly less, because the final NUL takes one byte of the buffer; with size 1 the text
        // can only be empty.
        EXPECT_LT((int)text.size(), size);
        // The failure text needs 25 bytes with its NUL. Sizes 1 and 10 are therefore checked for
        // length alone, while from 30 on the text must be there and end with a whole line.
        if (size > (int)sizeof "Failed to get callstack\n") {
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(text.back(), '\n');
        }
    }
}

TEST(DescribeException, RegistersCodeBytesAndStackOfTheContext)
{
    CONTEXT context;
    ZorbCallStackCapture(&context);
    static char text[8192];
    int length = DescribeException(text, sizeof text, &context);
    std::string crash(text, length);

    char expected[64];
#ifdef _WIN64
    snprintf(expected, sizeof expected, "RIP=%016llX  FLG=", (unsigned long long)context.Rip);
    EXPECT_EQ(crash.find("RAX="), 0u) << crash;
    for (const char* reg : {"RBX=", "RSI=", "RSP=", "RBP=", "R8=", "R15="})
        EXPECT_NE(crash.find(reg), std::string::npos) << reg;
    const char* codeLabel = "\nRIP:\n";
#else
    snprintf(expected, sizeof expected, "EIP=%08lX  FLG=", (unsigned long)context.Eip);
    EXPECT_EQ(crash.find("EAX="), 0u) << crash;
    const char* codeLabel = "\nEIP:\n";
#endif
    EXPECT_NE(crash.find(expected), std::string::npos) << crash;
    char tid[32];
    // The thread id is written in hexadecimal without padding, and the crash test further down
    // reads it back in the same form.
    snprintf(tid, sizeof tid, "TID=%lX\n", (unsigned long)GetCurrentThreadId());
    EXPECT_NE(crash.find(tid), std::string::npos) << crash;

    std::string bytes;
    // The expected bytes are read from this process's own code at the captured address, so the
    // test does not depend on what the compiler generated.
    const BYTE* code = reinterpret_cast<const BYTE*>((UINT_PTR)ProgramCounter(context));
    for (int i = 0; i < 24; ++i) {
        char hex[4];
        // Two digits, a blank and the NUL fill the four characters exactly. The 24 bytes give a
        // line of 72 characters that ends with a blank.
        snprintf(hex, sizeof hex, "%02X ", code[i]);
        bytes += hex;
    }
    EXPECT_NE(crash.find(codeLabel + bytes + "\n\nCallstack:\n0x"), std::string::npos) << crash;
    // The fault's own line, then its callers.
    std::vector<std::string> lines = Lines(crash.substr(crash.find("Callstack:\n") + 11));
    ASSERT_GE(lines.size(), 2u) << crash;
    EXPECT_NE(lines[0].find("ZorbCallStackCapture"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("RegistersCodeBytesAndStackOfTheContext"), std::string::npos) << lines[1];
}

// Nothing can be read at address 0, so the line of code bytes stays empty. The call stack must
// still follow and begin with that address, which belongs to no module.
TEST(DescribeException, StopsAtCodeThatCannotBeRead)
{
    CONTEXT context;
    ZorbCallStackCapture(&context);
#ifdef _WIN64
    context.Rip = 0;
    const char* label = "\nRIP:\n\n\nCallstack:\n0x0000000000000000 <unknown module>: ";
#else
    context.Eip = 0;
    const char* label = "\nEIP:\n\n\nCallstack:\n0x00000000 <unknown module>: ";
#endif
    static char text[8192];
    DescribeException(text, sizeof text, &context);
    EXPECT_NE(strstr(text, label), nullptr) << text;
}

TEST(WriteMiniDump, SecondDumpWithinASecondIsSkipped)
{
    std::string first = TempPath() + UniqueToken("dump1") + ".dmp";
    std::string second = TempPath() + UniqueToken("dump2") + ".dmp";
    HANDLE files[2];
    int results[2];
    for (int i = 0; i < 2; ++i) {
        // Both files are opened before the first dump, so that the two requests below follow each
        // other directly and the second falls within the second. The share mode of 0 keeps other
        // openers out until the handles are closed.
        files[i] = CreateFileA((i ? second : first).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(files[i], INVALID_HANDLE_VALUE);
    }
    for (int i = 0; i < 2; ++i)
        results[i] = WriteMiniDump(nullptr, nullptr, files[i]);
    EXPECT_EQ(results[0], MINIDUMP_WRITTEN);
    EXPECT_EQ(results[1], MINIDUMP_SKIPPED);
    DWORD sizes[2];
    for (int i = 0; i < 2; ++i) {
        sizes[i] = GetFileSize(files[i], nullptr);
        CloseHandle(files[i]);
    }
    EXPECT_GT(sizes[0], 0u);
    // A skipped dump leaves the file it was given empty, so a caller that created the file is left
    // with one of zero length.
    EXPECT_EQ(sizes[1], 0u);
    // The dump carries a breakpoint record of the thread that asked.
    DWORD code = 0, thread = 0;
    // Possible only after the handles were closed above, because the files were opened without
    // sharing.
    ASSERT_TRUE(ReadDumpException(first, &code, &thread));
    EXPECT_EQ(code, (DWORD)EXCEPTION_BREAKPOINT);
    EXPECT_EQ(thread, GetCurrentThreadId());
    DeleteFileA(first.c_str());
    DeleteFileA(second.c_str());
}

TEST(WriteMiniDump, NamesTheFileAfterProgramSessionAndTime)
{
    SYSTEMTIME time = {};
    // A date long past keeps the name apart from dumps made now. In session 0 it ends with
    // "_1999_01_02_030405.dmp".
    time.wYear = 1999;
    time.wMonth = 1;
    time.wDay = 2;
    time.wHour = 3;
    time.wMinute = 4;
    time.wSecond = 5;
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, sizeof program);
    char name[MAX_PATH];
    zorbcrash::MakeMiniDumpFileName(program, GetSessionId(), time, name, sizeof name);
    std::string path = SupportFolder() + name;
    // A file left by an earlier run would satisfy the checks below even if this call wrote
    // nothing.
    DeleteFileA(path.c_str());
    // Without a file handle, WriteMiniDump creates the file itself in the support folder and names
    // it after the given time.
    EXPECT_EQ(WriteMiniDump(nullptr, &time, nullptr), MINIDUMP_WRITTEN);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) << path;
    EXPECT_GT(data.nFileSizeLow, 0u);
    DeleteFileA(path.c_str());
}

// Another process asks for a dump through the program's request event; a second process
// of the same program has no dump thread and so no request event.
TEST(DumpRequest, AnotherProcessGetsADumpThroughTheEvent)
{
    std::string token = UniqueToken("dumpreq");
    std::string readyName = token + ".ready", quitName = token + ".quit";
    std::string readyName2 = token + ".ready2";
    KernelHandle ready(CreateEventA(nullptr, FALSE, FALSE, readyName.c_str()));
    KernelHandle ready2(CreateEventA(nullptr, FALSE, FALSE, readyName2.c_str()));
    // Manual reset, unlike the two ready events: it stays set, so one SetEvent lets both children
    // finish.
    KernelHandle quit(CreateEventA(nullptr, TRUE, FALSE, quitName.c_str()));
    RemoveMatching(SupportFolder(), "dumpreq_child*.dmp");

    ChildProcess first;
    ASSERT_TRUE(StartChild(first, "dumpreq_child.exe", "wait " + readyName + " " + quitName));
    // The request event can be opened only once the child has created it, so the test waits for
    // the child's signal before looking for it.
    ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);

    // READ_CONTROL is needed to read the security descriptor and EVENT_MODIFY_STATE to set the
    // event.
    KernelHandle request(OpenEventA(EVENT_MODIFY_STATE | READ_CONTROL, FALSE, "dumpreq_child.dmp.1"));
    ASSERT_TRUE(request.IsValid());
    // Only System and Administrators may use it.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD needed = 0;
    // Called with no buffer only to learn the size; the second call fills a buffer of that size.
    // The descriptor and the list found in it point into this buffer, which must therefore stay as
    // it is until the checks are done.
    GetKernelObjectSecurity(request, DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed ? needed : 1);
    descriptor = buffer.data();
    ASSERT_TRUE(GetKernelObjectSecurity(request, DACL_SECURITY_INFORMATION, descriptor, needed, &needed));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    // Both parts matter: a descriptor without a list, or with a null one, would let everyone use
    // the event.
    ASSERT_TRUE(present && dacl);
    EXPECT_EQ(dacl->AceCount, 2);

    ASSERT_TRUE(SetEvent(request));
    // The dump is complete once its writer has closed it: the writer shares it for writing only.
    std::vector<std::string> dumps;
    for (int i = 0; i < 600; ++i) {  // at most a minute
        Sleep(100);
        dumps = FilesMatching(SupportFolder(), "dumpreq_child*.dmp");
        // Leaves the loop going until exactly one dump exists. Older ones were removed before the
        // child started, so that one is the answer to this request.
        if (dumps.size() != 1)
            continue;
        KernelHandle dump(CreateFileA(dumps[0].c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        if (dump.IsValid())
            break;
    }
    ASSERT_EQ(dumps.size(), 1u);

    ChildProcess second;
    // Started while the first child still waits for the quit event, so two processes of the same
    // program exist at this point.
    ASSERT_TRUE(StartChild(second, "dumpreq_child.exe", "wait " + readyName2 + " " + quitName));
    ASSERT_EQ(WaitForSingleObject(ready2, 60000), WAIT_OBJECT_0);
    EXPECT_EQ(OpenEventA(EVENT_MODIFY_STATE, FALSE, "dumpreq_child.dmp.2"), nullptr);

    SetEvent(quit);
    EXPECT_EQ(first.Finish(), 0u);
    EXPECT_EQ(second.Finish(), 0u);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA(dumps[0].c_str(), GetFileExInfoStandard, &data));
    EXPECT_GT(data.nFileSizeLow, 0u);
    RemoveMatching(SupportFolder(), "dumpreq_child*.dmp");
}

// A crash in a child: the minidump of the faulting thread in Support\, then the crash
// report and its box; the console's variant writes its own report beside the program.
TEST(CrashExceptionFilter, CrashWritesDumpOnFaultingThreadAndReport)
{
    char reportName[MAX_PATH];
    zorbcrash::MakeReportFileName("crash_child.exe", GetSessionId(), reportName, sizeof reportName);
    struct Case {
        const char* mode;
        std::string report;
        std::string caption;
    } cases[] = {
        {"filter", SupportFolder() + reportName, std::string("Unhandled Exception (GPF) - copied to ") + reportName},
        {"console", ProgramFolder() + "crash_child.err", "Unhandled Exception (GPF) - copied to crash_child.err"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Old dumps and the old report go first, because the checks below expect exactly one dump
        // and take whatever the report holds as this run's crash.
        RemoveMatching(SupportFolder(), "crash_child*.dmp");
        DeleteFileA(c.report.c_str());
        std::string boxFile = TempPath() + UniqueToken("crashbox") + ".box";

        EXPECT_EQ(RunChild("crash_child.exe", std::string(c.mode) + " \"" + boxFile + "\""), 7u);

        std::string report = ReadWholeFile(c.report);
        EXPECT_NE(report.find("Unhandled Exception (GPF)"), std::string::npos) << report;
        EXPECT_NE(report.find(", thread=CrashMain"), std::string::npos) << report;
#ifdef _WIN64
        EXPECT_NE(report.find("RAX="), std::string::npos) << report;
#endif
        size_t stack = report.find("Callstack:");
        ASSERT_NE(stack, std::string::npos) << report;
        // The search starts at the heading, so the function's name counts only when it appears in
        // the stack itself.
        EXPECT_NE(report.find("CrashChildNow", stack), std::string::npos) << report;
        unsigned long crashThread = 0;
        size_t tid = report.find("TID=");
        ASSERT_NE(tid, std::string::npos);
        // The report gives the thread that crashed. Comparing it with the dump's thread shows that
        // the dump describes the fault and not the thread that wrote the dump.
        sscanf(report.c_str() + tid, "TID=%lX", &crashThread);

        std::vector<std::string> dumps = FilesMatching(SupportFolder(), "crash_child*.dmp");
        ASSERT_EQ(dumps.size(), 1u);
        DWORD code = 0, thread = 0;
        ASSERT_TRUE(ReadDumpException(dumps[0], &code, &thread));
        EXPECT_EQ(code, (DWORD)EXCEPTION_ACCESS_VIOLATION);
        EXPECT_EQ(thread, crashThread);

        std::string box = ReadWholeFile(boxFile);
        DeleteFileA(boxFile.c_str());
        EXPECT_EQ(box.substr(0, box.find('\n')), c.caption);
        EXPECT_NE(box.find("Callstack:"), std::string::npos) << box;
        RemoveMatching(SupportFolder(), "crash_child*.dmp");
    }
}
