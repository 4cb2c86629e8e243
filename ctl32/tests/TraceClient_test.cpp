/*
 * Runs the trace client with no module, with the real trace module and with a variant lacking one
 * function, and judges it mainly by the lines that reach a trace file. A configuration callback
 * tells the module which file to write, so each fixture test directs output into its own temporary
 * folder. The usual order is load, trace, unload, then read the file. The client is a set of free
 * functions with state shared by the whole process, so a load left open would carry over to
 * whatever runs next.
 */
#include "TraceClient.h"

#include "ScopedHandle.h"
#include "TempFolder.h"
#include "TestFiles.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The program side of the trace module's configuration: "TraceFileName" names the file
// our trace module writes to.
struct TraceConfig {
    std::map<std::string, std::string> items;
};

// Looks the item up in the TraceConfig that was passed along with the callback. Returns -1 for an
// unknown item, otherwise the length of the copied text with its NUL, so "7" gives 2. Text that
// does not fit is cut, and the result then counts what was stored.
int ConfigItem(void* arg, const char* item, char* buffer, int size)
{
    const TraceConfig* config = static_cast<const TraceConfig*>(arg);
    auto found = config->items.find(item);
    if (found == config->items.end())
        return -1;
    snprintf(buffer, size, "%s", found->second.c_str());
    return (int)strlen(buffer) + 1;
}

// Returns finished lines only: text after the last line break is dropped, so "a\nb" gives just
// "a".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    return lines;
}

// "hh:mm:ss.mmm " at the start of a line.
bool StartsWithTimeStamp(const std::string& line)
{
    int h, m, s, ms;
    char blank;
    // The stamp takes 13 characters with its blank, and a longer line guarantees that text
    // follows. %c does not skip white space, so it captures the blank itself.
    return line.size() > 13 && sscanf(line.c_str(), "%2d:%2d:%2d.%3d%c", &h, &m, &s, &ms, &blank) == 5 && blank == ' ';
}

class TraceClientWithModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = m_folder.File("trace-client.trc");
        m_config.items["TraceFileName"] = m_path;
        m_config.items["TraceLevel"] = "7";
    }
    std::vector<std::string> TracedLines() const { return Lines(ReadWholeFile(m_path)); }

    TempFolder m_folder{"trace"};
    // Its address is handed to the loader as the callback's argument, so it must outlive the
    // loaded module.
    TraceConfig m_config;
    std::string m_path;
};

}  // namespace

TEST(TraceClient, WithoutTheModuleEveryCallDoesNothing)
{
    const char* libraries[] = {"ZORBTRACE", "no_such_trace_module"};
    for (const char* library : libraries) {
        SCOPED_TRACE(library);
        TraceClientSetModuleLibrary(library);
        // The real module's name is only set, not loaded, so the binding must fail because nothing
        // in the process has loaded it. The invented name is really tried, and that load has to
        // fail quietly.
        if (strcmp(library, "ZORBTRACE") != 0)
            TraceClientLoad(ConfigItem, nullptr);
        EXPECT_EQ(TraceClientBind(), 0);
        TracePrintf("dropped %d\n", 1);
        TracePrintfNoTimeStamp("dropped\n");
        TraceExclusive();
        TraceUnexclusive();
        TraceSetModuleName("NAME");
        EXPECT_EQ(TraceGetConfigInt("TraceLevel", 42), 42);
        char buffer[16] = "junk";
        // The buffer is emptied even without a module, so a caller that ignores the result does
        // not use old content.
        EXPECT_EQ(TraceGetConfigItem("TraceLevel", buffer, sizeof buffer), -1);
        EXPECT_STREQ(buffer, "");
        TraceClientUnload();
        TraceClientUnload();
    }
    EXPECT_EQ(GetModuleHandleA("zorbtrace.dll"), nullptr);
}

TEST_F(TraceClientWithModule, LinesCarryTimeStampAndModuleName)
{
    TraceClientLoad(ConfigItem, &m_config);
    TracePrintf("CNyxGateway::Open - bind failed (%d)\n", 10048);
    TracePrintfNoTimeStamp("plain %s\n", "line");
    TraceSetModuleName("GATEHUB");
    TracePrintfNoTimeStamp("renamed\n");
    // A name of 100 characters is cut to 63, as the expected line below shows.
    TraceSetModuleName(std::string(100, 'N').c_str());
    TracePrintfNoTimeStamp("long\n");
    // Null brings back the default name.
    TraceSetModuleName(nullptr);
    TracePrintfNoTimeStamp("default again\n");
    TracePrintfNoTimeStamp("no line end");
    TraceClientUnload();

    std::string text = ReadWholeFile(m_path);
    std::vector<std::string> lines = Lines(text);
    // Six texts were written, but only five of them ended their line.
    ASSERT_EQ(lines.size(), 5u) << text;  // the last text had no line end
    EXPECT_TRUE(StartsWithTimeStamp(lines[0])) << lines[0];
    // Skips the 13 characters of the time stamp, whose value changes from run to run.
    EXPECT_EQ(lines[0].substr(13), "CTL32_TRACECLIENT_TEST CNyxGateway::Open - bind failed (10048)");
    EXPECT_EQ(lines[1], "CTL32_TRACECLIENT_TEST plain line");
    EXPECT_EQ(lines[2], "GATEHUB renamed");
    EXPECT_EQ(lines[3], std::string(63, 'N') + " long");
    EXPECT_EQ(lines[4], "CTL32_TRACECLIENT_TEST default again");
    // The unfinished text is in the file too, with its module name in front.
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "CTL32_TRACECLIENT_TEST no line end");
}

