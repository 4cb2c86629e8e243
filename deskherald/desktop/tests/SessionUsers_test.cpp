/*
 * Checks which session is chosen and whose token and name come back for it. A table runs
 * GetActiveSessionUser against a fake session API whose list, console session and token
 * availability are set per row; further tests cover a short name buffer, the real system API and
 * the token of the process's own session. The rule that emerges is that the first active session
 * wins, and the console's session stands in only when the list is empty or cannot be read.
 * Returned tokens belong to the caller, so the tests close them or wrap them in a KernelHandle.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "Handles.h"
#include "FakeSessions.h"
#include "SessionUsers.h"

namespace {

// One row: the fields up to tokenAvailable set up the fake, the expected ones describe the
// outcome. An empty list and a list without an active session are different cases: the first falls
// back to the console, the second gives NO_ACTIVE_SESSION.
struct SessionCase {
    const char* name;
    bool canList;
    std::vector<SessionEntry> listed;
    DWORD console;
    bool tokenAvailable;
    DWORD expectedId;
    const char* expectedName;
    bool expectToken;
};

// clang-format off
const SessionCase kCases[] = {
    {"first active session", true, {{0, WTSDisconnected}, {2, WTSActive}, {3, WTSActive}}, 1, true, 2, "bob", true},
    {"none listed: the console's", true, {}, 1, true, 1, "console-user", true},
    {"listed but none active", true, {{0, WTSListen}, {3, WTSDisconnected}}, 1, true, NO_ACTIVE_SESSION, "", false},
    {"listing fails: the console's", false, {}, 1, true, 1, "console-user", true},
    {"no console either", true, {}, NO_ACTIVE_SESSION, true, NO_ACTIVE_SESSION, "", false},
    {"token refused: the name stays", true, {{3, WTSActive}}, 1, false, 3, "carol", false},
};
// clang-format on

void PrintTo(const SessionCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActiveSessionUser : public ::testing::TestWithParam<SessionCase> {};

TEST_P(ActiveSessionUser, PicksTheSessionAndItsUser)
{
    const SessionCase& c = GetParam();
    FakeSessions api;
    api.canList = c.canList;
    api.listed = c.listed;
    api.console = c.console;
    api.tokenAvailable = c.tokenAvailable;
    // Name and id start with values that no row expects, so a path that forgets to set either of
    // them fails, including the paths that find no session.
    char name[64] = "garbage";
    DWORD id = 12345;
    KernelHandle token(GetActiveSessionUser(name, sizeof name, &id, api));
    EXPECT_EQ(id, c.expectedId);
    EXPECT_STREQ(name, c.expectedName);
    EXPECT_EQ(token.IsValid(), c.expectToken);
    if (c.expectedId == NO_ACTIVE_SESSION) {
        // With no session chosen there is nothing to ask the API about.
        EXPECT_TRUE(api.asked.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ActiveSessionUser, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SessionCase>& info) {
                             std::string name = info.param.name;
                             // Test names may hold only letters, digits and underscores, so "first
                             // active session" becomes "first_active_session". The names must stay
                             // distinct after this replacement.
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(ActiveSessionUser, TheNameIsCutToTheBuffer)
{
    FakeSessions api;
    api.listed = {{2, WTSActive}};
    api.names[2] = "alexander";
    char name[4];
    // Four bytes leave room for three characters and the NUL, hence "ale". The null pointer shows
    // that the session id is optional.
    KernelHandle token(GetActiveSessionUser(name, sizeof name, nullptr, api));
    EXPECT_STREQ(name, "ale");
}

// Under Wine the real enumeration lists nothing; the console's session stands in, and its
// token is this process's own user.
TEST(ActiveSessionUser, TheSystemsSessionsAsWineShowsThem)
{
    char name[256] = "";
    DWORD id = 0;
    KernelHandle token(GetActiveSessionUser(name, sizeof name, &id));
    std::vector<SessionEntry> sessions;
    SystemSessionApi().EnumerateSessions(sessions);
    bool anyActive = false;
    for (const SessionEntry& s : sessions)
        anyActive |= s.state == WTSActive;
    // The expected id depends on what this system lists. If a session is active, the id is left
    // unchecked.
    if (sessions.empty()) {
        EXPECT_EQ(id, WTSGetActiveConsoleSessionId());
    } else if (!anyActive) {
        EXPECT_EQ(id, NO_ACTIVE_SESSION);
    }
    if (token.IsValid()) {
        KernelHandle logged(GetLoggedOnUserToken());
        EXPECT_TRUE(logged.IsValid());
    }
    EXPECT_FALSE(GetThreadUserName().empty());
}

}  // namespace

// A link of a pop-up opens as the user of the pop-up's own session, even where another
// session is the first active one.
TEST(OwnSessionUser, TheTokenIsThatOfThisProcesssSessionNotTheFirstActiveOne)
{
    DWORD own = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &own));
    FakeSessions api;
    // The other session is put first, so picking the first active one would ask for own + 1 and
    // fail the last comparison.
    api.listed = {{own + 1, WTSActive}, {own, WTSActive}};
    HANDLE token = GetOwnSessionUserToken(api);
    ASSERT_NE(nullptr, token);
    CloseHandle(token);
    EXPECT_EQ(std::vector<DWORD>{own}, api.asked);
}
