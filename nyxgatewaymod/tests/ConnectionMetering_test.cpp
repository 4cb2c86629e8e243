// connections.csv: its line format, what a session contributes to it and a folder that
// cannot take the file.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <regex>
#include <string>
#include <vector>

#include "ConnectionMetering.h"
#include "GatewayLog.h"
#include "Handles.h"
#include "LogicalConnection.h"
#include "NetworkConnection.h"
#include "NyxNode.h"
#include "ReportChild.h"
#include "TempFolder.h"

namespace {

// Joins the two halves of a FILETIME into one 64-bit number, the form in which a record holds its
// start time.
ULONGLONG UtcFileTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second)
{
    // The third field is the day of the week, which SystemTimeToFileTime ignores.
    SYSTEMTIME utc = {year, month, 0, day, hour, minute, second, 0};
    FILETIME time;
    SystemTimeToFileTime(&utc, &time);
    return ((ULONGLONG)time.dwHighDateTime << 32) | time.dwLowDateTime;
}

// A record in which only the client name and duration vary. Its date, 5 March 2009, has a
// different day and month, both below 13, so a swapped order would show as 03/05 instead of 05/03.
ConnectionMeteringRecord Record(const char* clientName, DWORD durationMs)
{
    ConnectionMeteringRecord record;
    record.keyId = "{7d1c0000-0000-0000-0000-000000000001}";
    record.controlName = "DESK";
    record.controlAddress = "10.1.1.9";
    record.clientName = clientName;
    record.clientAddress = "10.0.0.5";
    record.clientHostName = "pc01.example";
    record.startTime = UtcFileTime(2009, 3, 5, 14, 3, 7);
    record.durationMs = durationMs;
    return record;
}

// Keeps the first string of an event report in the vector passed as context; reports without
// strings are passed over.
void CollectEventText(const EventLogReport& report, void* context)
{
    if (report.nStrings > 0)
        static_cast<std::vector<std::string>*>(context)->push_back(report.ppszStrings[0]);
}

class ConnectionMeteringTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = m_temp.Path();
        SetEventLogSink(CollectEventText, &m_events);
    }
    // The sink points into this fixture, so it must be cleared before m_events is destroyed.
    void TearDown() override { SetEventLogSink(NULL, NULL); }

    TempFolder m_temp{"gwmeter"};
    std::string m_folder;
    std::vector<std::string> m_events;
};

// The duration 4294967295 is the largest DWORD and would come out as -1 if printed as signed.
// Carriage return, line feed and tab each become a dot, so "PC\r\n{forged},x\ty" turns into
// "PC..{forged},x.y".
TEST(ConnectionMeteringLine, FieldsAreJoinedAsTheyAre)
{
    struct Case {
        ConnectionMeteringRecord record;
        const char* line;
    } cases[] = {
        {Record("PC01", 1500),
         "{7d1c0000-0000-0000-0000-000000000001},DESK,10.1.1.9,PC01,10.0.0.5,pc01.example,05/03/2009 14:03:07,1500\n"},
        // A comma moves the later columns; nothing is quoted.
        {Record("Smith, J", 4294967295u),
         "{7d1c0000-0000-0000-0000-000000000001},DESK,10.1.1.9,Smith, J,10.0.0.5,pc01.example,05/03/2009 14:03:07,"
         "4294967295\n"},
        // A peer cannot end the line early.
        {Record("PC\r\n{forged},x\ty", 1),
         "{7d1c0000-0000-0000-0000-000000000001},DESK,10.1.1.9,PC..{forged},x.y,10.0.0.5,pc01.example,"
         "05/03/2009 14:03:07,1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.line, CConnectionMetering::FormatLine(c.record));
    }
    // Six empty texts still leave their six commas, so the date stays in the seventh column.
    ConnectionMeteringRecord record = Record("", 1);
    record.startTime = UtcFileTime(2010, 11, 25, 1, 2, 3);
    record.controlName = record.controlAddress = record.clientAddress = record.clientHostName = record.keyId = "";
    EXPECT_EQ(",,,,,,25/11/2010 01:02:03,1\n", CConnectionMetering::FormatLine(record));
}

TEST_F(ConnectionMeteringTest, LinesAreAppendedAndSessionsWithoutDurationSkipped)
{
    // The file is written in text mode, so its line ends in "\r\n" on disk, as the expected text
    // has it.
    FILE* old = fopen((m_folder + "connections.csv").c_str(), "w");
    fputs("earlier line\n", old);
    fclose(old);
    {
        CConnectionMetering metering(m_folder);
        metering.WriteRecord(Record("PC01", 1500));
        // A duration of 0 gets no line, which is why PC02 is missing from the expected text.
        metering.WriteRecord(Record("PC02", 0));
        metering.WriteRecord(Record("PC03", 20));
        // Each line is on disk at once.
        std::string text = ReadWholeFile(metering.GetPath());
        EXPECT_NE(std::string::npos, text.find(",PC03,")) << text;
    }
    std::string expected = "earlier line\r\n";
    expected += CConnectionMetering::FormatLine(Record("PC01", 1500));
    // FormatLine ends its line with "\n" while the file holds "\r\n". The insert goes just before
    // the last character, so "1500\n" becomes "1500\r\n".
    expected.insert(expected.size() - 1, "\r");
    expected += CConnectionMetering::FormatLine(Record("PC03", 20));
    expected.insert(expected.size() - 1, "\r");
    EXPECT_EQ(expected, ReadWholeFile(m_folder + "connections.csv"));
    EXPECT_TRUE(m_events.empty());
}

// The 3 in the event text is the Windows error for a path that was not found.
TEST_F(ConnectionMeteringTest, AFolderThatCannotTakeTheFileReportsEverySession)
{
    const std::string folder = m_folder + "missing\\";
    {
        CConnectionMetering metering(folder);
        metering.WriteRecord(Record("PC01", 1500));
        // The session without duration is reported too, though it would get no line in a working
        // folder.
        metering.WriteRecord(Record("PC02", 0));
        ASSERT_EQ(2u, m_events.size());
        for (const std::string& text : m_events)
            EXPECT_EQ("Failed to open connection log (3)", text);
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(metering.GetPath().c_str()));

        // Once the folder exists the next session gets its line.
        CreateDirectoryA(folder.c_str(), NULL);
        // The same object tries to open the file again, so one failure doesn't switch metering off
        // for good.
        metering.WriteRecord(Record("PC03", 5));
        EXPECT_NE(std::string::npos, ReadWholeFile(metering.GetPath()).find(",PC03,"));
        EXPECT_EQ(2u, m_events.size());
    }
}

