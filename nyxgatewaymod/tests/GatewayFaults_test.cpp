// The gateway where a peer or a setting pushes it to its limits: a connection it closes
// while the peer reads nothing, a CMPI beyond what a heartbeat time can hold, and a reload
// that moves the notifications to another database file.
#include "NotificationFixture.h"

#include <stdio.h>
#include <string.h>

#include "NyxGateway.h"

namespace {

// A 1.1 client that reads nothing in a session with a 1.1 control that sends it data.
class StalledClientTest : public RelayFixture {
protected:
    void SetUp() override
    {
        RelayFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(EstablishNarrowSession(m_session));
    }

    // Session data from the control until no byte more goes out for a few seconds: the
    // gateway's sends to the client are stuck and the control's requests parked.
    void SendUntilStalled()
    {
        u_long nonBlocking = 1;
        ioctlsocket(m_session.control->Socket(), FIONBIO, &nonBlocking);
        const std::string bytes(1400, 'q');
        for (unsigned seq = 1; seq < 40000;) {
            if (m_rest.empty()) {
                m_rest = DataBlock(m_session.id, seq, seq, (int)bytes.size(), YEncText(bytes));
                ++seq;
            }
            int count = send(m_session.control->Socket(), m_rest.data(), (int)m_rest.size(), 0);
            if (count > 0) {
                m_rest.erase(0, count);
                continue;
            }
            ASSERT_EQ(WSAEWOULDBLOCK, WSAGetLastError());
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(m_session.control->Socket(), &writable);
            timeval wait = {4, 0};
            if (select(0, NULL, &writable, NULL, &wait) == 0)
                return;
        }
        FAIL() << "the gateway never stopped reading for a client that reads nothing";
    }

    Session m_session;
    std::string m_rest;  // what the full socket did not take of the last request
};

TEST_F(StalledClientTest, ClosedConnectionLetsGoOfItsSocketAndParkedRequests)
{
    ASSERT_NO_FATAL_FAILURE(SendUntilStalled());
    // A request without a verb: the gateway ends the client's connection, whose sends wait.
    ASSERT_TRUE(m_session.client->SendPost("NO_VERB=1\n"));

    // The socket goes after a few seconds; the requests parked for it are then answered
    // (the session is gone) and the control is read again.
    ULONGLONG deadline = GetTickCount64() + CLOSE_SEND_LIMIT_MS + 15000;
    bool probed = false, acknowledged = false;
    while (!acknowledged && GetTickCount64() < deadline) {
        if (!m_rest.empty()) {
            int count = send(m_session.control->Socket(), m_rest.data(), (int)m_rest.size(), 0);
            if (count > 0)
                m_rest.erase(0, count);
        } else if (!probed) {
            u_long blocking = 0;
            ioctlsocket(m_session.control->Socket(), FIONBIO, &blocking);
            probed = m_session.control->SendPost(Body({"CMD=HANGUP", "CONNECTION_ID=0"}));
        }
        WireMessage message = m_session.control->Next(100);
        if (message.ok())
            acknowledged = message.raw == Reply("CMD=ACK\n");
    }
    EXPECT_TRUE(acknowledged) << "the requests parked for the closed client were never answered";
}

// (CMPI setting, CMPI announced)
class CmpiLimitTest : public RelayFixture, public testing::WithParamInterface<std::pair<const char*, int>> {
protected:
    void BeforeStart() override
    {
        RelayFixture::BeforeStart();
        SetSettingForStart("Gateway\\CMPI", GetParam().first);
    }
};

TEST_P(CmpiLimitTest, OpenReplyAnnouncesTheClampedInterval)
{
    EXPECT_EQ(GetParam().second, ExpectedCmpi());
    PeerPtr client = NewPeer();
    client->SendPost(OpenBody({"CLIENT_NAME=far-away"}));
    WireMessage reply = client->Next();
    EXPECT_EQ("OPEN_REPLY", reply.Cmd()) << testing::PrintToString(reply);
    EXPECT_EQ(std::to_string(GetParam().second), reply.Field("CMPI"));
}

INSTANTIATE_TEST_SUITE_P(Settings, CmpiLimitTest,
                         testing::Values(std::make_pair("3", 5), std::make_pair("99999999", 2147483),
                                         std::make_pair("2000000000", 2147483)));

// A gateway object of this process, so that the test calls its reload directly, on a first
// database file; the second is made by the test.
class DatabaseReloadTest : public NotificationFixture {
protected:
    void SetUp() override
    {
        m_dbPath = m_temp.File("first.db");
        m_secondPath = m_temp.File("second.db");
        NamedLock settingsLock(GATEHUB_SETTINGS_LOCK, 60000);
        ASSERT_TRUE(settingsLock.Held());
        SavedSettings settings;
        bool listening = false;
        if (m_gateway.ChoosePort(settings)) {
            m_port = m_gateway.Port();
            RelayFixture::BeforeStart();
            ASSERT_EQ(ERROR_SUCCESS, settings.Set("Gateway\\DatabaseFile", m_dbPath));
            m_core = new CNyxGateway();
            m_started = m_core->Start();
            listening = m_started && ::WaitUntilListening(m_port, NULL, 10000);
        }
        ASSERT_TRUE(listening) << "the gateway does not listen on port " << m_port;
    }

