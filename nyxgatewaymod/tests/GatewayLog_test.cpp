/*
 * Checks the gateway's log end to end: events are turned into text, stamped and appended to
 * numbered files that rotate by size, or passed to an event log sink while no log with a settings
 * store can take them. The fixture gives each test its own settings key, log folder and recording
 * sink, so a test drives the log and then looks at both outcomes, the files on disk and the
 * recorded reports. Settings are written before the log object gets the store. The later tests
 * check the event texts alone and the error handler that sends messages to the same sink.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <stdarg.h>
#include <stdio.h>

#include <regex>
#include <string>
#include <vector>

#include "Config.h"
#include "GatewayEvents.h"
#include "GatewayLog.h"
#include "ReportChild.h"
#include "ScopedHandle.h"
#include "TempFolder.h"

namespace {

// Each test runs in its own process, in parallel with the others: each keeps its settings
// under a product key and its files in a folder named after its process, and changes no
// setting another test reads.
std::string ProcessTag()
{
    char tag[32];
    snprintf(tag, sizeof tag, "%lu", (unsigned long)GetCurrentProcessId());
    return tag;
}

// True for a folder as well as a file, and false for whatever failure the query meets, not just a
// missing path.
bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The index is padded to three digits, so 1 gives GW001.log and 100 gives GW100.log.
std::string LogName(int index)
{
    char name[16];
    snprintf(name, sizeof name, "GW%03d.log", index);
    return name;
}

// Lines as written on disk, each with its CR LF.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Only the pair CR LF ends a line; a lone LF stays inside its line. Skipping two characters
    // past each match keeps the terminator with the line before it, so tests can see whether it
    // was written.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end + 2 - start));
    // A tail without CR LF counts as a line of its own, so a cut last line shows up in the counts
    // instead of vanishing. Empty text gives no lines.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// An owning copy of one report. Strings and code are held by value, so tests can compare them
// after the call that delivered the report has returned.
struct SinkRecord {
    std::string source;
    WORD type;
    WORD category;
    DWORD eventId;
    std::vector<std::string> strings;
    bool hasCode;
    DWORD code;
};

// The sink callback. The context must be the vector given to SetEventLogSink together with this
// function, since the cast is unchecked.
void RecordReport(const EventLogReport& report, void* context)
{
    // A report without an error code stores 0 here; hasCode is what tells it from a report whose
    // code really is 0.
    SinkRecord record = {report.pszSource,
                         report.wType,
                         report.wCategory,
                         report.dwEventId,
                         {},
                         report.pdwErrorCode != NULL,
                         report.pdwErrorCode ? *report.pdwErrorCode : 0};
    for (int i = 0; i < report.nStrings; ++i)
        record.strings.push_back(report.ppszStrings[i]);
    static_cast<std::vector<SinkRecord>*>(context)->push_back(record);
}

// Forwards its variable arguments to FormatGatewayEvent. The compiler doesn't check them, so each
// call must pass the types and the order that the event's text expects.
std::string FormatEvent(DWORD id, ...)
{
    va_list args;
    va_start(args, id);
    std::string text = FormatGatewayEvent(id, args);
    va_end(args);
    return text;
}

// Owns the settings store, the temporary folder and the recorded reports of one test. The sink is
// installed for the whole process and points into this object, so it must be removed before the
// object goes.
class GatewayLogTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_productKey = "GatewayLogTest\\" + ProcessTag();
        m_store = new ConfigStore(NULL, CFG_FORCE_HKLM, m_productKey.c_str());
        // A fatal failure here leaves SetUp at once and skips the test body, but TearDown still
        // runs; m_store is already set by then and is deleted there.
        ASSERT_TRUE(m_store->SelectConfig("Standard", true, false, false) != NULL);
        m_folder = m_temp.Path();
        SetLogFolder(m_folder);
        SetEventLogSink(RecordReport, &m_reports);
    }

    void TearDown() override
    {
        // Sink and log are detached before anything is destroyed. A test that leaves early through
        // an ASSERT may have registered a log on its own stack, and the global pointer would
        // otherwise outlive it.
        SetEventLogSink(NULL, NULL);
        SetGatewayLog(NULL);
        // The store goes before its registry keys are deleted, so no store object is left working
        // on a key that is gone.
        delete m_store;
        std::string key = "Software\\Halvorn\\" + m_productKey;
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
    }

    // Changes the setting only. m_folder keeps its value, so Log() goes on reading the fixture's
    // own folder.
    void SetLogFolder(const std::string& folder) { m_store->SetText("Gateway", "LogFilePath", folder.c_str()); }

    // Joins folder and name without a separator, which relies on m_folder ending in a backslash.
    std::string Log(int index) { return ReadWholeFile(m_folder + LogName(index)); }

    // A line "<date>, <time>, <text> " with CR LF, the date and time those of a moment
    // between before and after.
    static void ExpectLine(const std::string& line, const std::string& text, const SYSTEMTIME& before,
                           const SYSTEMTIME& after)
    {
        SCOPED_TRACE(line);
        // The text is compared from the end of the line, because the length of the time part
        // depends on the user's locale. What is left in front of this suffix is the stamp.
        std::string suffix = ", " + text + " \r\n";
        ASSERT_GT(line.size(), suffix.size());
        ASSERT_EQ(suffix, line.substr(line.size() - suffix.size()));
        std::string stamp = line.substr(0, line.size() - suffix.size());
        EXPECT_TRUE(std::regex_match(stamp.substr(0, 9), std::regex("[0-9]{2}-[A-Za-z]{3}-[0-9]{2}")));
        FILETIME from, to;
        SystemTimeToFileTime(&before, &from);
        SystemTimeToFileTime(&after, &to);
        ULARGE_INTEGER t = {{from.dwLowDateTime, from.dwHighDateTime}};
        ULARGE_INTEGER end = {{to.dwLowDateTime, to.dwHighDateTime}};
        // FILETIME counts in units of 100 ns, so 10000000 make a second. Starting on a whole
        // second keeps the last one in reach: from 0.9 s to 1.1 s, unrounded steps would try 0.9
        // and then stop at 1.9, missing second 1, while rounded ones try 0 and 1.
        t.QuadPart -= t.QuadPart % 10000000;
        bool found = false;
        for (; t.QuadPart <= end.QuadPart && !found; t.QuadPart += 10000000) {
            FILETIME ft = {t.LowPart, t.HighPart};
            SYSTEMTIME moment;
            FileTimeToSystemTime(&ft, &moment);
            char date[64], time[64];
            // Candidate stamps are made with the user's locale, as the stamp under test must be.
            // Every second of the span is tried, since a line may have been written at any moment
            // between the two times.
            GetDateFormatA(LOCALE_USER_DEFAULT, 0, &moment, "dd-MMM-yy", date, sizeof date);
            GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &moment, NULL, time, sizeof time);
            found = stamp == std::string(date) + ", " + time;
        }
        EXPECT_TRUE(found) << "stamp " << stamp;
    }

    std::string m_productKey;
    TempFolder m_temp{"gwlog"};
    std::string m_folder;
    ConfigStore* m_store = NULL;
    std::vector<SinkRecord> m_reports;
};

TEST_F(GatewayLogTest, LinesCarryDateTimeTextAndErrorCode)
{
    // Code 0 adds nothing to the text, while 5 appends " (5)". Line ends and tabs at the end are
    // dropped, percent signs in an insertion are not expanded again, and an unknown id gives a
    // fallback text that still carries its code.
    struct Case {
        DWORD id;
        DWORD code;
        const char* insertion;
        const char* text;
        // clang-format off
    } cases[] = {
        {GWMSG_EVENT, 0, "Client pc1 connected", "Client pc1 connected"},
        {GWMSG_BANNER, 0, "gatehub V10.51, running on Windows NT", "gatehub V10.51, running on Windows NT"},
        {GWMSG_EVENT, 5, "Gateway stopped", "Gateway stopped (5)"},
        {GWMSG_EVENT, 0, "trailing line ends\r\n\t", "trailing line ends"},
        {GWMSG_EVENT, 0, "100% %1 %s are no inserts", "100% %1 %s are no inserts"},
        {4711, 0, "x", "Cannot find message 4711"},
        {4711, 87, "x", "Cannot find message 4711 (87)"},
    };
    // clang-format on
    GatewayLog log;
    log.SetConfigStore(m_store);
    SYSTEMTIME before, after;
    // The two times enclose all the writes, so ExpectLine can accept any second between them
    // without knowing when a given line was written.
    GetLocalTime(&before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* strings[] = {c.insertion};
        EXPECT_EQ(c.text, log.FormatText(c.id, c.code, 1, strings));
        EXPECT_TRUE(log.Write(c.id, c.code, 1, strings));
    }
    GetLocalTime(&after);
    std::vector<std::string> lines = SplitLines(Log(1));
    // FormatText ran once per case as well, so an equal count also proves that formatting alone
    // writes nothing to the file.
    ASSERT_EQ(sizeof cases / sizeof cases[0], lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        ExpectLine(lines[i], cases[i].text, before, after);
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(GatewayLogTest, MissingMessageFileNamesFileAndError)
{
    // Neither the folder nor the file exists, so opening the message file fails. The path in the
    // resulting text must be exactly the one given to the constructor.
    std::string missing = m_folder + "absent\\BrixGwmsg.dll";
    GatewayLog log(missing.c_str());
    log.SetConfigStore(m_store);
    const char* strings[] = {"Gateway stopped"};
    std::string text = log.FormatText(GWMSG_EVENT, 0, 1, strings);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, std::regex("Cannot Open file (.*), error ([0-9]+)"))) << text;
    EXPECT_EQ(missing, match[1].str());
    EXPECT_NE("0", match[2].str());
    // A missing message file does not make Write fail: the error text takes the place of the
    // event. The second call shows that the outcome is the same when the failure repeats.
    EXPECT_TRUE(log.Write(GWMSG_EVENT, 0, 1, strings));
    EXPECT_TRUE(log.Write(GWMSG_EVENT, 0, 1, strings));
    std::vector<std::string> lines = SplitLines(Log(1));
    ASSERT_EQ(2u, lines.size());
    for (const std::string& line : lines)
        EXPECT_NE(std::string::npos, line.find(", " + text + " \r\n")) << line;
}

TEST_F(GatewayLogTest, FolderWithOrWithoutBackslashOrEmpty)
{
    // An empty folder means the program folder, the tests' working directory.
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    std::string programFolder = std::string(cwd) + "\\";
    struct Case {
        std::string setting;
        std::string folder;
    } cases[] = {
        {m_folder, m_folder},
        {m_folder.substr(0, m_folder.size() - 1), m_folder},
        {"", programFolder},
    };
    // An index no other test writes, for the file in the shared program folder.
    m_store->SetInt("Gateway", "CurrentLogFile", 57);
    for (const Case& c : cases) {
        SCOPED_TRACE("LogFilePath [" + c.setting + "]");
        SetLogFolder(c.setting);
        std::string path = c.folder + LogName(57);
        // Removes a leftover of an earlier run; the log appends, so an old line could otherwise
        // satisfy the search below.
        DeleteFileA(path.c_str());
        {
            // The inner scope destroys the log before the file is read and deleted.
            GatewayLog log;
            log.SetConfigStore(m_store);
            const char* strings[] = {"Listening on 127.0.0.1:3085"};
            log.Write(GWMSG_EVENT, 0, 1, strings);
        }
        EXPECT_NE(std::string::npos, ReadWholeFile(path).find(", Listening on 127.0.0.1:3085 \r\n"));
        DeleteFileA(path.c_str());
    }
}

TEST_F(GatewayLogTest, RotationWrapsFromHundredToOneAndRecordsIndex)
{
    // A setting of 1 stands for a limit of 1000 bytes, the figure the loop below fills up to.
    m_store->SetInt("Gateway", "LogFileSize", 1);
    m_store->SetInt("Gateway", "CurrentLogFile", 99);
    // A stale first file that the wrap must overwrite.
    FILE* stale = fopen((m_folder + LogName(1)).c_str(), "wb");
    ASSERT_TRUE(stale != NULL);
    fputs("stale line\r\n", stale);
    fclose(stale);

    GatewayLog log;
    log.SetConfigStore(m_store);
    // Each line is about 60 bytes: 17 of them pass 1000 bytes, the 18th goes on.
    const std::string filler(30, 'x');
    int written = 0;
    auto write = [&](const std::string& text) {
        const char* strings[] = {text.c_str()};
        log.Write(GWMSG_EVENT, 0, 1, strings);
        ++written;
    };
    // The index to write to next, and the one the store must hold meanwhile. After 100 comes 1,
    // not 101 or 0.
    const struct Step {
        int index;
        int recorded;
    } steps[] = {{99, 99}, {100, 100}, {1, 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(LogName(step.index));
        char first[32];
        snprintf(first, sizeof first, "line %d ", written);
        write(first + filler);
        EXPECT_EQ(step.recorded, m_store->GetInt("Gateway", "CurrentLogFile", 0));
        // The line that found the file full opens the new one.
        std::vector<std::string> lines = SplitLines(Log(step.index));
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(std::string::npos, lines.front().find(first)) << lines.front();
        // Stops as soon as the file is past 1000 bytes. Rotation happens on the write that finds
        // the file full, not on the one that fills it, so the recorded index must still be
        // unchanged after the loop; the next step's first line then moves it on.
        while (Log(step.index).size() <= 1000)
            write("line " + std::to_string(written) + " " + filler);
        EXPECT_EQ(step.recorded, m_store->GetInt("Gateway", "CurrentLogFile", 0));
    }
    EXPECT_EQ(std::string::npos, Log(1).find("stale")) << "GW001.log was appended to, not replaced";
    // GW001.log is full by now, but nothing has been written since, so the next file must not
    // exist yet.
    EXPECT_FALSE(FileExists(m_folder + LogName(2)));
}

TEST_F(GatewayLogTest, NewLogAppendsToRecordedFile)
{
    // Recorded values from 1 to 100 are used as they are. An absent value, one outside that range
    // such as 0, 101 or -7, and one that is no number all fall back to 1.
    struct Case {
        const char* currentLogFile;  // null: absent
        int index;
    } cases[] = {
        {NULL, 1}, {"42", 42}, {"100", 100}, {"0", 1}, {"101", 1}, {"-7", 1}, {"abc", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.currentLogFile ? c.currentLogFile : "(absent)");
        m_store->SetText("Gateway", "CurrentLogFile", c.currentLogFile);
        // Each round has a log object of its own, as after a restart. Both lines in one file show
        // that the second object continued the file instead of replacing it.
        for (int round = 0; round < 2; ++round) {
            GatewayLog log;
            log.SetConfigStore(m_store);
            std::string text = "round " + std::to_string(round);
            const char* strings[] = {text.c_str()};
            log.Write(GWMSG_EVENT, 0, 1, strings);
        }
        std::vector<std::string> lines = SplitLines(Log(c.index));
        ASSERT_EQ(2u, lines.size());
        EXPECT_NE(std::string::npos, lines[0].find(", round 0 "));
        EXPECT_NE(std::string::npos, lines[1].find(", round 1 "));
        // Five of the cases end up in GW001.log, so each must leave it deleted for the next one to
        // count exactly two lines.
        DeleteFileA((m_folder + LogName(c.index)).c_str());
    }
}

TEST_F(GatewayLogTest, SizeBelowOneKeepsDefaultLimit)
{
    // A limit of nothing would rotate on every line and overwrite the whole history.
    for (const char* size : {"0", "-3"}) {
        SCOPED_TRACE(size);
        m_store->SetText("Gateway", "LogFileSize", size);
        m_store->SetInt("Gateway", "CurrentLogFile", 1);
        GatewayLog log;
        log.SetConfigStore(m_store);
        const std::string text(200, 'y');
        const char* strings[] = {text.c_str()};
        // Ten lines of more than 200 bytes pass 2000 bytes in total, twice the limit that a
        // setting of 1 gives. They still share one file, so the limit in force is larger than
        // that.
        for (int i = 0; i < 10; ++i)
            log.Write(GWMSG_EVENT, 0, 1, strings);
        EXPECT_EQ(1, m_store->GetInt("Gateway", "CurrentLogFile", 0));
        EXPECT_EQ(10u, SplitLines(Log(1)).size());
        DeleteFileA((m_folder + LogName(1)).c_str());
    }
}

TEST_F(GatewayLogTest, LinesOfManyThreadsStayWhole)
{
    // The smallest limit makes the threads rotate files while they compete. 200 lines of nearly 60
    // bytes make roughly 11000 bytes, or about a dozen files, far from the wrap at 100 that would
    // overwrite lines still to be counted.
    m_store->SetInt("Gateway", "LogFileSize", 1);
    GatewayLog log;
    log.SetConfigStore(m_store);
    SetGatewayLog(&log);
    const int kThreads = 4, kLines = 50;
    // A static member of a local struct serves as the thread function, as CreateThread needs a
    // plain function pointer with this signature.
    struct Worker {
        static DWORD WINAPI Run(void* arg)
        {
            for (int i = 0; i < kLines; ++i)
                ReportGatewayEvent(1002, (const char*)arg);
            return 0;
        }
    };
    // Lower case letters and hyphens only, to fit the pattern that checks the lines below.
    const char* names[kThreads] = {"alpha-alpha-alpha", "bravo-bravo-bravo", "charlie-charlie", "delta-delta-delta"};
    KernelHandle threads[kThreads];
    // WaitForMultipleObjects takes an array of bare handles. This one borrows them; the
    // KernelHandle array stays their owner.
    HANDLE running[kThreads];
    for (int t = 0; t < kThreads; ++t) {
        threads[t].Reset(CreateThread(NULL, 0, Worker::Run, (void*)names[t], 0, NULL));
        running[t] = threads[t];
    }
    // The log is withdrawn only once every thread has ended, because the threads reach it through
    // the global pointer and it lives on this stack.
    WaitForMultipleObjects(kThreads, running, TRUE, INFINITE);
    SetGatewayLog(NULL);

    int total = 0;
    int last = m_store->GetInt("Gateway", "CurrentLogFile", 0);
    for (int index = 1; index <= last; ++index) {
        SCOPED_TRACE(LogName(index));
        for (const std::string& line : SplitLines(Log(index))) {
            ++total;
            // The pattern catches a line that was cut or mixed with another, and the total below
            // catches lines that were lost or counted twice.
            EXPECT_TRUE(std::regex_search(line, std::regex(", Client [a-z-]+ connected \r\n$"))) << line;
        }
    }
    EXPECT_EQ(kThreads * kLines, total);
    EXPECT_FALSE(FileExists(m_folder + LogName(last + 1)));
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(GatewayLogTest, WithoutStoreReportsGoToEventLog)
{
    // The rows follow from the id without its high bits, modulo 10000: 12999 becomes 2999, whose
    // thousands digit 2 means warning and whose first two digits give category 29. 0xC0000000 |
    // 3100 gives error and 31. Only errors carry a code.
    struct Case {
        DWORD id;
        WORD type;
        WORD category;
        bool hasCode;
        // clang-format off
    } cases[] = {
        {GWMSG_EVENT, EVENTLOG_INFORMATION_TYPE, 10, false},
        {GWMSG_BANNER, EVENTLOG_INFORMATION_TYPE, 10, false},
        {1999, EVENTLOG_INFORMATION_TYPE, 19, false},
        {2000, EVENTLOG_WARNING_TYPE, 20, false},
        {12999, EVENTLOG_WARNING_TYPE, 29, false},
        {3005, EVENTLOG_ERROR_TYPE, 30, true},
        {13005, EVENTLOG_ERROR_TYPE, 30, true},
        {0x01000000 | 1008, EVENTLOG_INFORMATION_TYPE, 10, false},
        {0xC0000000 | 3100, EVENTLOG_ERROR_TYPE, 31, true},
    };
    // clang-format on
    GatewayLog log;  // no store yet: the log declines
    SetGatewayLog(&log);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id);
        m_reports.clear();
        const char* strings[] = {"first", "second"};
        // Set directly before the call, because LogEvent takes the code of an error report from
        // the thread's last error. It must also leave that value as it found it, for the caller to
        // read afterwards.
        SetLastError(ERROR_ACCESS_DENIED);
        LogEvent(c.id, 2, strings);
        EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, GetLastError());
        ASSERT_EQ(1u, m_reports.size());
        const SinkRecord& r = m_reports[0];
        EXPECT_EQ("BrixGateway", r.source);
        EXPECT_EQ(c.type, r.type);
        EXPECT_EQ(c.category, r.category);
        // The report keeps the full id, high bits included, although type and category are worked
        // out without them.
        EXPECT_EQ(c.id, r.eventId);
        EXPECT_EQ((std::vector<std::string>{"first", "second"}), r.strings);
        EXPECT_EQ(c.hasCode, r.hasCode);
        if (c.hasCode) {
            EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, r.code);
        }
    }
    EXPECT_FALSE(FileExists(m_folder + LogName(1)));

    // A gateway event before the store, then the same once the host has handed it over.
    m_reports.clear();
    // The sink sees GWMSG_EVENT rather than 1002: the event's text is completed first and then
    // passed on as a single string.
    ReportGatewayEvent(1002, "pc1");
    ASSERT_EQ(1u, m_reports.size());
    EXPECT_EQ((DWORD)GWMSG_EVENT, m_reports[0].eventId);
    EXPECT_EQ((std::vector<std::string>{"Client pc1 connected"}), m_reports[0].strings);
    EXPECT_FALSE(m_reports[0].hasCode);

    // The log is already registered, so handing it the store is enough to redirect events. The
    // report count stays at 1 because the file now takes the line instead of the sink.
    log.SetConfigStore(m_store);
    ReportGatewayEvent(1003, "pc1");
    EXPECT_EQ(1u, m_reports.size());
    EXPECT_NE(std::string::npos, Log(1).find(", Client pc1 disconnected \r\n"));

    // Without any log at all, too.
    SetGatewayLog(NULL);
    ReportGatewayEvent(1008);
    // The reports were not cleared, so this one is the second: the event written to the file in
    // between added none.
    ASSERT_EQ(2u, m_reports.size());
    EXPECT_EQ((std::vector<std::string>{"Gateway stopped"}), m_reports[1].strings);
}

TEST_F(GatewayLogTest, PeerTextsCannotForgeLines)
{
    GatewayLog log;
    log.SetConfigStore(m_store);
    SetGatewayLog(&log);
    // CR and LF each turn into a dot, giving "pc1..01-Jan-25", so the forged stamp stays in the
    // middle of the genuine line.
    ReportGatewayEvent(1002, "pc1\r\n01-Jan-25, 10:00:00, Gateway stopped");
    ReportGatewayEvent(1011, "tab\there", "bell\a\x7f", "10.0.0.1");
    // The argument's LF becomes one dot and the event's own full stop follows, hence "ctl.." in
    // the expected line.
    ReportGatewayEvent(1014, "ctl\n", "client", "00-11", "10.0.0.2", "op", "name", "ip", "mac");
    SetGatewayLog(NULL);
    std::vector<std::string> lines = SplitLines(Log(1));
    // Three events make four lines, since the text of 1014 has a line break of its own.
    ASSERT_EQ(4u, lines.size()) << Log(1);
    EXPECT_NE(std::string::npos, lines[0].find(", Client pc1..01-Jan-25, 10:00:00, Gateway stopped connected \r\n"));
    EXPECT_NE(std::string::npos,
              lines[1].find(", Security check failed for client tab.here (bell..). Terminating connection from "
                            "10.0.0.1 \r\n"));
    // The event's own line break stays; the argument's does not.
    EXPECT_NE(std::string::npos,
              lines[2].find(", Client/Control security check failed for control ctl.. Rejecting connection "
                            "request to client client (mac=00-11) from 10.0.0.2. (user=op)\r\n"));
    // Compared whole, because the second line of an event has no date or time in front.
    EXPECT_EQ("My target client info: name=name ip=ip mac=mac \r\n", lines[3]);
}

TEST(GatewayEvents, FormatFillsArgumentsSafely)
{
    // Control characters in text arguments become dots, and 0xFFFFFFFF must print as unsigned,
    // 4294967295 and not -1.
    EXPECT_EQ("ERROR: Bad NC_DATA message received from a.b for c (nc_data=NULL). NC_SEQNO=4294967295, "
              "NC_CRC=7, NC_LEN=-3. Terminating session!",
              FormatEvent(1022, "a\tb", "c", 0xFFFFFFFFu, 7u, -3));
    // The cast matters in a variable argument list: a bare NULL may be passed as an int, which is
    // narrower than a pointer in a 64-bit build. A null text prints as "(null)".
    EXPECT_EQ("Unsupported APPTYPE (0x1f) for client (null) (x.y). Terminating connection from z",
              FormatEvent(1032, 0x1Fu, (const char*)NULL, "x\x1by", "z"));
    EXPECT_EQ("gatehub V10.51, running on Windows NT 6.1 Service Pack 1 (build 7601), platform 2",
              FormatEvent(3, "gatehub", "V10.51", "Windows NT", 6, 1, "Service Pack 1", 7601, 2));
    // An id without a text gives its number and ignores the arguments.
    EXPECT_EQ("Event 9999", FormatEvent(9999, "ignored"));

    // Nothing is cut: eight texts as long as a whole request, each whole and in its place.
    std::string texts[8];
    // Eight different letters, 2047 of each, so a cut or swapped argument shows. Together they
    // exceed 16000 characters, more than a small fixed buffer would hold.
    for (int i = 0; i < 8; ++i)
        texts[i] = std::string(2047, (char)('a' + i));
    std::string whole = FormatEvent(1014, texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str(),
                                    texts[4].c_str(), texts[5].c_str(), texts[6].c_str(), texts[7].c_str());
    // The formatted text has a bare LF between its two lines; the CR LF seen on disk is added when
    // the log writes it.
    EXPECT_EQ("Client/Control security check failed for control " + texts[0] + ". Rejecting connection request to "
                  "client " + texts[1] + " (mac=" + texts[2] + ") from " + texts[3] + ". (user=" + texts[4] +
                  ")\nMy target client info: name=" + texts[5] + " ip=" + texts[6] + " mac=" + texts[7],
              whole);
}

TEST_F(GatewayLogTest, ErrorHandlerLogsInsteadOfShowingBox)
{
    // Ids 3 and 0x7FFF are logged as a banner, 1002 and 0 as a plain event.
    struct Case {
        UINT helpId;
        DWORD entry;
    } cases[] = {{3, GWMSG_BANNER}, {0x7FFF, GWMSG_BANNER}, {1002, GWMSG_EVENT}, {0, GWMSG_EVENT}};
    GatewayErrorHandler handler;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.helpId);
        m_reports.clear();
        // The answer is IDCANCEL even for a box that offers only OK, since nobody is asked. No
        // gateway log is registered in this test, so the text, with its argument already filled
        // in, reaches the sink.
        EXPECT_EQ(IDCANCEL, Report(&handler, c.helpId, "Client %s connected", MB_OK, "pc9"));
        ASSERT_EQ(1u, m_reports.size());
        EXPECT_EQ(c.entry, m_reports[0].eventId);
        EXPECT_EQ((std::vector<std::string>{"Client pc9 connected"}), m_reports[0].strings);
    }
}

}  // namespace