// A session between a control on a real loopback socket and a client, as the relay makes it.
TEST_F(ConnectionMeteringTest, ASessionIsDescribedByItsEnds)
{
    WSADATA data;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
    SocketHandle listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    int length = sizeof address;
    ASSERT_EQ(0, bind(listener, (sockaddr*)&address, sizeof address));
    ASSERT_EQ(0, listen(listener, 1));
    // The socket was bound to port 0, which lets the system choose; the port it chose has to be
    // read back before the peer can connect.
    getsockname(listener, (sockaddr*)&address, &length);
    SocketHandle peer(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_EQ(0, connect(peer, (sockaddr*)&address, sizeof address));
    // One thread is enough for both ends: the listen queue completes the connect before accept is
    // called.
    SOCKET accepted = accept(listener, NULL, NULL);
    ASSERT_NE(INVALID_SOCKET, accepted);

    CNetworkConnection* connection = new CNetworkConnection(accepted);
    CNyxControl* control = new CNyxControl(connection);
    control->SetName("DESK-01", PROTOCOL_VERSION_1_1);
    CNyxClient* client = new CNyxClient(NULL, APPTYPE_CLIENT, "");
    client->SetAttributes("5.1", "pc01", "10.0.0.5", "pc01.example", "AABBCCDDEEFF", 928, "digest",
                          PROTOCOL_VERSION_1_1);
    CLogicalConnection* session = new CLogicalConnection("{key-id}", "asked-for", "10.9.9.9", "alice", NULL);

    CConnectionMetering metering(m_folder);
    // This call must write nothing, because the match below allows just one line in the whole
    // file.
    metering.RecordConnection(session);  // never linked, never active
    session->Link(client, control);
    SYSTEMTIME before;
    GetSystemTime(&before);
    // The file holds whole seconds. Without this cut, a session started at 5.96 and written as 5
    // would seem to lie before a clock reading of 5.95.
    before.wMilliseconds = 0;
    session->SetActive(true);
    // Gives the session a duration above 0, since otherwise it would be skipped.
    Sleep(30);
    session->SetActive(false);
    // Recorded while still linked, since the names and addresses in the line belong to the two
    // ends.
    metering.RecordConnection(session);
    session->Unlink();

    std::string text = ReadWholeFile(metering.GetPath());
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match,
                                 std::regex("\\{key-id\\},DESK-01,127\\.0\\.0\\.1,pc01,10\\.0\\.0\\.5,pc01\\.example,"
                                            "([0-9]{2})/([0-9]{2})/([0-9]{4}) ([0-9]{2}):([0-9]{2}):([0-9]{2}),"
                                            "([0-9]+)\r\n")))
        << text;
    EXPECT_EQ(session->GetDurationMs(), std::stoul(match[7]));
    EXPECT_GT(session->GetDurationMs(), 0u);
    // The groups are in file order, day, month, year, while SYSTEMTIME wants year, month, weekday,
    // day.
    SYSTEMTIME start = {
        (WORD)std::stoi(match[3]), (WORD)std::stoi(match[2]), 0, (WORD)std::stoi(match[1]), (WORD)std::stoi(match[4]),
        (WORD)std::stoi(match[5]), (WORD)std::stoi(match[6]), 0};
    FILETIME written, earliest;
    SystemTimeToFileTime(&start, &written);
    SystemTimeToFileTime(&before, &earliest);
    EXPECT_GE(CompareFileTime(&written, &earliest), 0);
    ULARGE_INTEGER sessionStart;
    sessionStart.QuadPart = session->GetStartTime();
    FILETIME actual = {sessionStart.LowPart, sessionStart.HighPart};
    // The written time has lost its fraction of a second, so it may be earlier than the exact
    // start but not later.
    EXPECT_LE(CompareFileTime(&written, &actual), 0);

    session->Release();
    client->Release();
    control->Release();
    connection->Release();
    // Closed by hand because the handles' destructors run at the end of the scope, after
    // WSACleanup.
    peer.Close();
    listener.Close();
    WSACleanup();
}

}  // namespace