    void TearDown() override
    {
        if (m_core) {
            if (m_started)
                m_core->Stop();
            m_core->Release();
        }
        NotificationFixture::TearDown();
    }

    // The settings as a reload reads them: this gateway's address and the database file.
    void ReloadWithDatabase(const std::string& path)
    {
        NamedLock settingsLock(GATEHUB_SETTINGS_LOCK, 60000);
        SavedSettings settings;
        settings.Set("Gateway\\ListenMode", "1");
        settings.Set("Gateway\\ListenIPs", "127.0.0.1:" + std::to_string(m_port));
        settings.Set("Gateway\\DatabaseFile", path);
        m_core->ReloadConfig();
    }

    // A schedule in UTC: at start, or daily at the given time.
    static ScheduleInfo Schedule(ScheduleTiming timing, const char* time)
    {
        ScheduleInfo schedule = {};
        schedule.Timing = timing;
        snprintf(schedule.Time, sizeof schedule.Time, "%s", time);
        return schedule;
    }

    // "HHMM" of the next whole UTC minute at least 15 seconds away.
    static std::string NextMinute(SYSTEMTIME* due)
    {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER time = {{now.dwLowDateTime, now.dwHighDateTime}};
        const ULONGLONG minute = 600000000ULL;
        time.QuadPart = (time.QuadPart + 150000000ULL + minute) / minute * minute;
        FILETIME next = {time.LowPart, time.HighPart};
        FileTimeToSystemTime(&next, due);
        char text[8];
        snprintf(text, sizeof text, "%02u%02u", due->wHour, due->wMinute);
        return text;
    }

    static std::string MessageText(const WireMessage& message)
    {
        return message.Cmd() == "MESSAGE" ? message.Field("MSG") : "(" + message.raw + ")";
    }

    std::string m_secondPath;
    CNyxGateway* m_core = NULL;
    bool m_started = false;
};

TEST_F(DatabaseReloadTest, SchedulesOfTheNewFileFireAndThoseOfTheOldOneNoLonger)
{
    PeerPtr agent = OpenAgent("desk", "Sales");
    SYSTEMTIME due;
    const std::string minute = NextMinute(&due);
    const std::string packedOldDaily = Packed("old daily", "Old", 5, 0x40);
    ASSERT_EQ("0", Broadcast({"UID=old-start", "DATA=" + Packed("old start", "Old", 5, 0x40), "DEPT=Sales", "TIMING=0",
                              "TM=0000", "TZ=0"})
                       .Field("RESULT"));
    EXPECT_EQ(Packed("old start", "Old", 5, 0x40), MessageText(agent->Next()));
    ASSERT_EQ("0",
              Broadcast({"UID=old-daily", "DATA=" + packedOldDaily, "DEPT=Sales", "TIMING=1", "TM=" + minute, "TZ=0"})
                  .Field("RESULT"));
    {
        CDatabase second(m_secondPath.c_str());
        ASSERT_TRUE(second.IsOpen());
        int id = 0;
        ASSERT_TRUE(second.AddScheduledMessage("new-start", "new start", "New", 5, 0x40, {"Sales"}, 256, "op", "u", 0,
                                               Schedule(TimingAtStart, "0000"), &id));
        ASSERT_TRUE(second.AddScheduledMessage("new-daily", "new daily", "New", 5, 0x40, {"Sales"}, 256, "op", "u", 0,
                                               Schedule(TimingDaily, minute.c_str()), &id));
    }

    ReloadWithDatabase(m_secondPath);
    EXPECT_EQ("CONFIG_UPDATE", agent->Next().Cmd());
    EXPECT_EQ(Packed("new start", "New", 5, 0x40), MessageText(agent->Next()));

    // Past the minute both daily schedules were due: only the new file's fires.
    FILETIME dueTime;
    SystemTimeToFileTime(&due, &dueTime);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    LONGLONG wait = ((LONGLONG)(((ULONGLONG)dueTime.dwHighDateTime << 32) | dueTime.dwLowDateTime) -
                     (LONGLONG)(((ULONGLONG)now.dwHighDateTime << 32) | now.dwLowDateTime)) /
                    10000;
    WireMessage fired = agent->Next((DWORD)(wait > 0 ? wait : 0) + 10000);
    EXPECT_EQ(Packed("new daily", "New", 5, 0x40), MessageText(fired));
    EXPECT_TRUE(agent->NothingPending());
}

}  // namespace
