// The trace writer the agent exports: its names and ordinals in deskherald.exe, and the
// lines and files it writes.
#include "TraceWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "TestFiles.h"
#include "zorbassert.h"

namespace {

// The order matters: the name at index i must have ordinal i + 1, so ZorbTrace is 1 and
// vRealZorbTrace 13. Moving an entry would demand another ordinal for it, and a name added at the
// end also moves the check for ordinal 14 below.
const char* const kExports[] = {
    "ZorbTrace",
    "ZorbTraceClose",
    "ZorbTraceExclusive",
    "ZorbTraceGetConfigInt",
    "ZorbTraceGetConfigItem",
    "ZorbTraceLoad",
    "ZorbTraceNoTimeStamp",
    "ZorbTraceSetModuleName",
    "ZorbTraceUnexclusive",
    "ZorbTraceUnload",
    "vZorbTrace",
    "vZorbTraceNoTimeStamp",
    "vRealZorbTrace",
};

TEST(TraceExportsTest, TheProgramExportsEachNameAtItsOrdinal)
{
    std::string program = ProgramFolder() + "deskherald.exe";
    // Maps the program laid out as for running, but without calling its entry point or loading its
    // imports. GetProcAddress and the header offsets used below both need that layout.
    HMODULE module = LoadLibraryExA(program.c_str(), NULL, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_TRUE(module != NULL) << program << " " << GetLastError();
    for (size_t i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) {
        FARPROC byName = GetProcAddress(module, kExports[i]);
        // GetProcAddress takes a value that fits in the low word as an ordinal and not as a
        // pointer to a name.
        FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(i + 1));
        // Checked separately because two null results would pass the comparison that follows.
        EXPECT_TRUE(byName != NULL) << kExports[i];
        EXPECT_EQ(byName, byOrdinal) << kExports[i] << " at ordinal " << i + 1;
    }
    EXPECT_TRUE(GetProcAddress(module, MAKEINTRESOURCEA(14)) == NULL) << "nothing more";

    // The export table names the module.
    BYTE* base = reinterpret_cast<BYTE*>(module);
    // The DOS header at the start of the image gives the offset of the NT headers. Offsets in the
    // headers count from the load address, so each is added to base.
    IMAGE_NT_HEADERS* headers =
        reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // Must stop the test: with a zero address the export directory would be read from the start of
    // the image.
    ASSERT_NE(0u, directory.VirtualAddress);
    IMAGE_EXPORT_DIRECTORY* exports = reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    EXPECT_STREQ("deskherald.exe", reinterpret_cast<const char*>(base + exports->Name));
    // Ordinals count from Base, so with 1 the first entry of the function table is ordinal 1.
    EXPECT_EQ(1u, exports->Base);
    FreeLibrary(module);
}

// The configuration the loader's callback answers, and the lines sent to the debugger.
std::map<std::string, std::string> g_items;
std::vector<std::string> g_debugLines;

// Returns the value's length with its terminator, or 0 for an unknown item. lstrcpynA cuts the
// copy to size and terminates it, while the result still gives the full length.
int AnswerItem(void*, const char* item, char* buffer, int size)
{
    auto found = g_items.find(item);
    if (found == g_items.end())
        return 0;
    lstrcpynA(buffer, found->second.c_str(), size);
    return (int)found->second.size() + 1;
}

// Keeps a copy of the line, so it does not depend on the writer's buffer after the call.
void WINAPI CatchDebugLine(const char* line)
{
    g_debugLines.push_back(line);
}

// The trace writer keeps its state for the whole process, so each test starts with empty answers
// and a captured debugger output, and ends by unloading the configuration and clearing the module
// name. m_folder is destroyed only after TearDown, when the writer has been unloaded.
class TraceWriterTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_items.clear();
        g_debugLines.clear();
        SetTraceDebugOutput(CatchDebugLine);
    }
    void TearDown() override
    {
        ZorbTraceUnload();
        ZorbTraceSetModuleName("");
        SetTraceDebugOutput(nullptr);
    }
    // The answers must be in g_items before the load, because the writer asks for them through the
    // callback. They stay there afterwards for later configuration queries.
    void Load(const std::map<std::string, std::string>& items)
    {
        g_items = items;
        ZorbTraceLoad(AnswerItem, nullptr);
    }
    // Takes only lines that end in a line feed; text after the last one is dropped. The line
    // counts in the tests therefore check the endings as well.
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
    // The trace files of the folder, by name.
    static std::vector<std::string> TraceFiles(const std::string& folder)
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((folder + "*.trc").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return names;
        // FindFirstFileA has already filled in the first match, so the name is taken before the
        // next one is asked for.
        do
            names.push_back(found.cFileName);
        while (FindNextFileA(search, &found));
        FindClose(search);
        // The search promises no order. Sorted names put the counters in order as long as they
        // have one digit, which the tests that index the result rely on.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder m_folder{"agenttrace"};
};

