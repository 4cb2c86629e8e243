/*
 * Checks the assertion and crash reporting at two levels. The builders of file names, box captions
 * and box texts are called directly with tables of inputs. Whatever ends a process or shows a box
 * runs in assert_child.exe instead, and the test reads back what the child left: its exit code,
 * its entry in the shared report, a file with the box's text and its minidumps. The report can
 * hold entries of earlier runs, so a unique token serves as the child's expression and finds the
 * right entry again.
 */
#include "zorbassert.h"

#include "crashfiles.h"
#include "crashtext.h"
#include "report_files.h"

#include <gtest/gtest.h>

#include <string>

using namespace reportfiles;

namespace {

// The name holds the session id of this test process, so it fits a child's report only while the
// child runs in the same session.
std::string ReportNameOf(const char* program)
{
    char name[MAX_PATH];
    zorbcrash::MakeReportFileName(program, GetSessionId(), name, sizeof name);
    return name;
}

// A report as text without the CR of its CR LF line ends.
std::string ReadReport(const std::string& path)
{
    std::string text = ReadWholeFile(path);
    // Without the CR, ReportEntry and FirstLineAfter can search with plain line feeds, such as the
    // three that end an entry.
    std::string plain;
    for (char c : text)
        if (c != '\r')
            plain += c;
    return plain;
}

// The entry of a shared report that holds the given expression: from its "File " line to
// the blank lines that end it.
std::string ReportEntry(const std::string& report, const std::string& expression)
{
    // The line feed in the pattern makes the expression match up to its end, so a token that
    // merely begins another entry's token does not find that entry.
    size_t at = report.find("Expression: " + expression + "\n");
    if (at == std::string::npos)
        return "";
    // Searching backwards from the expression finds the nearest "File " line, which is this
    // entry's own and not that of an earlier entry.
    size_t begin = report.rfind("\nFile ", at);
    size_t end = report.find("\n\n\n", at);
    // The match starts at the line feed, so one is added to begin at "File ". The first entry of
    // the file has no line feed before it and begins at 0.
    begin = begin == std::string::npos ? 0 : begin + 1;
    return report.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Gives an empty text when the marker is missing. When no line feed follows the marker, the count
// becomes npos - at, which substr cuts to the rest of the text.
std::string FirstLineAfter(const std::string& text, const std::string& marker)
{
    size_t at = text.find(marker);
    if (at == std::string::npos)
        return "";
    at += marker.size();
    return text.substr(at, text.find('\n', at) - at);
}

}  // namespace

// Session 0 adds nothing to the name, while any other session goes in as ".2" before the ending.
// Only the last extension is dropped, so setup.v2.exe keeps its ".v2", and a name without one
// stays whole. The date parts are padded to two digits: month 9 becomes 09 and minute 7 becomes
// 07.
TEST(ReportFileNames, ProgramNameSessionAndTime)
{
    SYSTEMTIME time = {};
    time.wYear = 2010;
    time.wMonth = 9;
    time.wDay = 14;
    time.wHour = 17;
    time.wMinute = 7;
    time.wSecond = 30;
    struct Case {
        const char* program;
        DWORD session;
        const char* report;
        const char* dump;
        // clang-format off
    } cases[] = {
        {"C:\\Program Files\\Gate\\gatehub.exe", 0, "gatehub.err", "gatehub_2010_09_14_170730.dmp"},
        {"C:\\Program Files\\Gate\\gatehub.exe", 2, "gatehub.2.err", "gatehub.2_2010_09_14_170730.dmp"},
        {"gatehub.exe", 17, "gatehub.17.err", "gatehub.17_2010_09_14_170730.dmp"},
        {"C:\\tools\\setup.v2.exe", 0, "setup.v2.err", "setup.v2_2010_09_14_170730.dmp"},
        {"C:\\tools\\noextension", 1, "noextension.1.err", "noextension.1_2010_09_14_170730.dmp"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        char name[MAX_PATH];
        zorbcrash::MakeReportFileName(c.program, c.session, name, sizeof name);
        EXPECT_STREQ(name, c.report);
        zorbcrash::MakeMiniDumpFileName(c.program, c.session, time, name, sizeof name);
        EXPECT_STREQ(name, c.dump);
    }
}

TEST(ReportFileNames, SessionIdIsTheTokens)
{
    HANDLE token;
    // These steps use ASSERT because the later ones depend on them: without an opened token, the
    // handle would be uninitialised.
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD session = 0, length = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenSessionId, &session, sizeof session, &length));
    CloseHandle(token);
    EXPECT_EQ(GetSessionId(), session);
    EXPECT_EQ(GetSessionId(), session);  // cached
}

