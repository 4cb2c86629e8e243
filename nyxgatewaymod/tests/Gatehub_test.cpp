// Starts the real gatehub.exe on a loopback port and talks to it as a peer would.
#include "GatehubFixture.h"

namespace {

// Every byte counts here, the closing LF included: the tests compare whole replies, and the length
// in the expected header is taken from this text.
const char TEST_PAGE[] = "<TITLE> simple html </TITLE>\n<BODY><H2>The Corvane Gateway Test Page</H2></BODY>\n";
// Bare LF line ends and no body; the blank line at the end is the last thing the peer receives.
const char REPLY_400[] = "HTTP/1.1 400\nAllow: POST\nConnection: Close\n\n";

class GatehubTest : public GatehubFixture {
protected:
    // Puts the fixture's header, given the page's length without its terminating NUL, in front of
    // the page, so the length field and the body cannot drift apart when the page text changes.
    std::string TestPageReply() { return ReplyHeader(strlen(TEST_PAGE)) + TEST_PAGE; }
};

TEST_F(GatehubTest, TestPageIsServedWithItsLengthThenClosed)
{
    // The second request ends its header with bare LFs. The third is answered only if method and
    // file name are matched without regard to case, the folder is dropped and the query after "?"
    // is ignored.
    const char* requests[] = {
        "GET /testpage.htm HTTP/1.1\r\nHost: gateway\r\n\r\n",
        "GET /testpage.htm HTTP/1.0\n\n",
        "get /some/folder/TESTPAGE.HTM?probe=1 HTTP/1.1\r\n\r\n",
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        Received reply = Exchange(request);
        EXPECT_EQ(TestPageReply(), reply.data);
        EXPECT_TRUE(reply.closed);
    }
}

TEST_F(GatehubTest, RequestsOtherThanGetOrPostGetThe400Reply)
{
    // The last entry is a header end with nothing in front of it: an empty request line counts as
    // an unsupported method, not as silence.
    const char* requests[] = {
        "HEAD /testpage.htm HTTP/1.1\r\n\r\n",
        "PUT /x HTTP/1.1\r\n\r\n",
        "\r\n\r\n",
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        Received reply = Exchange(request);
        EXPECT_EQ(REPLY_400, reply.data);
        EXPECT_TRUE(reply.closed);
    }
}

TEST_F(GatehubTest, GetWithoutPathOrOfUnknownFileGetsNoReply)
{
    // Unlike an unsupported method, a GET that names nothing servable gets no status line at all,
    // just the close.
    const char* requests[] = {"GET\r\n\r\n", "GET /nosuchlink.lnk HTTP/1.1\r\n\r\n"};
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        Received reply = Exchange(request);
        EXPECT_EQ("", reply.data);
        EXPECT_TRUE(reply.closed);
    }
}

TEST_F(GatehubTest, RequestOf2047BytesIsServedAndAFullBufferCloses)
{
    std::string head = "GET /testpage.htm HTTP/1.1\r\nX-Pad: ";
    std::string tail = "\r\n\r\n";
    // The head takes 35 bytes and the tail 4, so 2008 pad bytes bring the request to 2047, the
    // largest one expected to be served.
    std::string request = head + std::string(2047 - head.size() - tail.size(), 'a') + tail;
    ASSERT_EQ(2047u, request.size());
    Received reply = Exchange(request);
    EXPECT_EQ(TestPageReply(), reply.data);
    EXPECT_TRUE(reply.closed);

    // 2047 bytes without a header end fill the buffer; so do 2048 and more.
    for (size_t size : {(size_t)2047, (size_t)2048, (size_t)3000}) {
        SCOPED_TRACE(size);
        std::string incomplete = "POST / HTTP/1.1\r\nUser-Agent: Zorbix\r\nX-Pad: ";
        // The agent line is present, so its absence cannot be what closes the connection. The
        // fixed part is 44 bytes; for size 2047 another 2003 are added, and no header end ever
        // comes.
        incomplete.append(size - incomplete.size(), 'b');
        Received closed = Exchange(incomplete);
        EXPECT_EQ("", closed.data);
        EXPECT_TRUE(closed.closed);
    }

    // A header of 1950 bytes and a body of 100 can never complete.
    std::string body(100, 'c');
    std::string header = "POST / HTTP/1.1\r\nUser-Agent: Zorbix\r\nContent-length: 100\r\nX-Pad: ";
    // The fixed lines take 65 bytes and the header end 4, which leaves 1881 for padding. Header
    // and body together are 2050 bytes, three more than the 2047 that fit, although the header
    // alone is complete.
    header.append(1950 - header.size() - 4, 'd');
    header += "\r\n\r\n";
    ASSERT_EQ(1950u, header.size());
    Received never = Exchange(header + body);
    EXPECT_EQ("", never.data);
    EXPECT_TRUE(never.closed);
}

TEST_F(GatehubTest, MissingOrNonPositiveContentLengthCloses)
{
    // "CMD=POLL\n" is 9 bytes long, so -9 has the right digits and fails by its sign alone. The
    // NC_DATA entry is neither GET nor POST, yet it must close without the 400 reply.
    const char* requests[] = {
        "POST / HTTP/1.1\r\nUser-Agent: Zorbix\r\n\r\nCMD=POLL\n",
        "POST / HTTP/1.1\r\nUser-Agent: Zorbix\r\nContent-length: 0\r\n\r\nCMD=POLL\n",
        "POST / HTTP/1.1\r\nUser-Agent: Zorbix\r\nContent-length: -9\r\n\r\nCMD=POLL\n",
        "POST / HTTP/1.1\r\nUser-Agent: Zorbix\r\nContent-length: abc\r\n\r\nCMD=POLL\n",
        // The length line must be in the header, not in the body.
        "POST / HTTP/1.1\r\nUser-Agent: Zorbix\r\n\r\nContent-length: 9\r\nCMD=POLL\n",
        "NC_DATA\r\n\r\nCID=1\n",
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        Received reply = Exchange(request);
        EXPECT_EQ("", reply.data);
        EXPECT_TRUE(reply.closed);
    }
}

