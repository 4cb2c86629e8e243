// The client's side of the transport's callback, driven directly: notification payloads,
// setting requests, link status and file information, without a library or a gateway.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "GatewayClient.h"
#include "RecordingOwner.h"
#include "SettingsCache.h"
#include "UserState.h"

namespace {

// A notification payload: the type word, 16 bytes, then the parts as given (each part
// with its NUL, as the packed text has them).
std::vector<unsigned char> Payload(const std::vector<std::string>& parts, unsigned short type = 12)
{
    // The header is filled with 0xEE rather than zeros, so a client that took any of these bytes
    // for text would show it.
    std::vector<unsigned char> payload(CTL_PAYLOAD_HEADER, 0xEE);
    // The type word goes in low byte first: 12 becomes 0C 00.
    payload[0] = (unsigned char)type;
    payload[1] = (unsigned char)(type >> 8);
    for (const std::string& part : parts) {
        payload.insert(payload.end(), part.begin(), part.end());
        payload.push_back('\0');
    }
    return payload;
}

// Calls the static callback on the test's own thread, with the client as its context pointer, and
// returns the callback's answer. The event only points into payload, so payload must outlive the
// call.
int Deliver(CGatewayClient& client, int event, const std::vector<unsigned char>& payload, int id = 41,
            int gateway = CTL_GATEWAY_SECONDARY)
{
    CtlDataEvent data = {};
    data.payload = payload.data();
    data.length = (int)payload.size();
    data.messageId = id;
    data.secondValue = gateway;
    return CGatewayClient::TransportCallback(event, &client, &data);
}

}  // namespace

TEST(GatewayClientEvents, NotificationPayloadsAreUnpackedOrDropped)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> payload;
        bool shown;
        const char* text;
        const char* caption;
        int timeout;
        int flags;
    };
    // 2048 bytes in all: 18 + text + NUL + "30|Cap" + NUL + "5" + NUL.
    std::string fill(2048 - 18 - 1 - 7 - 2, 'x');
    // fill has 2048 - 28 = 2020 characters, so the one added here makes 2049 bytes, the first size
    // that is dropped.
    std::vector<unsigned char> tooBig = Payload({fill + "y", "30|Cap", "5"});
    std::vector<unsigned char> unterminated = Payload({"text", "30|Cap", "5"});
    // Overwrites the final NUL and leaves the length alone, so the missing terminator is the only
    // reason to drop this payload.
    unterminated.back() = '5';
    // The second part splits at its first bar: "7|a|b" gives time-out 7 and caption "a|b", while
    // "30" without a bar gives neither. The third part is the flags, 0 when absent.
    const Case cases[] = {
        {"whole", Payload({"Hello", "30|Caption", "4"}), true, "Hello", "Caption", 30, 4},
        {"exactly 2048 bytes", Payload({fill, "30|Cap", "5"}), true, fill.c_str(), "Cap", 30, 5},
        {"2049 bytes", tooBig, false, "", "", 0, 0},
        {"no bar: no caption, no time-out", Payload({"plain", "30", "9"}), true, "plain", "", 0, 9},
        {"no third part", Payload({"two", "12|Two"}), true, "two", "Two", 12, 0},
        {"text only", Payload({"alone"}), true, "alone", "", 0, 0},
        {"caption holding a bar", Payload({"t", "7|a|b", "1"}), true, "t", "a|b", 7, 1},
        {"other payload type", Payload({"t", "1|c", "1"}, 11), false, "", "", 0, 0},
        {"shorter than 19 bytes", std::vector<unsigned char>(18, 0), false, "", "", 0, 0},
        {"last byte not NUL", unterminated, false, "", "", 0, 0},
    };
    for (const Case& c : cases) {
        // A new owner and client for each case keep the count at 0 or 1 and messages[0] the case's
        // own.
        RecordingOwner owner;
        CGatewayClient client(&owner);
        // The callback answers 0 for a dropped payload too, so only the owner's records tell the
        // two apart.
        EXPECT_EQ(0, Deliver(client, CTL_DATAEX, c.payload)) << c.what;
        ASSERT_EQ(c.shown ? 1u : 0u, owner.messages.size()) << c.what;
        if (!c.shown)
            continue;
        const HeardMessage& heard = owner.messages[0];
        EXPECT_EQ(c.text, heard.text) << c.what;
        EXPECT_EQ(c.caption, heard.caption) << c.what;
        EXPECT_EQ(c.timeout, heard.timeout) << c.what;
        EXPECT_EQ(c.flags, heard.flags) << c.what;
        // The id and the gateway are Deliver's defaults; they travel in the event, not in the
        // payload.
        EXPECT_EQ(41, heard.id) << c.what;
        EXPECT_EQ(CTL_GATEWAY_SECONDARY, heard.gateway) << c.what;
    }
}