TEST_F(TraceWriterTest, LinesCarryNumberTimesThreadAndModuleNameAndEndWithOneLineFeed)
{
    std::string file = m_folder.File("explicit.trc");
    Load({{"TraceFile", "1"}, {"TraceFileName", file}});
    ZorbTraceSetModuleName("HERALD");
    ZorbTrace("first %d", 1);
    ZorbTraceNoTimeStamp("second\n");
    SetThreadName("agenttest");
    ZorbTrace("third");
    // Closing first makes sure that all lines are in the file before it is read.
    ZorbTraceClose();

    std::vector<std::string> lines = Lines(ReadWholeFile(file));
    // The start line comes first by itself, then the three lines written here.
    ASSERT_EQ(4u, lines.size()) << ReadWholeFile(file);
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(
            R"(    1 \(\d\d:\d\d:\d\d\.\d{3}, +\d+\.\d{3}, +\d+\.\d{3}, +[0-9a-f]+\) HERALD Trace Started, .*explicit\.trc, \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(R"(    2 \(\d\d:\d\d:\d\d\.\d{3},    0\.\d{3},  0\.\d{3}, +[0-9a-f]+\) HERALD first 1)")))
        << lines[1];
    // Without a time stamp, 27 spaces fill the place of the bracket, so the text still lines up: 5
    // for the number, 27 and one more space make a prefix of 33. The line feed given by the caller
    // is not doubled.
    EXPECT_EQ("    3" + std::string(27, ' ') + " HERALD second", lines[2]) << "no second line feed";
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(    4 \(.*\) HERALD \(agenttest\) third)"))) << lines[3];
    char thread[16];
    // The thread id is in hexadecimal, at least four wide; the closing bracket ties the search to
    // the end of that field.
    snprintf(thread, sizeof thread, "%4x)", (unsigned)GetCurrentThreadId());
    EXPECT_NE(std::string::npos, lines[1].find(thread)) << lines[1];
}

TEST_F(TraceWriterTest, NothingIsWrittenBeforeALoadOrWhenBothOutputsAreOff)
{
    // No load has happened yet, so a line goes nowhere, an item query gives -1 and a number query
    // gives the caller's default.
    ZorbTrace("before any load");
    EXPECT_EQ(-1, ZorbTraceGetConfigItem("Trace", nullptr, 0)) << "no callback";
    EXPECT_EQ(17, ZorbTraceGetConfigInt("TraceSize", 17));

    std::string file = m_folder.File("off.trc");
    // Names a file but sets neither Trace nor TraceFile. The configuration can be queried, yet no
    // output is on and the file is not even created.
    Load({{"TraceFileName", file}, {"TraceSize", "250"}});
    EXPECT_EQ(250, ZorbTraceGetConfigInt("TraceSize", 17));
    EXPECT_EQ(17, ZorbTraceGetConfigInt("Unknown", 17));
    ZorbTrace("with both off");
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(file.c_str()));
    EXPECT_TRUE(g_debugLines.empty());
}

TEST_F(TraceWriterTest, AutomaticFilesInSupportRotateBySizeWithTheNextCounter)
{
    // An existing Support folder beside the module draws the automatic files into it. The module
    // path also gives the first part of their names, herald.
    ASSERT_TRUE(CreateDirectoryA(m_folder.File("Support").c_str(), NULL));
    Load({{"TraceFile", "1"}, {"TraceSize", "100"}, {"TraceModuleName", m_folder.File("herald.exe")}});
    // Each line is 60 bytes: the 33 of its prefix, 26 of text and the line feed.
    for (int i = 0; i < 4; ++i)
        ZorbTraceNoTimeStamp("line %d of the rotation....", i);
    ZorbTraceClose();

    std::vector<std::string> files = TraceFiles(m_folder.File("Support\\"));
    ASSERT_EQ(3u, files.size());
    SYSTEMTIME now;
    GetLocalTime(&now);
    char first[64];
    snprintf(first, sizeof first, "herald_%04d-%02d-%02d-0.trc", now.wYear, now.wMonth, now.wDay);
    EXPECT_EQ(first, files[0]);
    // The long start line fills file 0 at once; then two lines of 60 bytes to a file.
    std::vector<size_t> sizes;
    for (const std::string& name : files)
        sizes.push_back(ReadWholeFile(m_folder.File("Support\\" + name)).size());
    EXPECT_GT(sizes[0], 100u);
    // The limit is tested before a line, not within one: after 60 bytes the file is still below
    // 100 and takes a second line, and at 120 the next line opens a new file. The exact 120 also
    // shows that a rotated file gets no start line.
    EXPECT_EQ(120u, sizes[1]);
    EXPECT_EQ(120u, sizes[2]);
    EXPECT_TRUE(TraceFiles(m_folder.Path()).empty());
}

