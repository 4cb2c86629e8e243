/*
 * Checks the status responder at three levels: the reply text by itself, one datagram handed
 * straight to ProcessQueryPacket, and a CStatusResponder that reads its own socket when a window
 * message arrives. FixedSource supplies the same agent data throughout, so the answered queries
 * can all be compared with kExpectedReply byte for byte. WinsockTest brackets each test that needs
 * sockets with WSAStartup and WSACleanup, and the helpers below it open loopback sockets and wait
 * for replies with a time limit. The loopback tests must pump messages on their own thread,
 * because the responder's window belongs to it.
 */
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "StatusResponder.h"

namespace {

// The number lies above WM_USER (1024), where a window class may define messages of its own, so
// WindowProc can tell it from the system's messages.
const UINT kSocketMessage = 1124;

// An agent of version 2.1.4.192 in department Sales.
class FixedSource : public IAgentStatusSource {
public:
    AgentStatusInfo GetStatusInfo() override { return info; }
    // The two version words reach the reply as plain decimals: 0x00020001 is 2 * 65536 + 1 =
    // 131073, and 0x000400C0 is 4 * 65536 + 192 = 262336.
    AgentStatusInfo info = {"PC-0042", "Sales", 0x00020001, 0x000400C0, "Tidewell", "TWL"};
};

// Builds a query datagram. A negative length announces the body's true size; another value is
// announced as given, so Query(kBody, 15) claims one byte more than the 14 that follow. The eol
// parameter ends the header lines alone; line ends inside the body are the caller's.
std::string Query(const std::string& body, int length = -1, const std::string& agent = "User-Agent: Corvane",
                  const std::string& eol = "\r\n")
{
    return "POST /agent HTTP/1.1" + eol + agent + eol +
           "Content-length: " + std::to_string(length < 0 ? static_cast<int>(body.size()) : length) + eol + eol + body;
}

// The seven body lines take 11 + 21 + 11 + 16 + 16 + 21 + 15 = 111 bytes, the length announced.
// That number is right-aligned in five columns, hence two padding spaces after the usual one.
// Changing a value in FixedSource changes this text and perhaps the length too.
const char kExpectedReply[] = "HTTP/1.1 200 OK\n"
                              "Server: NYXTIDEWELL AGENT/1.1 (Windows NT)\n"
                              "Content-Type: application/x-www-form-urlencoded\n"
                              "Content-Length:   111\n"
                              "\n"
                              "CMD=STATUS\n"
                              "COMPUTERNAME=PC-0042\n"
                              "DEPT=Sales\n"
                              "MAJORVER=131073\n"
                              "MINORVER=262336\n"
                              "PRODUCTNAME=Tidewell\n"
                              "PRODUCTTLA=TWL\n";

class WinsockTest : public ::testing::Test {
protected:
    // Winsock calls fail until WSAStartup has succeeded, so a failure here is fatal and the test
    // body is skipped. Sockets held as locals of a test body are closed before TearDown runs.
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override { WSACleanup(); }
};

// A UDP socket on loopback with a port of its own.
SocketHandle LoopbackSocket(sockaddr_in* pAddress)
{
    SocketHandle s(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    sockaddr_in address = {};
    // Port 0 lets the system pick a free port, so tests don't collide with each other or with a
    // running service. getsockname then reads back the port that was picked, which the caller
    // needs as the address for replies.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int size = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    *pAddress = address;
    return s;
}

// Whether a datagram waits on the socket within the time; its bytes.
bool Receive(SOCKET s, DWORD timeoutMs, std::string* pBytes)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // Splits the time into seconds and microseconds: 5000 ms becomes {5, 0} and 10 ms becomes {0,
    // 10000}. A time of 0 makes select a poll that returns at once.
    timeval wait = {static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
    if (select(0, &set, NULL, NULL, &wait) != 1)
        return false;
    char buffer[4096];
    // An empty datagram gives n = 0 and counts as received, with no bytes. One larger than the
    // buffer makes recv fail on Windows, and so reports false.
    int n = recv(s, buffer, sizeof buffer, 0);
    if (n < 0)
        return false;
    pBytes->assign(buffer, n);
    return true;
}

// One row of the table: the name becomes part of the test's name, so it must be unique and consist
// of letters, digits and underscores.
struct QueryCase {
    const char* name;
    std::string datagram;
    // False expects both a false return from ProcessQueryPacket and silence on the peer's socket.
    bool answered;
};

// GoogleTest finds this by its name and argument types and uses it in failure messages, which
// would otherwise dump the bytes of the struct.
void PrintTo(const QueryCase& c, std::ostream* os)
{
    *os << c.name;
}

// WinsockTest already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in that base a second time.
class StatusQuery : public WinsockTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(StatusQuery, IsAnsweredOnlyWhenWellFormed)
{
    sockaddr_in peerAddress, agentAddress;
    SocketHandle peer = LoopbackSocket(&peerAddress);
    SocketHandle agent = LoopbackSocket(&agentAddress);
    FixedSource source;
    const std::string& d = GetParam().datagram;
    // The peer's address is passed as the sender and the agent's socket as the one to answer from,
    // so no query has to travel over the network here; just the reply does.
    EXPECT_EQ(ProcessQueryPacket(d.data(), static_cast<int>(d.size()), peerAddress, agent, source),
              GetParam().answered);
    std::string reply;
    // An expected reply gets up to 5 seconds, while a refused query is polled once, so the many
    // negative cases cost no waiting.
    EXPECT_EQ(Receive(peer, GetParam().answered ? 5000 : 0, &reply), GetParam().answered);
    if (GetParam().answered) {
        EXPECT_EQ(reply, kExpectedReply);
    }
}

// 14 bytes with its line end: the rows that write their header by hand announce this number, and
// must follow if the text changes.
const std::string kBody = "CMD=STATUSREQ\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, StatusQuery, ::testing::Values(
    QueryCase{"crlf_header", Query(kBody), true},
    QueryCase{"lf_header", Query(kBody, -1, "User-Agent: Corvane", "\n"), true},
    QueryCase{"lower_case_post_and_field", "post / HTTP/1.1\r\nuser-x: 1\r\nCONTENT-LENGTH: 14\r\nUser-Agent: Corvane\r\n\r\n" + kBody, true},
    QueryCase{"lower_case_body", Query("cmd=statusreq\n"), true},
    QueryCase{"cmd_after_another_field", Query("ID=1\nCMD=STATUSREQ\n"), true},
    QueryCase{"only_first_cmd_counts", Query("CMD=OPEN\nCMD=STATUSREQ\n"), false},
    QueryCase{"first_line_empty", Query("\nCMD=STATUSREQ\n"), false},
    QueryCase{"cmd_without_value", Query("CMD\nCMD=STATUSREQ\n"), false},
    QueryCase{"other_command", Query("CMD=STATUS\n"), false},
    QueryCase{"user_agent_lower_case_a", Query(kBody, -1, "User-agent: Corvane"), false},
    QueryCase{"no_user_agent", Query(kBody, -1, "X-Agent: 1"), false},
    QueryCase{"length_beyond_the_bytes", Query(kBody, 15), false},
    QueryCase{"length_zero", Query(kBody, 0), false},
    QueryCase{"length_not_a_number", "POST / HTTP/1.1\r\nUser-Agent: Corvane\r\nContent-length: xx\r\n\r\n" + kBody, false},
    QueryCase{"no_content_length", "POST / HTTP/1.1\r\nUser-Agent: Corvane\r\n\r\n" + kBody, false},
    QueryCase{"no_header_end", "POST / HTTP/1.1\r\nUser-Agent: Corvane\r\nContent-length: 14\r\n" + kBody, false},
    QueryCase{"not_post", "GET / HTTP/1.1\r\nUser-Agent: Corvane\r\nContent-length: 14\r\n\r\n" + kBody, false},
    QueryCase{"session_data", "NC_DATA\r\nUser-Agent: Corvane\r\nContent-length: 14\r\n\r\n" + kBody, false},
    QueryCase{"too_short", "POS", false},
    QueryCase{"unterminated_body_line", Query("CMD=STATUSREQ"), false}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(StatusReply, ExactBytesAndTheirEdges)
{
    FixedSource source;
    EXPECT_EQ(BuildStatusReply(source.info), kExpectedReply);

    // Nothing but the name is set, so the defaults show: empty texts keep their lines with nothing
    // after the equals sign, and both versions print as 0. The name is expected to be cut to its
    // first 15 characters, "A-COMPUTER-NAME".
    AgentStatusInfo bare;
    bare.computerName = "A-COMPUTER-NAME-LONGER";
    std::string reply = BuildStatusReply(bare);
    EXPECT_NE(reply.find("\nCOMPUTERNAME=A-COMPUTER-NAME\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\nDEPT=\nMAJORVER=0\nMINORVER=0\nPRODUCTNAME=\nPRODUCTTLA=\n"), std::string::npos) << reply;
    // The first blank line ends the header, so the body starts two characters after its position.
    // The length is counted from the actual reply: a body of 93 bytes needs three padding spaces
    // to fill the five columns.
    size_t body = reply.find("\n\n") + 2;
    EXPECT_NE(reply.find("Content-Length: " + std::string(5 - std::to_string(reply.size() - body).size(), ' ') +
                         std::to_string(reply.size() - body) + "\n"),
              std::string::npos)
        << reply;
}

TEST(StatusReply, PeerAddressText)
{
    // Address and port are stored in network order, as Winsock delivers them, so the expected text
    // also proves that the port is converted back to host order.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0x7F000001);
    address.sin_port = htons(54328);
    EXPECT_EQ(FormatPeerAddress(&address, true), "127.0.0.1:54328");
    EXPECT_EQ(FormatPeerAddress(&address, false), "127.0.0.1");
    EXPECT_EQ(FormatPeerAddress(nullptr, true), "????");
}

// The responder on its socket, driven by the window message as in the service: foreign and
// oversized datagrams are dropped, the query after them answered with the exact bytes.
class StatusResponderLoopback : public WinsockTest {
protected:
    // The window's user data holds the responder, so it must be set before a socket message is
    // dispatched. Messages sent while the window is being created come earlier, but they take the
    // DefWindowProcA path.
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        if (uMsg == kSocketMessage) {
            reinterpret_cast<CStatusResponder*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA))->ReceiveQueries();
            return 0;
        }
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    }

    // Pumps the window's messages until a datagram waits on the socket, or the time is up.
    static bool PumpUntilReply(SOCKET s, DWORD timeoutMs, std::string* pReply)
    {
        ULONGLONG deadline = GetTickCount64() + timeoutMs;
        while (GetTickCount64() < deadline) {
            MSG msg;
            while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            // A short wait keeps the loop from spinning, yet returns soon to the message queue.
            // Waiting here for the whole timeout would starve the responder, which reads its
            // socket when this thread dispatches the message.
            if (Receive(s, 10, pReply))
                return true;
        }
        return false;
    }
};