TEST(GatewayClientEvents, PlainDataEventHasNoIdSoNothingIsReported)
{
    RecordingOwner owner;
    CGatewayClient client(&owner);
    Deliver(client, CTL_DATA, Payload({"old style", "3|Old", "2"}), 77, 2);
    ASSERT_EQ(1u, owner.messages.size());
    // The 77 and 2 given to Deliver must not come through: for CTL_DATA the owner hears -1 and 0
    // instead.
    EXPECT_EQ(-1, owner.messages[0].id);
    EXPECT_EQ(0, owner.messages[0].gateway);
    // Without a bound library, and for id -1, the reports do nothing (and do not crash).
    client.MessageReceived(-1, 0, "u");
    // No expectation follows these calls; the test passes when they return.
    client.MessageAcknowledged(5, ACK_BY_USER, "u");
    client.UserStatus("u", "Sales");
    client.GetFileInfo("link");
}

TEST(GatewayClientEvents, SettingRequestsAreAnsweredFromTheCache)
{
    RecordingOwner owner;
    CGatewayClient client(&owner);
    client.Settings().SetString("HTTP", "*Gsk", "ABCDEFGHIJ");

    struct Case {
        const char* section;
        const char* key;
        int size;
        int length;
        const char* copied;
    };
    // The answer is the full length of the cached text even when the copy is cut: with size 4 the
    // buffer gets "ABC" and a NUL, and the answer is still 10.
    const Case cases[] = {
        {"HTTP", "*Gsk", 64, 10, "ABCDEFGHIJ"},
        {"HTTP", "*Gsk", 4, 10, "ABC"},  // cut, and still ended inside the buffer
        {"HTTP", "*gsk", 64, 0, ""},     // names compare case-sensitively
        {"", "*Gsk", 64, 0, ""},
        {"HTTP", "*Never", 64, 0, ""},
    };
    for (const Case& c : cases) {
        // One byte more than the largest size used, 64, so that buffer[c.size] is a guard byte
        // inside the array in each case.
        char buffer[65];
        memset(buffer, 'Z', sizeof buffer);
        CtlConfigStringEvent request = {c.section, c.key, buffer, c.size};
        EXPECT_EQ(c.length, CGatewayClient::TransportCallback(CTL_CONFIGSTR, &client, &request)) << c.key;
        EXPECT_STREQ(c.copied, buffer) << c.key;
        // The rest of the buffer must be zeroed, not just ended: an unknown name with size 64 has
        // bytes 0 to 63 checked, the cut text only byte 3.
        for (int i = (int)strlen(c.copied); i < c.size; ++i)
            ASSERT_EQ('\0', buffer[i]) << c.key << " byte " << i;
        EXPECT_EQ('Z', buffer[c.size]) << "nothing written past the buffer";
    }

    // 17 is the request's own default, which comes back until the cache has a number under that
    // name.
    CtlConfigIntEvent number = {"HTTP", "*Retries", 17};
    EXPECT_EQ(17, CGatewayClient::TransportCallback(CTL_CONFIGINT, &client, &number));
    client.Settings().SetInt("HTTP", "*Retries", 3);
    EXPECT_EQ(3, CGatewayClient::TransportCallback(CTL_CONFIGINT, &client, &number));
}

TEST(GatewayClientEvents, LinkStatusAndFileInfoReachTheOwnerAndOtherEventsNothing)
{
    RecordingOwner owner;
    CGatewayClient client(&owner);
    // Only the last two numbers reach the owner, as the pair (5, 7); the leading 0 is not passed
    // on.
    CtlLinkStatusEvent status = {0, 5, 7};
    EXPECT_EQ(0, CGatewayClient::TransportCallback(CTL_LINKSTATUS, &client, &status));
    // Size and time come as low word, then high word: 10 and 1 make 4294967306.
    CtlFileInfoEvent info = {"tidewell-customization.lnk", "twl-custom.dat", "updates", 10, 1, 20, 2, "gw:443"};
    EXPECT_EQ(0, CGatewayClient::TransportCallback(CTL_FILEINFO, &client, &info));
    CtlErrorEvent error = {{0, 0}, CTL_ERR_NO_BRIDGE};
    for (int event : std::vector<int>{CTL_ERROR, CTL_HUNGUP, CTL_NETDIED, CTL_CALLED, CTL_CALLED_CONTROL, 99})
        EXPECT_EQ(0, CGatewayClient::TransportCallback(event, &client, &error)) << event;

    // The counts are taken after the loop of other events, so they also show that none of those
    // added a record.
    ASSERT_EQ(1u, owner.links.size());
    EXPECT_EQ(std::make_pair(5, 7), owner.links[0]);
    ASSERT_EQ(1u, owner.files.size());
    EXPECT_EQ("twl-custom.dat", owner.files[0].fileName);
    EXPECT_EQ("updates", owner.files[0].subfolder);
    EXPECT_EQ("gw:443", owner.files[0].server);
    EXPECT_EQ((1ull << 32) | 10, owner.files[0].size);
    EXPECT_EQ((2ull << 32) | 20, owner.files[0].time);
    EXPECT_TRUE(owner.messages.empty());
}