TEST_F(TraceClientWithModule, ConfigItemsComeFromTheLoadersCallback)
{
    TraceClientLoad(ConfigItem, &m_config);
    char buffer[16] = "junk";
    EXPECT_EQ(TraceGetConfigItem("TraceLevel", buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, "7");
    EXPECT_EQ(TraceGetConfigInt("TraceLevel", 0), 7);
    EXPECT_EQ(TraceGetConfigInt("Unknown", 5), 5);
    strcpy(buffer, "junk");
    EXPECT_LT(TraceGetConfigItem("Unknown", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    TraceClientUnload();
}

TEST_F(TraceClientWithModule, LoadsAreCountedAndTheFirstCallbackStays)
{
    TraceConfig other;
    other.items["TraceFileName"] = m_folder.File("trace-other.trc");
    TraceClientLoad(ConfigItem, &m_config);
    TraceClientLoad(ConfigItem, &other);
    // Two loads and one unload leave one load open, so the module must still be in the process and
    // tracing.
    TraceClientUnload();
    EXPECT_NE(GetModuleHandleA("zorbtrace.dll"), nullptr);
    TracePrintfNoTimeStamp("still loaded\n");
    TraceClientUnload();
    EXPECT_EQ(GetModuleHandleA("zorbtrace.dll"), nullptr);
    TracePrintfNoTimeStamp("after the last unload\n");
    TraceClientUnload();  // one more does nothing
    EXPECT_EQ(GetModuleHandleA("zorbtrace.dll"), nullptr);

    EXPECT_EQ(TracedLines(), std::vector<std::string>{"CTL32_TRACECLIENT_TEST still loaded"});
    // The second load only raised the count. Its configuration was not used, so its file received
    // nothing.
    EXPECT_EQ(ReadWholeFile(other.items["TraceFileName"]), "");
}

// A module that another component of the process loaded is bound on the first trace call.
TEST_F(TraceClientWithModule, TracesThroughAModuleLoadedElsewhere)
{
    HMODULE module = LoadLibraryA("zorbtrace.dll");
    ASSERT_NE(module, nullptr);
    auto load = reinterpret_cast<ZorbTraceLoadFn>(reinterpret_cast<void*>(GetProcAddress(module, "ZorbTraceLoad")));
    ASSERT_NE(load, nullptr);
    // Calls the module's own load function directly. The client has made no load of its own and
    // must find the module by itself on the first trace call.
    load(ConfigItem, &m_config);
    TracePrintfNoTimeStamp("bound on first use\n");
    EXPECT_EQ(TraceClientBind(), 1);
    TracePrintfNoTimeStamp("bound again\n");
    // Gives back the reference taken by LoadLibraryA above. No TraceClientUnload is due, since
    // TraceClientLoad was not called.
    FreeLibrary(module);
    EXPECT_EQ(TracedLines(), (std::vector<std::string>{"CTL32_TRACECLIENT_TEST bound on first use",
                                                       "CTL32_TRACECLIENT_TEST bound again"}));
}

TEST_F(TraceClientWithModule, ModuleWithoutSetModuleNameGetsEveryLine)
{
    TraceClientSetModuleLibrary("zorbtrace_nomodname");
    TraceClientLoad(ConfigItem, &m_config);
    ASSERT_NE(GetModuleHandleA("zorbtrace_nomodname.dll"), nullptr);
    for (int i = 1; i <= 3; ++i)
        TracePrintfNoTimeStamp("line %d\n", i);
    TraceClientUnload();
    // Without the naming function the lines arrive with no module name in front, but none may be
    // lost.
    EXPECT_EQ(TracedLines(), (std::vector<std::string>{"line 1", "line 2", "line 3"}));
}

// Lines traced while another thread holds the module exclusively wait for it.
TEST_F(TraceClientWithModule, ExclusiveKeepsLinesTogether)
{
    TraceClientLoad(ConfigItem, &m_config);
    TraceExclusive();
    struct Other {
        // A static member of a local struct serves as the thread function, since C++ allows no
        // function defined inside another.
        static DWORD WINAPI Run(void*)
        {
            TracePrintfNoTimeStamp("other thread\n");
            return 0;
        }
    };
    KernelHandle thread(CreateThread(nullptr, 0, Other::Run, nullptr, 0, nullptr));
    ASSERT_NE(thread.Get(), nullptr);
    // The thread must still be blocked after 200 ms, because this thread holds the module.
    EXPECT_EQ(WaitForSingleObject(thread, 200), (DWORD)WAIT_TIMEOUT);
    // The holder itself can go on tracing without blocking.
    TracePrintfNoTimeStamp("first\n");
    TracePrintfNoTimeStamp("second\n");
    TraceUnexclusive();
    // Must come after the release, or both threads would wait for each other, and before the
    // unload, so the other thread's line is still written.
    WaitForSingleObject(thread, INFINITE);
    TraceClientUnload();
    EXPECT_EQ(TracedLines(), (std::vector<std::string>{"CTL32_TRACECLIENT_TEST first", "CTL32_TRACECLIENT_TEST second",
                                                       "CTL32_TRACECLIENT_TEST other thread"}));
}