// A null report name stands for a report that is not on disk, and the caption then says so instead
// of naming a file.
TEST(ReportBoxText, Caption)
{
    struct Case {
        bool crash;
        const char* report;
        const char* caption;
        // clang-format off
    } cases[] = {
        {false, "gatehub.err", "Assert failed - copied to gatehub.err"},
        {false, nullptr, "Assert failed - NOT copied to disk"},
        {true, "gatehub.2.err", "Unhandled Exception (GPF) - copied to gatehub.2.err"},
        {true, nullptr, "Unhandled Exception (GPF) - NOT copied to disk"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        char caption[128];
        zorbcrash::MakeReportBoxCaption(c.crash, c.report, caption, sizeof caption);
        EXPECT_STREQ(caption, c.caption);
    }
}

// The mark goes with the sixth line, not with a seventh: five lines are shown without it, while
// six and eight lines give the same text with it.
TEST(ReportBoxText, CallStackShowsSixLinesAndMarksMore)
{
    struct Case {
        const char* stack;
        const char* shown;
        // clang-format off
    } cases[] = {
        {"", "\n\nCall Stack:\n"},
        {"a\nb\nc\nd\ne\n", "\n\nCall Stack:\na\nb\nc\nd\ne\n"},
        {"a\nb\nc\nd\ne\nf\n", "\n\nCall Stack:\na\nb\nc\nd\ne\nf\n\n...(more)"},
        {"a\nb\nc\nd\ne\nf\ng\nh\n", "\n\nCall Stack:\na\nb\nc\nd\ne\nf\n\n...(more)"},
        {"Failed to get callstack\n", "\n\nCall Stack:\nFailed to get callstack\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stack);
        // The call stack is appended, so the buffer must hold a terminated text beforehand, here
        // an empty one.
        char box[256] = "";
        zorbcrash::AppendBoxCallStack(box, sizeof box, c.stack);
        EXPECT_STREQ(box, c.shown);
    }
}

// The stack has 6 * 101 = 606 characters for a box of 64 bytes. The expression takes 13 and the
// heading with its line feeds 14, which leaves 36 characters of the first stack line and the final
// NUL.
TEST(ReportBoxText, CallStackStaysWithinTheBox)
{
    std::string stack;
    for (int i = 0; i < 6; ++i)
        stack += std::string(100, 'x') + "\n";
    char box[64] = "Expression: x";
    zorbcrash::AppendBoxCallStack(box, sizeof box, stack.c_str());
    EXPECT_EQ(strlen(box), sizeof box - 1);
    EXPECT_EQ(std::string(box).find("Expression: x\n\nCall Stack:\nxxx"), 0u);
}

TEST(ReportBoxText, BuildStampIsDateAndTimeThenVersion)
{
    std::string stamp = zorbcrash::GetBuildStamp();
    // Date and time take 17 characters, as in "dd/mm/yy hh:mm:ss". The check must stop the test on
    // a shorter stamp, because substr(17) further down throws when the text has fewer than 17
    // characters.
    ASSERT_GE(stamp.size(), 18u);
    int day, month, year, hour, minute, second;
    ASSERT_EQ(sscanf(stamp.c_str(), "%2d/%2d/%2d %2d:%2d:%2d", &day, &month, &year, &hour, &minute, &second), 6);
    // Tells the order of the first two numbers: a stamp with the month first fails here on days
    // after the 12th.
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    EXPECT_EQ(stamp.substr(17), std::string(" ") + zorbcrash::GetBuildVersion());
}

TEST(SetAssertBoxTimeout, ReturnsPreviousMillisecondsNegativeChangesNothing)
{
    // The time-out is set in seconds but returned in milliseconds, so 20 comes back as 20000. The
    // calls build on each other: the first needs a time-out still at 0, -1 serves as a query, and
    // the later 0 restores the initial state for other tests.
    EXPECT_EQ(SetAssertBoxTimeout(20), 0);
    EXPECT_EQ(SetAssertBoxTimeout(-1), 20000);
    EXPECT_EQ(SetAssertBoxTimeout(-1), 20000);
    EXPECT_EQ(SetAssertBoxTimeout(0), 20000);
    EXPECT_EQ(SetAssertBoxTimeout(-7), 0);
}

// The box closes by its time-out under a display; the quit message that closes it is
// removed, while a quit message that was the thread's own stays for its message loop. The
// boxes are shown by a child: a window of the test process itself would start the desktop
// process with the test's output handles.
TEST(ReportBox, TimesOutAndKeepsOnlyAGenuineQuit)
{
    EXPECT_EQ(RunChild("assert_child.exe", "quit unused unused"), 0u);
}

TEST(SetThreadName, NamesTheCallingThreadOnce)
{
    // EXPECT_EQ on these texts compares pointers, so the test also requires that GetThreadName
    // returns the very pointer that was set. The array is static and so outlives the test, as the
    // name stays set on this thread.
    static const char kName[] = "TestMain";
    // Holds only while nothing has named this thread, so the test cannot pass twice in one
    // process: the name set below is not replaced by a later call.
    ASSERT_EQ(GetThreadName(), nullptr);
    EXPECT_EQ(SetThreadName(kName), 1);
    EXPECT_EQ(GetThreadName(), kName);
    EXPECT_EQ(SetThreadName("Second"), 0);
    EXPECT_EQ(GetThreadName(), kName);
    // Loading a library must not disturb the slot.
    HMODULE library = LoadLibraryA("dbghelp.dll");
    EXPECT_EQ(GetThreadName(), kName);
    if (library)
        FreeLibrary(library);

    struct Other {
        static DWORD WINAPI Run(void* seen)
        {
            // The array lies on the stack of the test, which waits for this thread to end before
            // it reads or leaves it.
            const char** names = static_cast<const char**>(seen);
            names[0] = GetThreadName();
            SetThreadName("Worker");
            names[1] = GetThreadName();
            return 0;
        }
    };
    // The first element starts as a text, so that finding null there proves that the new thread
    // ran and had no name of its own yet.
    const char* seen[2] = {"unset", nullptr};
    HANDLE thread = CreateThread(nullptr, 0, Other::Run, seen, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(seen[0], nullptr);
    EXPECT_STREQ(seen[1], "Worker");
    // Naming the other thread must leave this one's name alone, as each thread has its own slot.
    EXPECT_EQ(GetThreadName(), kName);
}

TEST(AssertReport, FailedAssertionWritesReportShowsBoxAndExitsWith3)
{
    std::string token = UniqueToken("box");
    std::string boxFile = TempPath() + token + ".box";
    std::string reportName = ReportNameOf("assert_child.exe");
    FILETIME started;
    // Taken before the child starts, so that the search for a minidump below can pass over files
    // left by earlier runs.
    GetSystemTimeAsFileTime(&started);

    EXPECT_EQ(RunChild("assert_child.exe", "box " + token + " \"" + boxFile + "\""), 3u);

    // Read without ReadReport, which would remove the very CR characters that the next check looks
    // for.
    std::string raw = ReadWholeFile(SupportFolder() + reportName);
    EXPECT_NE(raw.find("\r\n"), std::string::npos) << "the report is a text file";
    std::string entry = ReportEntry(ReadReport(SupportFolder() + reportName), token);
    ASSERT_FALSE(entry.empty()) << "no report entry for " << token;
    EXPECT_EQ(entry.find("File assert_child.cpp, line "), 0u) << entry;
    EXPECT_NE(entry.find(", error code 5 (x5), tid="), std::string::npos) << entry;
    EXPECT_NE(entry.find(", thread=AssertMain\n\nBuild: V10.51F4 ("), std::string::npos) << entry;
    // The stack starts at the function that asserted, not inside the report.
    EXPECT_NE(FirstLineAfter(entry, "\nCallstack:\n").find("RaiseChildAssertion"), std::string::npos) << entry;

    std::string box = ReadWholeFile(boxFile);
    DeleteFileA(boxFile.c_str());
    // The first line of the child's file is compared as the box's caption, and the searches below
    // look for the box's text.
    EXPECT_EQ(box.substr(0, box.find('\n')), "Assert failed - copied to " + reportName);
    EXPECT_NE(box.find("Expression: " + token), std::string::npos) << box;
    // The assertion box writes its heading as "Call Stack:", while the report writes "Callstack:",
    // so the two search texts are not interchangeable.
    EXPECT_NE(box.find("\n\nCall Stack:\n0x"), std::string::npos) << box;
    EXPECT_NE(box.find("RaiseChildAssertion"), std::string::npos) << box;
    EXPECT_NE(box.find("\n\nDetails in file:\n" + SupportFolder() + reportName), std::string::npos) << box;

    // The assertion asked the dump thread for a minidump first.
    bool dumped = false;
    // A dump counts only if it was last written at or after the start time and is not empty. One
    // such file is enough.
    for (const std::string& dump : FilesMatching(SupportFolder(), "assert_child*.dmp")) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExA(dump.c_str(), GetFileExInfoStandard, &data) &&
            CompareFileTime(&data.ftLastWriteTime, &started) >= 0 && data.nFileSizeLow > 0)
            dumped = true;
    }
    EXPECT_TRUE(dumped);
    RemoveMatching(SupportFolder(), "assert_child*.dmp");  // a dump still being written stays
}

// Here the report is the only trace of the assertion, so there is no box file to read and the last
// argument is a filler.
TEST(AssertReport, NoBoxVariantWritesReportAndExitsWith3)
{
    std::string token = UniqueToken("nobox");
    EXPECT_EQ(RunChild("assert_child.exe", "nobox " + token + " unused"), 3u);
    std::string report = ReadReport(SupportFolder() + ReportNameOf("assert_child.exe"));
    std::string entry = ReportEntry(report, token);
    ASSERT_FALSE(entry.empty()) << "no report entry for " << token;
    EXPECT_NE(entry.find(", thread=AssertMain"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nCallstack:\n0x"), std::string::npos) << entry;
}

TEST(AssertReport, AssertLogReturnsAndALaterAssertionMakesNoSecondReport)
{
    std::string token = UniqueToken("log");
    std::string marker = TempPath() + token + ".returned";
    EXPECT_EQ(RunChild("assert_child.exe", "log " + token + " \"" + marker + "\""), 3u);
    // The marker file shows that the child went on after its first assertion, so the exit code 3
    // comes from something later.
    EXPECT_EQ(ReadWholeFile(marker), "returned");
    DeleteFileA(marker.c_str());
    std::string report = ReadReport(SupportFolder() + ReportNameOf("assert_child.exe"));
    EXPECT_EQ(CountOf(report, "Expression: first-" + token + "\n"), 1u);
    // Searched without the "Expression: " prefix, so that a trace of the second assertion anywhere
    // in the report fails the test. The token is unique, so entries of earlier runs do not disturb
    // either count.
    EXPECT_EQ(CountOf(report, "second-" + token), 0u);
}
