// The shared record, its hand-over to the pop-ups and the sessions that get one, through
// the session seam; the customisation download's server text, its bounds and its check
// against a scripted web server, and its store under the fixed name.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "AgentNamedObjects.h"
#include "CustomBundle.h"
#include "CustomisationDownload.h"
#include "FakeSessions.h"
#include "Handles.h"
#include "PopupLaunch.h"
#include "PopupQueue.h"
#include "SharedMessage.h"
#include "TempFolder.h"
#include "WirePeer.h"

namespace {

// One row of the table: what the fake session interface answers, and the sessions that must come
// back, in list order. When listed is false the enumeration itself fails, which is a different
// case from an empty list that succeeds.
struct SessionCase {
    const char* name;
    std::vector<SessionEntry> sessions;
    bool listed;
    DWORD console;
    bool sessionZeroHasNoUsers;
    std::vector<DWORD> expected;
};

TEST(PopupSessions, EverySessionWithAUserGetsOneAndAnEmptyListFallsBackToTheConsole)
{
    // One session in each of several states. Active, disconnected and connected sessions count as
    // having a user; the listener 3 and the down session 5 do not.
    const std::vector<SessionEntry> mixed = {
        {0, WTSDisconnected}, {1, WTSActive}, {2, WTSDisconnected}, {3, WTSListen}, {4, WTSConnected}, {5, WTSDown}};
    // The console stands in only when the list is empty or missing. A list holding nothing but a
    // listener gives no session at all, although the console is 1. In the last row session 0 is
    // returned even with sessionZeroHasNoUsers set, because neither a list nor a console is left
    // to choose from.
    const SessionCase cases[] = {
        {"from 6.0 on, not session 0", mixed, true, 1, true, {1, 2, 4}},
        {"before 6.0, session 0 too", mixed, true, 1, false, {0, 1, 2, 4}},
        {"only listeners", {{3, WTSListen}}, true, 1, true, {}},
        {"none listed (Wine): the console", {}, true, 1, true, {1}},
        {"no list: the console", {}, false, 2, true, {2}},
        {"no list and no console: session 0", {}, false, NO_ACTIVE_SESSION, true, {0}},
    };
    for (const SessionCase& c : cases) {
        FakeSessions api;
        api.listed = c.sessions;
        api.canList = c.listed;
        api.console = c.console;
        EXPECT_EQ(c.expected, PopupSessions(api, c.sessionZeroHasNoUsers)) << c.name;
    }
}

// Records each session before deciding the result, so a failed start still shows in started and
// the test can see that the launch went on past it.
class CountingStarter : public IPopupStarter {
public:
    bool StartPopup(DWORD session) override
    {
        started.push_back(session);
        return session != failing;
    }
    std::vector<DWORD> started;
    // 99 matches no session used here, so every start succeeds unless a test sets another value.
    DWORD failing = 99;
};

TEST(PopupSessions, ASessionWhoseStartFailsDoesNotStopTheOthers)
{
    FakeSessions api;
    api.listed = {{1, WTSActive}, {2, WTSDisconnected}, {3, WTSActive}};
    CountingStarter starter;
    starter.failing = 2;
    // The result counts the successful starts only: sessions 1 and 3 of the three tried.
    EXPECT_EQ(2, LaunchPopups(api, starter));
    EXPECT_EQ((std::vector<DWORD>{1, 2, 3}), starter.started);
}

TEST(SharedMessageRecord, TextsTooLongForTheirFieldsAreEmptyNotCut)
{
    // The longest texts that fit, and one character more. The text field has 512 bytes and the
    // caption field 256, each including its terminator, so 511 and 255 characters fit while 512
    // and 256 do not.
    const std::string text511(511, 't'), text512(512, 't'), caption255(255, 'c'), caption256(256, 'c');
    SharedMessage fits = BuildSharedMessage(7, text511.c_str(), caption255.c_str(), 0x44, 30);
    EXPECT_EQ(text511, fits.szText);
    EXPECT_EQ(caption255, fits.szCaption);
    SharedMessage tooLong = BuildSharedMessage(-1, text512.c_str(), caption256.c_str(), 0x10, 0);
    EXPECT_STREQ("", tooLong.szText);
    EXPECT_STREQ("", tooLong.szCaption);
    EXPECT_EQ(-1, tooLong.nMessageId);
    // Each field is judged by itself: a text that is too long leaves the caption in place.
    SharedMessage captionOnly = BuildSharedMessage(8, text512.c_str(), "Caption", 0x10, 0);
    EXPECT_STREQ("", captionOnly.szText);
    EXPECT_STREQ("Caption", captionOnly.szCaption);
    // Zero-filled after the terminators.
    SharedMessage shortOne = BuildSharedMessage(9, "hi", "cap", 0x40, 5);
    // "hi" takes bytes 0 and 1 and its terminator byte 2, so the zero fill is checked from byte 3
    // on.
    for (size_t i = 3; i < sizeof shortOne.szText; ++i)
        ASSERT_EQ(0, shortOne.szText[i]) << i;
}

// Another process's hold on the message mutex, from a thread of this one.
struct MutexHolder {
    // held is set once the thread owns the mutex; setting release makes the thread give it back.
    HANDLE mutex, held, release;
};

// A Windows mutex belongs to a thread and its owner can take it again without blocking, so the
// test thread could not block itself. The same rule makes this thread release the mutex itself
// before it ends.
DWORD WINAPI HoldMutex(void* p)
{
    MutexHolder* h = (MutexHolder*)p;
    WaitForSingleObject(h->mutex, INFINITE);
    SetEvent(h->held);
    WaitForSingleObject(h->release, INFINITE);
    ReleaseMutex(h->mutex);
    return 0;
}

TEST(SharedMessageRecord, TheRecordCrossesTheMappingAndAHeldMutexBoundsTheWrite)
{
    // Two separate sets of handles, as two processes would have. What one writes reaches the other
    // only through the objects they share.
    AgentNamedObjects writer, reader;
    writer.Create();
    reader.Create();
    ASSERT_NE(nullptr, writer.View());
    ASSERT_EQ(SHARED_WRITTEN, WriteSharedMessage(writer, BuildSharedMessage(11, "first", "one", 0x44, 30), 1000));
    // The second write replaces the first record; the mapping holds one record, not a list.
    ASSERT_EQ(SHARED_WRITTEN, WriteSharedMessage(writer, BuildSharedMessage(12, "second", "two", 0x10, 5), 1000));
    SharedMessage read;
    ASSERT_TRUE(ReadSharedMessage(reader, &read));
    EXPECT_EQ(12, read.nMessageId);
    EXPECT_STREQ("second", read.szText);
    EXPECT_STREQ("two", read.szCaption);
    EXPECT_EQ(0x10u, read.dwFlags);
    EXPECT_EQ(5u, read.dwTimeout);
    // The record's bytes at their offsets.
    const BYTE* bytes = static_cast<const BYTE*>(reader.View());
    EXPECT_EQ(0, memcmp(bytes + 4, "second", 7));
    EXPECT_EQ(0, memcmp(bytes + 516, "two", 4));
    EXPECT_EQ(0x10, bytes[772]);
    EXPECT_EQ(5, bytes[776]);

    // Another thread holds the mutex: the write gives up after its bound and changes nothing.
    HANDLE held = CreateEventA(NULL, TRUE, FALSE, NULL), release = CreateEventA(NULL, TRUE, FALSE, NULL);
    MutexHolder holder = {writer.Mutex(), held, release};
    HANDLE thread = CreateThread(NULL, 0, HoldMutex, &holder, 0, NULL);
    // Without this wait the write below could reach the mutex before the other thread owns it, and
    // succeed.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held, 5000));
    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(SHARED_BUSY, WriteSharedMessage(writer, BuildSharedMessage(13, "third", "", 0, 0), 300));
    // The lower limit shows that the write really waited for about its 300 ms, with some room for
    // the coarse tick count; the upper one shows that it did not wait on without end.
    EXPECT_GE(GetTickCount64() - start, 250u);
    EXPECT_LT(GetTickCount64() - start, 3000u);
    // The id at offset 0 is still that of the second record, so the refused write left it alone.
    EXPECT_EQ(12, *(const int*)reader.View());
    // The thread uses holder, which lives on this stack, and the handles in it. It has to finish
    // before they are closed and the test returns.
    SetEvent(release);
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    CloseHandle(held);
    CloseHandle(release);
}

// Two notifications a moment apart while another process holds the mutex: both are kept,
// written in order once it comes free, and the second only after the first one's pop-up
// has copied it.
TEST(PopupQueue, NotificationsWaitForTheMutexAndEachForThePopupsOfTheOneBefore)
{
    // service is the side the queue writes through; popup plays the pop-up process, which takes
    // the mutex and reads the record.
    AgentNamedObjects service, popup;
    service.Create();
    popup.Create();
    ASSERT_NE(nullptr, service.ReadSemaphore());
    // The queue calls the launch callback while this thread sleeps and polls, so the counter is
    // raised with an interlocked call and declared volatile for the polling reads.
    volatile LONG launches = 0;
    // Each launch is told which gateway delivered the record it starts pop-ups for.
    volatile LONG launchedGateways[2] = {};
    CPopupQueue queue(service, [&](const SharedMessage& record, int gateway) {
        LONG index = InterlockedIncrement(&launches) - 1;
        // Keeps a launch beyond the expected two from writing past the array; launches would still
        // show it.
        if (index < 2)
            launchedGateways[index] = record.nMessageId * 10 + gateway;
        return 1;
    });
    ASSERT_TRUE(queue.Start());
    // Polls every 50 ms for at most 200 rounds, about 10 seconds, and returns the count reached,
    // so that a launch that does not come fails the assertion instead of hanging the test.
    auto waitForLaunches = [&](LONG count) {
        for (int i = 0; i < 200 && launches < count; ++i)
            Sleep(50);
        return launches;
    };

    // This thread becomes the owner of the mutex, so the queue cannot write until the same thread
    // releases it below.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(popup.Mutex(), 5000));
    queue.Push(BuildSharedMessage(21, "first", "one", 0x40, 5), 2);
    queue.Push(BuildSharedMessage(22, "second", "two", 0x40, 5), 1);
    // The pause outlasts kMutexWaitMs by half a second, so both records must still be kept after
    // that time has passed with the mutex held.
    Sleep(CPopupQueue::kMutexWaitMs + 500);
    EXPECT_EQ(0, launches) << "nothing written while the mutex is held";
    ReleaseMutex(popup.Mutex());

    ASSERT_EQ(1, waitForLaunches(1));
    // The mutex is free now and nobody has read the record. The half second gives a second launch
    // that comes too early the time to show up.
    Sleep(500);
    EXPECT_EQ(1, launches) << "the second waits for the first one's pop-up";
    SharedMessage read;
    // This read is more than a check: it plays the first pop-up taking its copy, which lets the
    // queue go on to record 22.
    ASSERT_TRUE(ReadSharedMessage(popup, &read));
    EXPECT_EQ(21, read.nMessageId);
    EXPECT_STREQ("first", read.szText);

    ASSERT_EQ(2, waitForLaunches(2));
    ASSERT_TRUE(ReadSharedMessage(popup, &read));
    EXPECT_EQ(22, read.nMessageId);
    EXPECT_STREQ("two", read.szCaption);
    // The callback packs both values into one number, the id times 10 plus the gateway: 21 * 10 +
    // 2 = 212.
    EXPECT_EQ(212, launchedGateways[0]) << "notification 21 of gateway 2";
    EXPECT_EQ(221, launchedGateways[1]) << "notification 22 of gateway 1";
    queue.Stop();
}



// Only the folder is taken from the path passed in. The running program's own file name, here
// deskherald_testbuild.exe, gives way to the agent's fixed one.
TEST(PopupCommand, TheProgramsFolderWithTheAgentsNameAndTheSwitch)
{
    EXPECT_EQ("C:\\Program Files\\Tidewell\\deskherald.exe /RunAsApp",
              PopupCommandLine("C:\\Program Files\\Tidewell\\deskherald_testbuild.exe"));
}

TEST(CustomisationServer, HostAndPortFromTheServerText)
{
    struct {
        const char* text;
        bool ok;
        const char* host;
        unsigned short port;
    } const cases[] = {
        {"gw.example:8080", true, "gw.example", 8080},
        {"10.0.0.5", true, "10.0.0.5", 443},
        {"host:0", false, "host", 0},
        {"host:70000", false, "host", 0},
        {":8080", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string host;
        unsigned short port = 0;
        EXPECT_EQ(c.ok, SplitServerText(c.text, &host, &port)) << c.text;
        // After a refusal the host and port are not compared, so the values in the refused rows do
        // not matter.
        if (c.ok) {
            EXPECT_EQ(c.host, host) << c.text;
            EXPECT_EQ(c.port, port) << c.text;
        }
    }
}

// A web server on loopback that answers each GET in turn with the next scripted answer:
// its bytes, then (when trickle is set) one more byte every 300 ms until the client goes.
class ScriptedHttpServer {
public:
    struct Answer {
        std::string bytes;
        bool trickle = false;
    };
    // Winsock must be started before the listening socket is made, and the listener and m_port
    // must be ready before the thread starts to accept and Server() is asked for the address.
    explicit ScriptedHttpServer(std::vector<Answer> answers) : m_answers(std::move(answers))
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_listener.Reset(ListenLoopback(&m_port));
        m_thread = std::thread([this] { Serve(); });
    }
    // Closing the listener makes a waiting accept fail, which ends Serve when fewer requests came
    // than there are answers. Without it the join could wait for ever.
    ~ScriptedHttpServer()
    {
        m_listener.Close();
        m_thread.join();
    }
    std::string Server() const { return "127.0.0.1:" + std::to_string(m_port); }
    int Requests() const { return m_requests; }

private:
    void Serve()
    {
        // One connection is served per answer, one after the other; after the last answer the
        // thread ends.
        for (const Answer& answer : m_answers) {
            SocketHandle s(accept(m_listener, NULL, NULL));
            if (!s.IsValid())
                return;
            std::string request;
            char buffer[1024];
            int count;
            // A request may arrive in several pieces, so it is gathered until the blank line that
            // ends an HTTP header, or until the client closes or the receive fails.
            while (request.find("\r\n\r\n") == std::string::npos && (count = recv(s, buffer, sizeof buffer, 0)) > 0)
                request.append(buffer, count);
            // Counted before the answer is sent, so a client that has its answer finds its request
            // already in Requests().
            ++m_requests;
            send(s, answer.bytes.data(), (int)answer.bytes.size(), 0);
            // The send fails once the client has gone, which ends the loop. The limit of 200
            // rounds of 300 ms ends it after about a minute in any case, so the join in the
            // destructor is not held up for good.
            for (int i = 0; answer.trickle && i < 200 && send(s, "x", 1, 0) == 1; ++i)
                Sleep(300);
        }
    }

    std::vector<Answer> m_answers;
    SocketHandle m_listener;
    int m_port = 0;
    volatile int m_requests = 0;
    std::thread m_thread;
};

// The length header tells the client where the body ends, so it need not wait for the connection
// to close.
std::string HttpAnswer(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(CustomisationFetch, AHeartbeatTakenForTheAnswerIsNotABundleAndTheGetIsMadeOnceMore)
{
    std::vector<BYTE> bundle = EncodeCustomBundle(CustomBundle(), "003399");
    // A well-formed 200 answer whose length is right, so only a look at the body can tell that it
    // is not a bundle.
    const std::string heartbeat = HttpAnswer("CMD=HEARTBEAT\n");
    {
        // The first GET gets the heartbeat and the second the bundle, so the fetch must succeed
        // with exactly the second body.
        ScriptedHttpServer server({{heartbeat}, {HttpAnswer(std::string(bundle.begin(), bundle.end()))}});
        std::vector<BYTE> body;
        EXPECT_TRUE(FetchCustomBundle(server.Server(), "tidewell-customization.lnk", 50, &body));
        EXPECT_EQ(bundle, body);
        EXPECT_EQ(2, server.Requests());
    }
    {
        ScriptedHttpServer server({{heartbeat}, {heartbeat}});
        std::vector<BYTE> body;
        EXPECT_FALSE(FetchCustomBundle(server.Server(), "tidewell-customization.lnk", 50, &body));
        EXPECT_EQ(2, server.Requests()) << "once more, not for ever";
    }
}

TEST(CustomisationFetch, AServerThatTricklesItsBytesIsGivenUpAtTheDeadline)
{
    // Promises 100000 bytes but sends one every 300 ms. Each receive therefore gets data well
    // within receiveMs of 1000, and a limit on the single receive would not end the download; only
    // totalMs of 2000 does. The 6 seconds allowed below leave room for a slow machine.
    ScriptedHttpServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", true}});
    HttpDownloadLimits limits;
    limits.receiveMs = 1000;
    limits.totalMs = 2000;
    std::vector<BYTE> body;
    ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(FetchHttpBody(server.Server(), "tidewell-customization.lnk", 100000, &body, limits));
    EXPECT_LT(GetTickCount64() - start, 6000u);
}

// Takes over the handle: the caller must not close it again after starting this thread.
DWORD WINAPI CloseLater(void* handle)
{
    Sleep(300);
    CloseHandle((HANDLE)handle);
    return 0;
}

TEST(CustomisationStore, TheBundleReplacesTheOldOneUnderItsFixedNameOnceAReaderLetsGo)
{
    TempFolder folder("bundlestore");
    ASSERT_TRUE(folder.Write("twl-custom.dat", "old bundle"));
    const std::string path = folder.File("twl-custom.dat"), bytes = "new bundle bytes";
    auto reader = [&]() {
        // A pop-up reads with read and delete sharing.
        return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0,
                           NULL);
    };
    HANDLE held = reader();
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    // The reader stays open for the whole call, so trying again does not help. The failure has to
    // leave the old bytes in place and clear away whatever the store wrote beside them.
    EXPECT_FALSE(StoreCustomBundle(folder.PathWithoutSlash(), std::vector<BYTE>(3, 1))) << "held throughout";
    CloseHandle(held);
    EXPECT_EQ("old bundle", folder.Read("twl-custom.dat"));
    // Comparing the full listing with the one path proves both that the bundle is still there and
    // that nothing else is.
    EXPECT_EQ((std::vector<std::string>{path}), FilesMatching(folder.Path(), "*")) << "no temporary left";

    HANDLE brief = reader();
    ASSERT_NE(INVALID_HANDLE_VALUE, brief);
    // Closing the thread handle does not stop the thread, which closes the reader after 300 ms.
    // The store succeeds only if it keeps trying for longer than that.
    CloseHandle(CreateThread(NULL, 0, CloseLater, brief, 0, NULL));
    EXPECT_TRUE(StoreCustomBundle(folder.PathWithoutSlash(), std::vector<BYTE>(bytes.begin(), bytes.end())))
        << GetLastError();
    EXPECT_EQ(bytes, folder.Read("twl-custom.dat"));
    EXPECT_EQ((std::vector<std::string>{path}), FilesMatching(folder.Path(), "*"));
    // A folder that does not exist is reported as a failure.
    EXPECT_FALSE(StoreCustomBundle(folder.File("no-such-folder"), std::vector<BYTE>(3, 1)));
}

}  // namespace
