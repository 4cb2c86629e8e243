// Packet trace files, their snapshots, badpacket.log and the file helpers, each test in a
// folder of its own that stands for the program folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "GatewayDiagnostics.h"
#include "TextSanitize.h"
#include "httputil.h"
#include "ReportChild.h"
#include "ScopedHandle.h"
#include "TempFolder.h"

namespace {

// Replaces an existing file, and binary mode keeps CR and LF as given. A failed ASSERT leaves only
// this helper, not the calling test, which then goes on without the file.
void WriteWholeFile(const std::string& path, const std::string& text)
{
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_TRUE(file != NULL) << path;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

// True for a folder as well; a path whose attributes cannot be read counts as missing.
bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// An HBUF over a copy of the bytes, as the gateway's buffers hold them (NUL behind).
struct TestBuffer : HBUF {
    // The NUL lies outside datalen but inside capacity: "POST" gives datalen 4 and capacity 5. The
    // bytes may hold zeros themselves, hence memcpy with the size.
    explicit TestBuffer(const std::string& bytes)
    {
        capacity = (int32_t)bytes.size() + 1;
        datalen = (int32_t)bytes.size();
        readpos = 0;
        data = (char*)malloc((size_t)capacity);
        memcpy(data, bytes.data(), bytes.size());
        data[datalen] = '\0';
    }
    // Pairs with the malloc in the constructor. The object owns its bytes, so pass it by pointer,
    // never by value.
    ~TestBuffer() { free(data); }
};

// Opens each trace record, so a file that begins with it holds no older contents; the rotation
// tests rely on that.
const char RULE[] = "--------------------------------------------------------------------\r\n";

// Each "dd-MMM-yy" date with the time after it becomes "<stamp>".
std::string Unstamp(const std::string& text)
{
    // Accepts one or two hour digits and an optional AM or PM, so the expected texts hold under
    // 12-hour and 24-hour time formats alike.
    static const std::regex stamp("[0-9]{2}-[A-Za-z]{3}-[0-9]{2} [0-9]{1,2}:[0-9]{2}:[0-9]{2}( [AP]M)?");
    return std::regex_replace(text, stamp, "<stamp>");
}

// The tests write their settings to the ini file first and then create the CGatewayDiagnostics
// object on m_folder, so each object starts from the settings of its own case.
class GatewayDiagnosticsTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = m_temp.Path();
        // The name is appended without a separator, so m_folder has to end with one. The full path
        // matters: the profile functions look for a bare file name in the Windows folder.
        m_ini = m_folder + "brix.ini";
    }

    void SetTraceSetting(const char* key, int value)
    {
        WritePrivateProfileStringA("gateway.packet_tracing", key, std::to_string(value).c_str(), m_ini.c_str());
    }
    int NextFileIndex()
    {
        // The default of -1 tells a key that was never written from a stored index; the cast turns
        // the unsigned result back into -1.
        return (int)GetPrivateProfileIntA("gateway.packet_tracing", "nextfileindex", -1, m_ini.c_str());
    }
    std::string TraceFile(int index)
    {
        char name[32];
        // Pads to three digits: 1 gives packet001.trc and 100 gives packet100.trc.
        snprintf(name, sizeof name, "packet%03d.trc", index);
        return m_folder + name;
    }

    TempFolder m_temp{"gwdiag"};
    std::string m_folder;
    std::string m_ini;
};

TEST_F(GatewayDiagnosticsTest, ModeChoosesWhichDirectionsAreTraced)
{
    struct Case {
        // Works as two flags: 1 traces what is received, 2 what is sent, 3 both. With 0 not even
        // an empty file may appear.
        int mode;
        bool received;
        bool sent;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Records are appended, so without this the Source line of mode 1 would still be found
        // when mode 2 is checked.
        DeleteFileA(TraceFile(1).c_str());
        SetTraceSetting("mode", c.mode);
        {
            // The inner block destroys the object before the trace file is read.
            CGatewayDiagnostics diagnostics(m_folder);
            EXPECT_EQ(c.mode, diagnostics.GetTraceMode());
            TestBuffer in("POST / HTTP/1.1\r\n"), out("HTTP/1.1 200 OK\r\n");
            diagnostics.TraceReceived(&in, 17, "PC01");
            diagnostics.TraceSent(&out, "PC01");
        }
        std::string text = ReadWholeFile(TraceFile(1));
        EXPECT_EQ(c.received || c.sent, FileExists(TraceFile(1)));
        EXPECT_EQ(c.received, text.find(" Source: PC01, ") != std::string::npos);
        EXPECT_EQ(c.sent, text.find(" Destination: PC01, ") != std::string::npos);
    }
}

