/*
 * Checks how listen settings turn into addresses. One table drives the building of "ip:port" texts
 * from a mode, a port list and an address list; another drives the parsing of a single such text
 * into a socket address. The last test changes the process's current directory and puts it back,
 * to show that the library lookup does not depend on it.
 */
#include <gtest/gtest.h>

#include "GatewaySettings.h"
#include "ListenAddress.h"

namespace {

struct ListenCase {
    int mode;
    const char* webPort;
    const char* listenIPs;
    std::vector<std::string> expected;
};

TEST(GatewaySettings, ListenAddressesFromSettings)
{
    // clang-format off
    const ListenCase cases[] = {
        {0, "443, 3085;0 70000", "", {"0.0.0.0:443", "0.0.0.0:3085"}},
        {0, "65534,65535,1", "", {"0.0.0.0:65534", "0.0.0.0:1"}},
        {0, "80x,-5,,8080", "", {"0.0.0.0:8080"}},
        {0, "", "127.0.0.1:99", {}},
        {1, "443", "", {}},
        {1, "443", "127.0.0.1:3085; 10.0.0.1:80,,  1.2.3.4:5", {"127.0.0.1:3085", "10.0.0.1:80", "1.2.3.4:5"}},
        {2, "", "bad", {"bad"}},
    };
    // clang-format on
    for (const ListenCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " [" << c.webPort << "] [" << c.listenIPs << "]");
        // The stale entry shows that the builder replaces what the list held, also when the result
        // is empty.
        std::vector<std::string> list = {"stale"};
        EXPECT_EQ((int)c.expected.size(), BuildListenAddressList(c.mode, c.webPort, c.listenIPs, list));
        EXPECT_EQ(c.expected, list);
    }
}

TEST(GatewaySettings, ListenAddressTextIsParsedOrRefused)
{
    struct Case {
        const char* text;
        bool ok;
        const char* ip;
        int port;
        // clang-format off
    } cases[] = {
        {"127.0.0.1:3085", true, "127.0.0.1", 3085},
        {"0.0.0.0:1", true, "0.0.0.0", 1},
        {"0.0.0.0:65535", true, "0.0.0.0", 65535},
        {"0.0.0.0:0", false, "", 0},
        {"0.0.0.0:65536", false, "", 0},     // would wrap to 0 if cut to 16 bits
        {"0.0.0.0:131072", false, "", 0},
        {"0.0.0.0:-1", false, "", 0},
        {"0.0.0.0:80x", false, "", 0},
        {"0.0.0.0:", false, "", 0},
        {"127.0.0.1", false, "", 0},
        {"localhost:80", false, "", 0},      // no name resolution
        {"1.2.3:80:90", false, "", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sockaddr_in address = {};
        // Refused rows hold only fillers for ip and port, so the loop skips them after this check.
        ASSERT_EQ(c.ok, ParseListenAddress(c.text, &address));
        if (!c.ok)
            continue;
        EXPECT_EQ(AF_INET, address.sin_family);
        EXPECT_EQ(inet_addr(c.ip), address.sin_addr.s_addr);
        EXPECT_EQ(c.port, ntohs(address.sin_port));
    }
}

TEST(GatewaySettings, SqliteLibraryIsFoundBesideTheProgram)
{
    // The tests run in the folder that holds sqlite3.dll.
    EXPECT_TRUE(IsSqliteLibraryPresent());
    char folder[MAX_PATH];
    GetCurrentDirectoryA(sizeof folder, folder);
    // If this fails the directory has not changed, so leaving before the restore does no harm.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
    EXPECT_TRUE(IsSqliteLibraryPresent());  // the program folder still has it
    SetCurrentDirectoryA(folder);
}

}  // namespace
