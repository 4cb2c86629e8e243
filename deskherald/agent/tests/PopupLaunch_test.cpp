// The shared record and the sessions that get a pop-up, through the session seam; the
// customisation download's server text and its store under the fixed name.
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "AgentNamedObjects.h"
#include "CustomisationDownload.h"
#include "FakeSessions.h"
#include "PopupLaunch.h"
#include "SharedMessage.h"
#include "TempFolder.h"

namespace {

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
    const std::vector<SessionEntry> mixed = {
        {0, WTSDisconnected}, {1, WTSActive}, {2, WTSDisconnected}, {3, WTSListen}, {4, WTSConnected}, {5, WTSDown}};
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

class CountingStarter : public IPopupStarter {
public:
    bool StartPopup(DWORD session) override
    {
        started.push_back(session);
        return session != failing;
    }
    std::vector<DWORD> started;
    DWORD failing = 99;
};

TEST(PopupSessions, ASessionWhoseStartFailsDoesNotStopTheOthers)
{
    FakeSessions api;
    api.listed = {{1, WTSActive}, {2, WTSDisconnected}, {3, WTSActive}};
    CountingStarter starter;
    starter.failing = 2;
    EXPECT_EQ(2, LaunchPopups(api, starter));
    EXPECT_EQ((std::vector<DWORD>{1, 2, 3}), starter.started);
}

TEST(SharedMessageRecord, TextsTooLongForTheirFieldsAreEmptyNotCut)
{
    const std::string text511(511, 't'), text512(512, 't'), caption255(255, 'c'), caption256(256, 'c');
    SharedMessage fits = BuildSharedMessage(7, text511.c_str(), caption255.c_str(), 0x44, 30);
    EXPECT_EQ(text511, fits.szText);
    EXPECT_EQ(caption255, fits.szCaption);
    SharedMessage tooLong = BuildSharedMessage(-1, text512.c_str(), caption256.c_str(), 0x10, 0);
    EXPECT_STREQ("", tooLong.szText);
    EXPECT_STREQ("", tooLong.szCaption);
    EXPECT_EQ(-1, tooLong.nMessageId);
    SharedMessage captionOnly = BuildSharedMessage(8, text512.c_str(), "Caption", 0x10, 0);
    EXPECT_STREQ("", captionOnly.szText);
    EXPECT_STREQ("Caption", captionOnly.szCaption);
    // Zero-filled after the terminators.
    SharedMessage shortOne = BuildSharedMessage(9, "hi", "cap", 0x40, 5);
    for (size_t i = 3; i < sizeof shortOne.szText; ++i)
        ASSERT_EQ(0, shortOne.szText[i]) << i;
}

TEST(SharedMessageRecord, TheRecordCrossesTheMappingAndTheLastWriteWins)
{
    AgentNamedObjects writer, reader;
    writer.Create();
    reader.Create();
    ASSERT_NE(nullptr, writer.View());
    ASSERT_TRUE(WriteSharedMessage(writer, BuildSharedMessage(11, "first", "one", 0x44, 30)));
    ASSERT_TRUE(WriteSharedMessage(writer, BuildSharedMessage(12, "second", "two", 0x10, 5)));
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
}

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
        if (c.ok) {
            EXPECT_EQ(c.host, host) << c.text;
            EXPECT_EQ(c.port, port) << c.text;
        }
    }
}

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
    EXPECT_FALSE(StoreCustomBundle(folder.PathWithoutSlash(), std::vector<BYTE>(3, 1))) << "held throughout";
    CloseHandle(held);
    EXPECT_EQ("old bundle", folder.Read("twl-custom.dat"));
    EXPECT_EQ((std::vector<std::string>{path}), FilesMatching(folder.Path(), "*")) << "no temporary left";

    HANDLE brief = reader();
    ASSERT_NE(INVALID_HANDLE_VALUE, brief);
    CloseHandle(CreateThread(NULL, 0, CloseLater, brief, 0, NULL));
    EXPECT_TRUE(StoreCustomBundle(folder.PathWithoutSlash(), std::vector<BYTE>(bytes.begin(), bytes.end())))
        << GetLastError();
    EXPECT_EQ(bytes, folder.Read("twl-custom.dat"));
    EXPECT_EQ((std::vector<std::string>{path}), FilesMatching(folder.Path(), "*"));
    EXPECT_FALSE(StoreCustomBundle(folder.File("no-such-folder"), std::vector<BYTE>(3, 1)));
}

}  // namespace