TEST_F(GatewayDiagnosticsTest, RecordsShowTheHeldBytesWithTheirNote)
{
    SetTraceSetting("mode", 3);
    CGatewayDiagnostics diagnostics(m_folder);
    // The 17 characters of the request line and one byte above 0x7f make 18; that byte must reach
    // the file unchanged.
    TestBuffer first("POST"), whole(std::string("POST / HTTP/1.1\r\n\xff", 18));
    diagnostics.TraceReceived(&first, 4, "PC01");
    diagnostics.TraceReceived(&whole, 14, "PC01");  // 4 held before, 14 new
    TestBuffer reply("HTTP/1.1 200 OK\r\n\r\n");
    diagnostics.TraceSent(&reply, "");
    diagnostics.CloseTraceFile();

    // The note in brackets holds the bytes held before, the new bytes, the last old byte and the
    // first new one, both in hex. In "4 14 54 20", 54 is the T that ends "POST" and 20 the space
    // after it; "xx" stands where nothing was held. Sent records have an empty note, but share the
    // numbering with received ones.
    std::string text = Unstamp(ReadWholeFile(TraceFile(1)));
    EXPECT_EQ(std::string(RULE) + "[#0] <stamp> Source: PC01, Length: 4 (0 4 xx 50)\r\n<<!\r\nPOST!>>\r\n" + RULE +
                  "[#1] <stamp> Source: PC01, Length: 18 (4 14 54 20)\r\n<<!\r\nPOST / HTTP/1.1\r\n\xff!>>\r\n" + RULE +
                  "[#2] <stamp> Destination: , Length: 19 ()\r\n<<!\r\nHTTP/1.1 200 OK\r\n\r\n!>>\r\n",
              text);
}

TEST_F(GatewayDiagnosticsTest, PeerTextsCannotForgeRecordsOrLeakSecrets)
{
    SetTraceSetting("mode", 3);
    CGatewayDiagnostics diagnostics(m_folder);
    // Besides plain secrets this has a CR before the LF, a lower-case name, an empty value, and
    // MYKEY, which merely ends like a secret name and must stay readable.
    const std::string body = "CMD=CTL_CONNECT\nGSK=0123abcd\r\nCONTROL_NAME=desk\nkey=plain-key\n"
                             "PWD=pass\nNEWPWD=scrambled\nMYKEY=kept\nGSK=\n";
    const std::string masked = "CMD=CTL_CONNECT\nGSK=********\r\nCONTROL_NAME=desk\nkey=*********\n"
                               "PWD=****\nNEWPWD=*********\nMYKEY=kept\nGSK=\n";
    TestBuffer request(body);
    // The CR, LF and tab in the name each become one dot, giving "PC..[#9] forged.", so the text
    // cannot start a line that looks like a record header.
    diagnostics.TraceSent(&request, "PC\r\n[#9] forged\t");
    // However long the name, the header ends its line.
    TestBuffer small("x");
    diagnostics.TraceSent(&small, std::string(3000, 'N').c_str());
    diagnostics.DumpBadPacket(body.c_str(), (int)body.size(), "PC\nSource: x", "T\r");
    // Rebuilds the form in which a buffer holds its fields once split: a zero byte in place of
    // each LF. Masking has to find line starts behind zeros too, or the secrets would reach
    // badpacket.log this way.
    std::string lines = body;
    for (char& c : lines)
        if (c == '\n')
            c = '\0';
    TestBuffer parsed(lines);
    diagnostics.DumpBufferToBadPacketLog(&parsed);
    diagnostics.CloseTraceFile();

    std::string trace = ReadWholeFile(TraceFile(1));
    std::string bad = ReadWholeFile(diagnostics.GetBadPacketLogPath());
    // The search covers both files as a whole, so none of these words may occur in a name or a
    // harmless field added to this test: "pass" inside another value would fail it.
    for (const char* secret : {"0123abcd", "plain-key", "pass", "scrambled"}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(std::string::npos, trace.find(secret));
        EXPECT_EQ(std::string::npos, bad.find(secret));
    }
    // The length and the framing stay those of the buffer.
    EXPECT_NE(std::string::npos, trace.find(" Destination: PC..[#9] forged., Length: " + std::to_string(body.size()) +
                                            " ()\r\n<<!\r\n" + masked + "!>>\r\n"))
        << trace;
    EXPECT_NE(std::string::npos, trace.find(std::string(3000, 'N') + ", Length: 1 ()\r\n<<!\r\nx!>>\r\n"));
    EXPECT_NE(std::string::npos, bad.find("Source: PC.Source: x\r\nTarget: T.\r\n")) << bad;
    EXPECT_NE(std::string::npos, bad.find("\r\nMYKEY=kept\r\nGSK=\r\n\r\n")) << bad;
}