TEST_F(StatusResponderLoopback, AnswersTheQueryAfterDroppingOthers)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "StatusResponderTest";
    RegisterClassA(&wc);
    HWND hWnd = CreateWindowExA(0, wc.lpszClassName, "", WS_OVERLAPPED, 0, 0, 10, 10, NULL, NULL, wc.hInstance, NULL);
    ASSERT_NE(hWnd, (HWND)NULL);
    FixedSource source;
    CStatusResponder responder(source);
    // Set before Open, since Open may cause socket messages and WindowProc uses this pointer
    // unchecked.
    SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&responder));
    ASSERT_TRUE(responder.Open(0, hWnd, kSocketMessage));
    sockaddr_in agent = {};
    agent.sin_family = AF_INET;
    agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    agent.sin_port = htons(responder.Port());

    // Each datagram from a socket of its own, so that a reply shows whom it answers. The
    // query padded to the largest size accepted is answered; one byte more is dropped.
    std::string query = Query(kBody);
    // The padding follows the body and the announced length stays 14, so the datagram grows to the
    // limit while the query itself is unchanged.
    std::string largest = query + std::string(STATUS_MAX_DATAGRAM - query.size(), 'x');
    // In turn an empty datagram, which UDP does deliver, a header name in the wrong case, and one
    // byte above the limit.
    const std::string kDropped[] = {std::string(), Query(kBody, -1, "User-agent: Corvane"), largest + "x"};
    std::vector<SocketHandle> droppedPeers;
    for (const std::string& datagram : kDropped) {
        sockaddr_in address;
        droppedPeers.push_back(LoopbackSocket(&address));
        sendto(droppedPeers.back(), datagram.data(), static_cast<int>(datagram.size()), 0,
               reinterpret_cast<sockaddr*>(&agent), sizeof agent);
    }
    sockaddr_in peerAddress;
    SocketHandle peer = LoopbackSocket(&peerAddress);
    ASSERT_EQ(sendto(peer, largest.data(), static_cast<int>(largest.size()), 0, reinterpret_cast<sockaddr*>(&agent),
                     sizeof agent),
              static_cast<int>(largest.size()));

    std::string reply;
    ASSERT_TRUE(PumpUntilReply(peer, 10000, &reply));
    EXPECT_EQ(reply, kExpectedReply);
    // These were sent before the query that has now been answered, so a poll without waiting is
    // enough. Their sockets are kept in the vector until here, or a wrong reply would have nowhere
    // to arrive.
    for (SocketHandle& dropped : droppedPeers)
        EXPECT_FALSE(Receive(dropped, 0, &reply));

    // Closed while the window still exists, so the responder doesn't outlive the target of its
    // messages.
    responder.Close();
    EXPECT_FALSE(responder.IsOpen());
    DestroyWindow(hWnd);
}

TEST_F(StatusResponderLoopback, APortInUseLeavesNoResponder)
{
    sockaddr_in taken;
    // The holder must stay in scope to the end of the test, because closing it would free the port
    // that Open is meant to find taken.
    SocketHandle holder(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    taken = {};
    taken.sin_family = AF_INET;
    taken.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&taken), sizeof taken), 0);
    int size = sizeof taken;
    getsockname(holder, reinterpret_cast<sockaddr*>(&taken), &size);
    FixedSource source;
    CStatusResponder responder(source);
    // Open takes the port in host order, whereas getsockname returned it in network order.
    EXPECT_FALSE(responder.Open(ntohs(taken.sin_port), NULL, kSocketMessage));
    EXPECT_FALSE(responder.IsOpen());
}

}  // namespace