TEST(SettingsCache, NamesJoinSectionAndKey)
{
    CSettingsCache cache;
    EXPECT_EQ("HTTP\\*Gsk", CSettingsCache::Name("HTTP", "*Gsk"));
    EXPECT_EQ("*Gsk", CSettingsCache::Name("", "*Gsk"));
    // With an empty section the key is the whole name, with no backslash put before it, so this
    // entry is the one that "HTTP" and "*Dept" find below.
    cache.SetString("", "HTTP\\*Dept", "joined");
    EXPECT_EQ("joined", cache.GetString("HTTP", "*Dept"));
    EXPECT_EQ("fallback", cache.GetString("HTTP", "*Missing", "fallback"));
    cache.SetString("HTTP", "*Dept", "replaced");
    EXPECT_EQ("replaced", cache.GetString("HTTP", "*Dept"));
    // The name holds a text by now, yet GetInt still returns the default it was given.
    EXPECT_EQ(-4, cache.GetInt("HTTP", "*Dept", -4)) << "texts and numbers are apart";
}

namespace {

// Keeps the states in the order they were reported, so a step can tell {0, 1} from a single 0.
struct StateLog : IUserStateCallback {
    void OnUserStateChanged(int state) override { states.push_back(state); }
    std::vector<int> states;
};

}  // namespace

TEST(UserState, ChangesOfTheLoggedOnUserReportWhatTheServiceSends)
{
    // The steps share one CUserState and depend on their order. SYSTEM in any letters counts as
    // nobody, and a new user is reported as 0 and then 1, even when bob directly replaces alice.
    struct Step {
        const char* name;
        std::vector<int> reported;
        int state;
    };
    // From start: nobody, then a poll without a user, a logon, the same user in other
    // letters, another user, a logoff.
    const Step steps[] = {
        {"SYSTEM", {}, 0}, {"alice", {0, 1}, 1}, {"ALICE", {}, 1}, {"bob", {0, 1}, 1}, {"system", {0}, 0},
    };
    StateLog log;
    CUserState user(&log);
    EXPECT_EQ(0, user.GetState());
    EXPECT_EQ("", user.GetCurrentUser());
    std::string previous;
    for (const Step& step : steps) {
        // Emptied before each step, so the log holds only what this Update reported.
        log.states.clear();
        bool changed = user.Update(step.name, 3, NULL);
        EXPECT_EQ(step.reported, log.states) << step.name;
        EXPECT_EQ(step.state, user.GetState()) << step.name;
        if (changed) {
            EXPECT_EQ(previous, user.GetPreviousUser()) << step.name;
            EXPECT_EQ(step.name, user.GetCurrentUser());
            // Moves on only when Update reports a change: the step "ALICE" keeps the user, so
            // bob's previous user is "alice" in its first spelling.
            previous = step.name;
        }
    }
}

TEST(UserState, AReplacedTokenIsClosed)
{
    CUserState user;
    // Events serve as tokens here, since the test looks only at which handle is kept and whether
    // it is closed.
    HANDLE first = CreateEventA(NULL, FALSE, FALSE, NULL);
    HANDLE second = CreateEventA(NULL, FALSE, FALSE, NULL);
    EXPECT_TRUE(user.Update("alice", 1, first));
    EXPECT_EQ(first, user.GetToken());
    EXPECT_FALSE(user.Update("Alice", 1, second)) << "the same user keeps the first token";
    // The refused second handle is offered again here, and this time it replaces the first.
    EXPECT_TRUE(user.Update("bob", 2, second));
    DWORD flags;
    // GetHandleInformation fails for a handle that is no longer open, which makes it a probe for
    // the close.
    EXPECT_FALSE(GetHandleInformation(first, &flags)) << "the first token was closed";
    EXPECT_EQ(second, user.GetToken());
    EXPECT_EQ(2u, user.GetSession());
}