TEST_F(GatehubTest, PostWithoutTheAgentTextClosesWithNothingSent)
{
    const char* agents[] = {"", "User-Agent: Other\r\n", "user-agent: zorbix\r\n"};
    for (const char* agent : agents) {
        SCOPED_TRACE(agent);
        // The body is a valid poll, so the agent line alone decides. The GET behind it would bring
        // the test page if reading went on; an empty reply shows that it was dropped. The
        // lower-case agent line must fail too.
        Received reply = Exchange(Post("CMD=POLL\n", agent) + "GET /testpage.htm HTTP/1.1\r\n\r\n");
        EXPECT_EQ("", reply.data);
        EXPECT_TRUE(reply.closed);
    }
}

TEST_F(GatehubTest, PipelinedRequestsAreAllProcessedInOrder)
{
    // Polls have no reply: the test page behind them shows that both were consumed whole.
    const std::string bodies[] = {"CMD=POLL\n", "cmd=poll\r\n", "NAME=x\nCMD=Poll\nEXTRA=1\n\n"};
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        // A body measured one byte too long or too short would shift the start of the next
        // request, and the page would not come. The bodies also show that the verb's case, a CRLF
        // line end and the position of CMD among the fields do not matter.
        Received reply = Exchange(Post(body) + Post("CMD=POLL\n") + "GET /testpage.htm HTTP/1.1\r\n\r\n");
        EXPECT_EQ(TestPageReply(), reply.data);
        EXPECT_TRUE(reply.closed);
    }
}

TEST_F(GatehubTest, RequestSplitOverTwoSendsIsProcessedOnce)
{
    std::string request = Post("CMD=POLL\nNAME=split\n") + "GET /testpage.htm HTTP/1.1\r\n\r\n";
    // The second cut falls between the two CRLFs of the header end. The third leaves the header
    // complete with just 3 of the 20 body bytes, so the gateway must keep what it holds and wait
    // for the rest.
    for (size_t cut : {(size_t)10, request.find("\r\n\r\n") + 2, request.find("CMD=") + 3}) {
        SCOPED_TRACE(cut);
        SocketHandle s(Connect());
        ASSERT_TRUE(s.IsValid());
        SendText(s, request.substr(0, cut));
        Sleep(200);  // lets the first part arrive as a receive of its own
        SendText(s, request.substr(cut));
        Received reply = ReadUntilClosed(s);
        EXPECT_EQ(TestPageReply(), reply.data);
        EXPECT_TRUE(reply.closed);
    }
}

TEST_F(GatehubTest, UnknownVerbOrBadBodyClosesAndStopsThePipeline)
{
    const std::string bodies[] = {
        "CMD=NO_SUCH_VERB\n",
        "NAME=x\n",              // no CMD
        "NAME=x\n\nCMD=POLL\n",  // CMD after the end of the fields
        "CMD=POLL",              // last line without LF
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        // A rejected body ends the connection, not just its own request: if it were merely
        // skipped, the GET behind it would still be answered with the page.
        Received reply = Exchange(Post(body) + "GET /testpage.htm HTTP/1.1\r\n\r\n");
        EXPECT_EQ("", reply.data);
        EXPECT_TRUE(reply.closed);
    }
}

TEST_F(GatehubTest, ConnectionsStayServedWhileOthersClose)
{
    SocketHandle idle(Connect());
    ASSERT_TRUE(idle.IsValid());
    SendText(idle, Post("CMD=POLL\n"));
    // The rejected verb closes this second connection while the first stays open after its poll.
    // The page requested next on the first one shows that its state was left alone.
    EXPECT_EQ("", Exchange(Post("CMD=BOGUS\n")).data);
    SendText(idle, "GET /testpage.htm HTTP/1.1\r\n\r\n");
    Received reply = ReadUntilClosed(idle);
    EXPECT_EQ(TestPageReply(), reply.data);
}

}  // namespace

namespace {

TEST_F(GatehubTest, SilentNewConnectionGetsAHeartbeatAndStopEndsIt)
{
    // A connection that never sent anything is idle since ever: the next tick reaches it.
    SocketHandle s(Connect());
    ASSERT_TRUE(s.IsValid());
    // 14 is the length of "CMD=HEARTBEAT" with its LF.
    std::string heartbeat = ReplyHeader(14) + "CMD=HEARTBEAT\n";
    std::string received;
    char buffer[512];
    // The connection stays open after the heartbeat, so reading until it closes would not work
    // here. The bytes may come in several pieces and are collected up to the expected count; an
    // early close or an error leaves the text short and fails the comparison.
    while (received.size() < heartbeat.size()) {
        int count = recv(s, buffer, sizeof buffer, 0);
        if (count <= 0)
            break;
        received.append(buffer, count);
    }
    EXPECT_EQ(heartbeat, received);
    // The connection stays open; stopping the gateway (TearDown) must end it and exit cleanly.
    ASSERT_TRUE(m_gateway.SignalStop());
    // Whatever else arrived before the stop is read and ignored; just the close counts.
    Received rest = ReadUntilClosed(s);
    EXPECT_TRUE(rest.closed);
}

}  // namespace