TEST_F(GatewayDiagnosticsTest, SecretFieldsAreMaskedWhereverALineStarts)
{
    struct Case {
        // Names count at the start of the text, after LF and after a zero byte, in either case and
        // only in full: GSKEY, KEYS and a GSK behind "X=" stay. A CR is spared only in front of an
        // LF, so "PWD=a\rb" gets three stars. The entry with zeros states its length of 15, as the
        // literal would otherwise end at the first zero.
        std::string in;
        std::string out;
        // clang-format off
    } cases[] = {
        {"GSK=abc", "GSK=***"},
        {"gsk=abc\nKEY=xy", "gsk=***\nKEY=**"},
        {std::string("A=1\0PWD=xyz\0B=2", 15), std::string("A=1\0PWD=***\0B=2", 15)},
        {"PWD=ab\r\nX=1", "PWD=**\r\nX=1"},
        {"PWD=a\rb\nX=1", "PWD=***\nX=1"},
        {"PWD=\r\nGSK=\r", "PWD=\r\nGSK=*"},
        {"X=GSK=abc\nGSKEY=1\nKEYS=2\nNEWPWD", "X=GSK=abc\nGSKEY=1\nKEYS=2\nNEWPWD"},
        {"GS", "GS"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // The masking works in place, so it gets a copy and the table entry stays intact.
        std::string text = c.in;
        MaskSecretFields(&text[0], (int)text.size());
        EXPECT_EQ(c.out, text);
    }
    // Only the given length is touched.
    char cut[] = "KEY=abcdef";
    // Six bytes cover "KEY=ab": two stars are written and "cdef" behind them must survive.
    MaskSecretFields(cut, 6);
    EXPECT_STREQ("KEY=**cdef", cut);
}

TEST_F(GatewayDiagnosticsTest, AFullFileRotatesToTheNextIndex)
{
    SetTraceSetting("mode", 1);
    // With this setting a file of more than 1000 bytes counts as full.
    SetTraceSetting("maxfilesize", 1);
    WriteWholeFile(TraceFile(2), "old contents of the second file");
    CGatewayDiagnostics diagnostics(m_folder);
    const std::string chunk(300, 'x');
    int records = 0;
    DWORD sizeBefore = 0;
    // Each record adds more than 300 bytes, so four at most pass the limit. The bound of 10 ends
    // the loop if the file never grows, and the ASSERT below then reports it.
    for (; records < 10; ++records) {
        // Cleared on each pass: before the first record the file does not exist, the query fails
        // and the size must read as 0.
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        GetFileAttributesExA(TraceFile(1).c_str(), GetFileExInfoStandard, &data);
        if (data.nFileSizeLow > 1000) {
            sizeBefore = data.nFileSizeLow;
            break;
        }
        diagnostics.TraceBuf(chunk.data(), (int)chunk.size(), false, "n", "");
    }
    ASSERT_GT(sizeBefore, 1000u);
    // Passing the limit does not rotate by itself. The size is checked when the next record is
    // about to be written, and only then is the index stored.
    EXPECT_EQ(-1, NextFileIndex()) << "not rotated yet";
    diagnostics.TraceBuf("next", 4, false, "n", "");
    diagnostics.CloseTraceFile();

    EXPECT_EQ(2, NextFileIndex());
    std::string second = ReadWholeFile(TraceFile(2));
    EXPECT_EQ(0u, second.find(RULE)) << "the old file is replaced";
    EXPECT_NE(std::string::npos, second.find("<<!\r\nnext!>>\r\n"));
    // An unchanged size shows that the record which caused the rotation went to the second file
    // entirely.
    EXPECT_EQ(sizeBefore, ReadWholeFile(TraceFile(1)).size());
}

TEST_F(GatewayDiagnosticsTest, RotationWrapsAndTheIndexIsKeptInRange)
{
    struct Case {
        int nextFileIndex;  // 0: none written
        int fullFile;       // the file that is already over the limit
        int expected;       // where the record goes
    } cases[] = {{100, 100, 1}, {0, 1, 2}, {101, 1, 2}, {-3, 1, 2}, {7, 7, 8}};
    for (const Case& c : cases) {
        // Indexes run from 1 to 100, so a full file 100 leads back to 1. A missing index and the
        // out-of-range values 101 and -3 all count as 1, whose full file sends the record to 2.
        SCOPED_TRACE(testing::Message() << c.nextFileIndex << " " << c.fullFile);
        // A NULL value removes the key, which gives the case without a stored index.
        WritePrivateProfileStringA("gateway.packet_tracing", "nextfileindex",
                                   c.nextFileIndex ? std::to_string(c.nextFileIndex).c_str() : NULL, m_ini.c_str());
        SetTraceSetting("maxfilesize", 1);
        WriteWholeFile(TraceFile(c.fullFile), std::string(1001, 'o'));
        // The target already exists, as it does once the numbers have wrapped; it must be emptied,
        // not appended to.
        WriteWholeFile(TraceFile(c.expected), "stale");
        {
            CGatewayDiagnostics diagnostics(m_folder);
            diagnostics.TraceBuf("new", 3, false, "n", "");
        }
        EXPECT_EQ(c.expected, NextFileIndex());
        std::string text = ReadWholeFile(TraceFile(c.expected));
        EXPECT_EQ(0u, text.find(RULE)) << text;
        EXPECT_EQ(1001u, ReadWholeFile(TraceFile(c.fullFile)).size());
        DeleteFileA(TraceFile(c.fullFile).c_str());
        DeleteFileA(TraceFile(c.expected).c_str());
    }
}

TEST_F(GatewayDiagnosticsTest, ARecordAppendsToTheCurrentFileAfterAClose)
{
    SetTraceSetting("nextfileindex", 4);
    WriteWholeFile(TraceFile(4), "kept\r\n");
    CGatewayDiagnostics diagnostics(m_folder);
    // No trace mode is set in this test and the record is still expected: the mode governs
    // TraceReceived and TraceSent, while TraceBuf writes whenever it is called.
    diagnostics.TraceBuf("one", 3, true, "n", "");
    diagnostics.CloseTraceFile();
    diagnostics.TraceBuf("two", 3, true, "n", "");
    diagnostics.CloseTraceFile();
    std::string text = ReadWholeFile(TraceFile(4));
    EXPECT_EQ(0u, text.find("kept\r\n"));
    size_t one = text.find("<<!\r\none!>>\r\n");
    ASSERT_NE(std::string::npos, one);
    // The search starts at the first record. Number 1 behind it shows that closing the file does
    // not restart the count, and that reopening appends.
    EXPECT_NE(std::string::npos, text.find("[#1] ", one));
    EXPECT_NE(std::string::npos, text.find("<<!\r\ntwo!>>\r\n", one));
}

TEST_F(GatewayDiagnosticsTest, SnapshotCopiesTheCurrentAndThePreviousFile)
{
    struct Case {
        int index;
        std::vector<int> present;
        std::vector<int> copied;
        // clang-format off
    } cases[] = {
        {1, {1, 100}, {1, 100}},
        {5, {4, 5, 6}, {4, 5}},
        {5, {5}, {5}},
        {100, {99}, {99}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The file before index 1 is 100. With index 5, file 6 is left alone as it is neither
        // current nor previous. A missing file does not stop the other from being copied: index
        // 100 without its own file still yields 99.
        SCOPED_TRACE(c.index);
        SetTraceSetting("nextfileindex", c.index);
        for (int index : c.present)
            WriteWholeFile(TraceFile(index), "contents of " + std::to_string(index));
        // An older copy is in the way of each expected one, so a snapshot that refuses to
        // overwrite would fail.
        for (int index : c.copied)
            WriteWholeFile(TraceFile(index) + ".cap", "an older copy");
        CGatewayDiagnostics diagnostics(m_folder);
        diagnostics.SnapshotTraceFiles();
        // Goes through all 100 indexes, not just the expected ones, so a copy too many is noticed
        // as well.
        for (int index = 1; index <= 100; ++index) {
            std::string cap = TraceFile(index) + ".cap";
            bool copied = std::find(c.copied.begin(), c.copied.end(), index) != c.copied.end();
            EXPECT_EQ(copied, FileExists(cap)) << index;
            if (copied) {
                EXPECT_EQ("contents of " + std::to_string(index), ReadWholeFile(cap));
            }
            DeleteFileA(cap.c_str());
            // Without this, file 4 of the second case would still be there in the third, where
            // only 5 may be copied.
            DeleteFileA(TraceFile(index).c_str());
        }
    }
}

TEST_F(GatewayDiagnosticsTest, SnapshotClosesTheOpenFileSoItsRecordsAreCopied)
{
    SetTraceSetting("mode", 1);
    CGatewayDiagnostics diagnostics(m_folder);
    diagnostics.TraceBuf("before", 6, false, "n", "");
    diagnostics.SnapshotTraceFiles();
    // The snapshot changes no index: this record reopens packet001.trc and is appended there,
    // while the finished copy stays as it was.
    diagnostics.TraceBuf("after", 5, false, "n", "");
    diagnostics.CloseTraceFile();
    std::string copy = ReadWholeFile(TraceFile(1) + ".cap");
    EXPECT_NE(std::string::npos, copy.find("<<!\r\nbefore!>>\r\n"));
    EXPECT_EQ(std::string::npos, copy.find("after"));
    EXPECT_NE(std::string::npos, ReadWholeFile(TraceFile(1)).find("<<!\r\nafter!>>\r\n"));
}

TEST_F(GatewayDiagnosticsTest, BadPacketRecordsOfBothKinds)
{
    CGatewayDiagnostics diagnostics(m_folder);
    // The first 80-byte piece ends at its zero byte; the second is whole.
    std::string body = std::string(10, 'A') + '\0' + std::string(69, 'B') + std::string(20, 'C');
    // The stated length is the full 100 bytes, although just 10 and 20 of them are printed: the 69
    // bytes behind the zero are left out.
    diagnostics.DumpBadPacket(body.data(), (int)body.size(), "PC01", "");
    // The first 29 bytes are two fields with their zeros and one more zero, which prints as a
    // blank line. The run of 2100 is cut to 2048 characters, so 52 are dropped, and "tail" must
    // still follow on its own line.
    std::string held = std::string("CMD=NC_DATA\0CONNECTION_ID=5\0\0", 29) + std::string(2100, 'L') + '\0' + "tail";
    TestBuffer buffer(held);
    // 12 lies just behind "CMD=NC_DATA" and its zero, so a dump that began at readpos would lose
    // the first line.
    buffer.readpos = 12;  // what was read already still counts
    diagnostics.DumpBufferToBadPacketLog(&buffer);
    TestBuffer empty("");
    // Even an empty buffer leaves its heading and a blank line.
    diagnostics.DumpBufferToBadPacketLog(&empty);

    EXPECT_EQ("PACKET received at <stamp> \r\nSource: PC01\r\nTarget: \r\nLength: 100 bytes\r\n" +
                  std::string(10, 'A') + std::string(20, 'C') + "\r\n" +
                  "HBUF processed at <stamp> \r\nCMD=NC_DATA\r\nCONNECTION_ID=5\r\n\r\n" + std::string(2048, 'L') +
                  "\r\ntail\r\n\r\n" + "HBUF processed at <stamp> \r\n\r\n",
              Unstamp(ReadWholeFile(diagnostics.GetBadPacketLogPath())));
    EXPECT_FALSE(FileExists(TraceFile(1))) << "no trace file with mode 0";
}

TEST_F(GatewayDiagnosticsTest, AnOversizedBadPacketLogIsMovedAside)
{
    struct Case {
        // The limit itself is still allowed: at 1000000 bytes the log is appended to, one byte
        // more moves it.
        size_t size;
        bool moved;
    } cases[] = {{1000001, true}, {1000000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CGatewayDiagnostics diagnostics(m_folder);
        std::string log = diagnostics.GetBadPacketLogPath();
        WriteWholeFile(log, std::string(c.size, 'z'));
        // A previous .old file must not block the move; it is replaced when the log is moved and
        // untouched otherwise.
        WriteWholeFile(log + ".old", "older");
        diagnostics.DumpBadPacket("CMD", 3, "s", "t");
        std::string text = ReadWholeFile(log);
        if (c.moved) {
            EXPECT_EQ(c.size, ReadWholeFile(log + ".old").size());
            EXPECT_EQ(0u, text.find("PACKET received at "));
        } else {
            EXPECT_EQ("older", ReadWholeFile(log + ".old"));
            // The record starts exactly where the old contents end.
            EXPECT_EQ(c.size, text.find("PACKET received at "));
        }
        DeleteFileA(log.c_str());
        DeleteFileA((log + ".old").c_str());
    }
}

TEST_F(GatewayDiagnosticsTest, ProgramFileInfoOfPlainNamesOnly)
{
    CreateDirectoryA((m_folder + "sub").c_str(), NULL);
    WriteWholeFile(m_folder + "top.dat", "12345");
    WriteWholeFile(m_folder + "sub\\in.dat", std::string(70000, 'q'));
    FILETIME when = {0x12345678, 0x01c99d5e};
    {
        // Attribute access is enough for SetFileTime. The handle shares nothing, so the block
        // closes it before the file is looked up.
        KernelHandle file(
            CreateFileA((m_folder + "sub\\in.dat").c_str(), FILE_WRITE_ATTRIBUTES, 0, NULL, OPEN_EXISTING, 0, NULL));
        ASSERT_TRUE(SetFileTime(file, NULL, NULL, &when));
    }

    struct Case {
        const char* name;
        // NULL and an empty text both mean the program folder itself.
        const char* subfolder;
        bool found;
        ULONGLONG size;
        // clang-format off
    } cases[] = {
        {"top.dat", "", true, 5},
        {"top.dat", NULL, true, 5},
        {"in.dat", "sub", true, 70000},
        {"missing.dat", "", false, 0},
        {"in.dat", "", false, 0},
        {"sub\\in.dat", "", false, 0},
        {"in.dat", "sub\\", false, 0},
        {"in.dat", "sub/", false, 0},
        {"top.dat", "sub\\..", false, 0},
        {"..", "sub", false, 0},
        {"..top.dat", "", false, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The names are checked before the disk is: "sub\in.dat", and "top.dat" in "sub\..", lead
        // to existing files and are refused all the same, because a separator or ".." is not a
        // plain name.
        SCOPED_TRACE(testing::Message() << c.name << " in " << (c.subfolder ? c.subfolder : "(null)"));
        // Starts with values no result has, so a failed call must set size and time to zero itself
        // instead of leaving them as they were.
        ULONGLONG size = 99;
        FILETIME written = {1, 1};
        EXPECT_EQ(c.found, GetProgramFileInfo(m_folder, c.name, c.subfolder, &size, &written));
        EXPECT_EQ(c.size, size);
        if (!c.found) {
            EXPECT_EQ(0u, written.dwLowDateTime | written.dwHighDateTime);
        }
    }
    ULONGLONG size = 0;
    FILETIME written = {};
    ASSERT_TRUE(GetProgramFileInfo(m_folder, "in.dat", "sub", &size, &written));
    EXPECT_EQ(when.dwLowDateTime, written.dwLowDateTime);
    EXPECT_EQ(when.dwHighDateTime, written.dwHighDateTime);
}

TEST(GatewayDiagnosticsHelpers, NewGuidStringIsABareGuidText)
{
    std::string first = NewGuidString(), second = NewGuidString();
    // regex_match needs the whole text to fit, so braces or a trailing NUL would fail: 36
    // characters in groups of 8, 4, 4, 4 and 12.
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-fA-F]{8}(-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}"))) << first;
    EXPECT_NE(first, second);
}

TEST(GatewayDiagnosticsHelpers, ControlCharactersAreReplaced)
{
    // The literal is split because a hex escape takes every hex digit that follows: "\x01e" would
    // be read as one character.
    EXPECT_EQ("a.b.c.d.e", ReplaceControlCharacters(std::string("a\rb\nc\td\x01"
                                                                "e")));
    // Space and "~" are the ends of the printable ASCII range and stay; 0x7f, just above it, is
    // replaced.
    EXPECT_EQ("x,y ~.", ReplaceControlCharacters("x,y ~\x7f"));
    // A null pointer gives an empty text; the cast makes the argument a character pointer instead
    // of a plain number.
    EXPECT_EQ("", ReplaceControlCharacters((const char*)NULL));
}

}  // namespace