TEST_F(TraceWriterTest, WithoutSupportTheFileIsMadeInTheFolderAndAFullFileIsPassedOver)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char full[64];
    snprintf(full, sizeof full, "herald_%04d-%02d-%02d-0.trc", now.wYear, now.wMonth, now.wDay);
    // Today's file with counter 0 already holds 400 bytes, more than the limit of 300 set below,
    // so the writer must go on to counter 1 without touching it.
    ASSERT_TRUE(m_folder.Write(full, std::string(400, 'z')));
    Load({{"TraceFile", "2"}, {"TraceSize", "300"}, {"TraceModuleName", m_folder.File("herald.exe")}});
    ZorbTrace("into the next file");
    // The files are read without a close before it, so the line must already have reached the disk
    // and the open file must allow readers.
    std::vector<std::string> files = TraceFiles(m_folder.Path());
    ASSERT_EQ(2u, files.size());
    EXPECT_EQ(400u, ReadWholeFile(m_folder.File(files[0])).size()) << "left alone";
    EXPECT_NE(std::string::npos, ReadWholeFile(m_folder.File(files[1])).find("into the next file"))
        << "flushed after every line";
}

TEST_F(TraceWriterTest, AnExplicitFileIsAppendedToAndNeverRotated)
{
    std::string file = m_folder.File("fixed.trc");
    ASSERT_TRUE(m_folder.Write("fixed.trc", "earlier\n"));
    // The limit of 10 bytes is passed almost at once, so any rotation of a named file would show
    // as a second file.
    Load({{"TraceFile", "1"}, {"TraceFileName", file}, {"TraceSize", "10"}});
    for (int i = 0; i < 5; ++i)
        ZorbTrace("line %d", i);
    ZorbTraceClose();
    std::vector<std::string> lines = Lines(ReadWholeFile(file));
    // The earlier line, the start line and the five lines written here make seven.
    ASSERT_EQ(7u, lines.size());
    EXPECT_EQ("earlier", lines[0]);
    EXPECT_NE(std::string::npos, lines[6].find("line 4"));
    EXPECT_EQ(1u, TraceFiles(m_folder.Path()).size());
}

TEST_F(TraceWriterTest, TheDebuggerGetsMiddleDotsWhereTheFileHasColons)
{
    std::string file = m_folder.File("both.trc");
    Load({{"Trace", "1"}, {"TraceFile", "1"}, {"TraceFileName", file}});
    ZorbTraceNoTimeStamp("key: value");
    ZorbTraceClose();
    // Entry 0 is the start line and entry 1 the line written here.
    ASSERT_EQ(2u, g_debugLines.size());
    // The escape is the single byte B7, the middle dot in the Windows Western code page. The space
    // after it ends the escape, which would otherwise take in further hexadecimal digits.
    EXPECT_NE(std::string::npos, g_debugLines[1].find("key\xB7 value\n")) << g_debugLines[1];
    EXPECT_EQ(std::string::npos, g_debugLines[1].find(':'));
    EXPECT_NE(std::string::npos, ReadWholeFile(file).find("key: value\n"));
}

TEST_F(TraceWriterTest, AFileThatCannotBeOpenedTurnsTheDebuggerOutputOn)
{
    // The folder in the path does not exist, so the open fails. Trace is not set, so a line can
    // reach the debugger only because of that failure.
    Load({{"TraceFile", "1"}, {"TraceFileName", m_folder.File("no-such-folder\\x.trc")}});
    ZorbTrace("lost to the file");
    ZorbTrace("to the debugger");
    ASSERT_FALSE(g_debugLines.empty());
    // Only the last line is checked; the line before it may be lost.
    EXPECT_NE(std::string::npos, g_debugLines.back().find("to the debugger"));
}

TEST_F(TraceWriterTest, TheCallersLastErrorSurvivesALine)
{
    Load({{"TraceFile", "1"}, {"TraceFileName", m_folder.File("error.trc")}});
    // Set after the load, so that only the call below can disturb it. Callers may trace between a
    // failed call and their own GetLastError, so the file work behind a line must not show
    // through.
    SetLastError(1234);
    ZorbTrace("a line");
    EXPECT_EQ(1234u, GetLastError());
}

}  // namespace
