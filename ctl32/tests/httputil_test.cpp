#include "httputil.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// A buffer holding text as the gateway's receive buffers do: NUL after the held bytes.
struct TextBuffer {
    HBUF hbuf = {};
    explicit TextBuffer(const std::string& text)
    {
        hbuf.capacity = (int)text.size() + 1;
        hbuf.datalen = (int)text.size();
        hbuf.data = (char*)malloc(text.size() + 1);
        memcpy(hbuf.data, text.c_str(), text.size() + 1);
    }
    ~TextBuffer() { HttpBufferFree(&hbuf); }
};

bool IsZero(const HBUF& h)
{
    return !h.capacity && !h.datalen && !h.readpos && !h.data;
}

}  // namespace

TEST(HttpBufferNextLine, TableOfBodies)
{
    const char* const kNull = nullptr;
    const struct {
        std::string body;
        std::vector<const char*> lines;  // what each call returns; kNull for null
        int readpos;                     // where reading stands afterwards
        // clang-format off
    } cases[] = {
        {"A\r\n\r\nB", {"A", "", kNull, kNull}, 5},
        {"A\n", {"A", "", ""}, 2},
        {"", {"", ""}, 0},
        {"CMD=PING\nGSK=k\r\nMORE\n", {"CMD=PING", "GSK=k", "MORE", ""}, 21},
        {"\r\n", {""}, 2},
        {"\n", {""}, 1},
        {"x\ry\n", {"x\ry"}, 4},
        {"\r", {kNull}, 0},
        {"A\nB", {"A", kNull}, 2},
        {std::string("A\0B\n", 4), {kNull}, 0},  // the held text ends at the NUL
        {std::string("\0B\n", 3), {""}, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.body << '"');
        TextBuffer b(c.body);
        for (size_t i = 0; i < c.lines.size(); ++i) {
            char* line = HttpBufferNextLine(&b.hbuf);
            if (!c.lines[i]) {
                EXPECT_EQ(line, nullptr) << "call " << i;
            } else {
                ASSERT_NE(line, nullptr) << "call " << i;
                EXPECT_STREQ(line, c.lines[i]) << "call " << i;
            }
        }
        EXPECT_EQ(b.hbuf.readpos, c.readpos);
    }
}

TEST(HttpBufferNextLine, EmptyRecordAndHeldLengthBound)
{
    HBUF empty = {};
    EXPECT_STREQ(HttpBufferNextLine(&empty), "");
    EXPECT_TRUE(IsZero(empty));

    // The LF lies beyond datalen: the line is incomplete.
    TextBuffer b("AB\nCD\n");
    b.hbuf.datalen = 2;
    EXPECT_EQ(HttpBufferNextLine(&b.hbuf), nullptr);
    EXPECT_EQ(b.hbuf.readpos, 0);

    // Lines are cut in place in the block.
    TextBuffer c("KEY=V\r\nX\n");
    char* line = HttpBufferNextLine(&c.hbuf);
    EXPECT_EQ(line, c.hbuf.data);
    EXPECT_EQ(memcmp(c.hbuf.data, "KEY=V\0\0X\n", 9), 0);
}

TEST(HttpMatchField, TableOfLines)
{
    const struct {
        const char* line;
        const char* name;
        const char* value;  // null: no match; "<line>": the line itself
        // clang-format off
    } cases[] = {
        {"Name=Value", "NAME", "Value"},
        {"MORE", "more", "<line>"},
        {"A=b=c", "A", "b=c"},
        {"AB=1", "A", nullptr},
        {"A=1", "AB", nullptr},
        {"CMD=", "cmd", ""},
        {"cmd=PING", "CMD", "PING"},
        {"MORE", "MOREX", nullptr},
        {"MOREX", "MORE", nullptr},
        {"=x", "", "x"},
        {"", "", "<line>"},
        {"", "A", nullptr},
        {"GSK =k", "GSK", nullptr},
        {"[=1", "{", nullptr},  // no case folding outside the letters
        {"_=1", "\x7F", nullptr},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << " / " << c.name);
        std::string copy = c.line;
        char* value = HttpMatchField(&copy[0], c.name);
        if (!c.value) {
            EXPECT_EQ(value, nullptr);
        } else if (strcmp(c.value, "<line>") == 0) {
            EXPECT_EQ(value, copy.data());
        } else {
            ASSERT_NE(value, nullptr);
            EXPECT_STREQ(value, c.value);
        }
        EXPECT_EQ(copy, c.line) << "the line reads the same afterwards";
    }
    EXPECT_EQ(HttpMatchField(nullptr, "A"), nullptr);
}

// A received body walked the way the gateway's dispatcher walks it.
TEST(HttpMatchField, FieldsOfABodyByName)
{
    TextBuffer b("CMD=BROADCAST\r\nGSK=key=with=equals\r\nTO=\r\nMORE\r\n\r\nCMD=IGNORED\r\n");
    std::string cmd, gsk, to;
    bool more = false;
    int lines = 0;
    while (char* line = HttpBufferNextLine(&b.hbuf)) {
        if (!*line)
            break;
        ++lines;
        if (char* v = HttpMatchField(line, "cmd"))
            cmd = v;
        if (char* v = HttpMatchField(line, "GSK"))
            gsk = v;
        if (char* v = HttpMatchField(line, "TO"))
            to = v;
        if (HttpMatchField(line, "MORE"))
            more = true;
    }
    EXPECT_EQ(lines, 4);
    EXPECT_EQ(cmd, "BROADCAST");
    EXPECT_EQ(gsk, "key=with=equals");
    EXPECT_EQ(to, "");
    EXPECT_TRUE(more);
}

TEST(HttpBufferAppend, GrowthTable)
{
    const struct {
        int capacity, datalen;
        size_t length;
        int grownCapacity;
        // clang-format off
    } cases[] = {
        {0, 0, 0, 4096},              // an empty record starts at 4096
        {0, 0, 3, 4096},
        {4096, 100, 5000, 13093},     // 2 * 4096 - 100 + 5000 + 1
        {4096, 4090, 5, 4096},        // text and NUL fit exactly
        {4096, 4090, 6, 4109},        // the NUL does not fit
        {10, 10, 0, 4096},            // a full record grows for the NUL alone
        {2048, 2047, 0, 2048},
        {2048, 2048, 0, 4096},
        {8192, 8000, 500, 8885},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << "/" << c.datalen << " + " << c.length);
        HBUF b = {};
        if (c.capacity) {
            b.capacity = c.capacity;
            b.datalen = c.datalen;
            b.data = (char*)malloc(c.capacity);
            memset(b.data, 'x', c.capacity);
        }
        std::string text(c.length, 't');
        HttpBufferAppend(&b, text.c_str());
        EXPECT_EQ(b.capacity, c.grownCapacity);
        EXPECT_EQ(b.datalen, c.datalen + (int)c.length);
        EXPECT_EQ(std::string(b.data + c.datalen), text);
        if (c.datalen) {
            EXPECT_EQ(b.data[c.datalen - 1], 'x') << "held bytes are kept";
        }
        HttpBufferFree(&b);
        EXPECT_TRUE(IsZero(b));
    }
}

TEST(HttpBufferAppend, ManyAppendsStayTerminatedWithinCapacity)
{
    HBUF b = {};
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        std::string piece = std::to_string(i) + std::string(i % 17, '-') + "\n";
        HttpBufferAppend(&b, piece.c_str());
        expected += piece;
        ASSERT_LT(b.datalen, b.capacity);
        ASSERT_EQ(b.data[b.datalen], '\0');
    }
    EXPECT_EQ(std::string(b.data, b.datalen), expected);
    HttpBufferFree(&b);
}

TEST(HttpBufferPrintf, FormatsAndAppends)
{
    HBUF b = {};
    HttpBufferAppend(&b, "HTTP/1.1 200 OK\n");
    HttpBufferPrintf(&b, "CID=%u\nLEN=%d\nNAME=%s\nHEX=%x\n", 7u, -3, "node", 255);
    HttpBufferPrintf(&b, "%s", "");
    EXPECT_STREQ(b.data, "HTTP/1.1 200 OK\nCID=7\nLEN=-3\nNAME=node\nHEX=ff\n");
    EXPECT_EQ(b.datalen, (int)strlen(b.data));
    HttpBufferFree(&b);
}

// Pieces at and beyond the 1024-byte scratch area are appended whole.
TEST(HttpBufferPrintf, LongPiecesAreNotCut)
{
    for (size_t length : {1022u, 1023u, 1024u, 1025u, 5000u}) {
        SCOPED_TRACE(length);
        HBUF b = {};
        std::string value(length - 5, 'v');
        HttpBufferPrintf(&b, "DATA=%s", value.c_str());
        EXPECT_EQ(std::string(b.data, b.datalen), "DATA=" + value);
        HttpBufferFree(&b);
    }
}

TEST(HttpBufferPatchLength, FiveDigitPlaceholder)
{
    const struct {
        int value;
        const char* patched;
        int result;
        // clang-format off
    } cases[] = {
        {42, "Content-Length:    42\nBODY", 5},
        {12345, "Content-Length: 12345\nBODY", 5},
        {0, "Content-Length:     0\nBODY", 5},
        {99999, "Content-Length: 99999\nBODY", 5},
        {-1, "Content-Length:    -1\nBODY", 5},
        // Six digits would overwrite the LF and the body: the placeholder stays.
        {123456, "Content-Length: nnnnn\nBODY", 6},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TextBuffer b("Content-Length: nnnnn\nBODY");
        int index = (int)strlen("Content-Length: ");
        EXPECT_EQ(HttpBufferPatchLength(&b.hbuf, index, c.value), c.result);
        EXPECT_EQ(std::string(b.hbuf.data, b.hbuf.datalen), c.patched);
        EXPECT_EQ(b.hbuf.datalen, 26);
    }
}

// A reply built the way the gateway builds one: header with placeholder, then body.
TEST(HttpBufferPatchLength, ReplyBuiltAfterTheBody)
{
    HBUF b = {};
    HttpBufferAppend(&b, "HTTP/1.1 200 OK\nContent-Length: ");
    int placeholder = b.datalen;
    HttpBufferAppend(&b, "nnnnn\n\n");
    int bodyStart = b.datalen;
    HttpBufferPrintf(&b, "RESULT=%d\nCMD=%s\n", 0, "PONG");
    HttpBufferPatchLength(&b, placeholder, b.datalen - bodyStart);
    EXPECT_STREQ(b.data, "HTTP/1.1 200 OK\nContent-Length:    18\n\nRESULT=0\nCMD=PONG\n");
    HttpBufferFree(&b);
}

TEST(HttpBufferTake, CopiesFromReadPosition)
{
    TextBuffer src("HEADER\nbody bytes");
    src.hbuf.readpos = 7;
    HBUF dst = {};
    HttpBufferTake(&src.hbuf, &dst, 4);
    EXPECT_EQ(dst.capacity, 4);
    EXPECT_EQ(dst.datalen, 4);
    EXPECT_EQ(dst.readpos, 0);
    EXPECT_STREQ(dst.data, "body");
    EXPECT_EQ(src.hbuf.readpos, 7);
    EXPECT_EQ(src.hbuf.datalen, 17);
    EXPECT_STREQ(src.hbuf.data, "HEADER\nbody bytes");

    // A destination that holds a block gets a new one (the old one freed), and a count of
    // zero gives an empty text.
    HttpBufferTake(&src.hbuf, &dst, 0);
    EXPECT_EQ(dst.datalen, 0);
    ASSERT_NE(dst.data, nullptr);
    EXPECT_STREQ(dst.data, "");
    HttpBufferFree(&dst);
}

TEST(ParseVersionString, TableOfVersions)
{
    const struct {
        const char* text;
        uint32_t version;
        // clang-format off
    } cases[] = {
        {"1.0", 0x1},        {"1.1", 0x10001},   {"0.5", 0x50001},  {"", 0x1},
        {"2", 0x2},          {"1.1.3", 0x10001}, {" 1.2", 0x20001}, {"1. 7", 0x70001},
        {"3.x", 0x3},        {"x.4", 0x40001},   {"+2.-1", 0xFFFF0002},
        {"65537.1", 0x10001}, {nullptr, 0x1},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(ParseVersionString(c.text), c.version);
    }
    // Only the first 99 characters count.
    std::string longText = std::string(98, ' ') + "3.5";
    EXPECT_EQ(ParseVersionString(longText.c_str()), 0x3u);
    // The gateway compares versions as integers.
    EXPECT_LT(ParseVersionString("2"), ParseVersionString("1.1"));
}

namespace {

// The winsock calls of the test, in one place.
struct Winsock {
    decltype(&::WSAStartup) startup = ::WSAStartup;
    decltype(&::socket) socket = ::socket;
    decltype(&::bind) bind = ::bind;
    decltype(&::listen) listen = ::listen;
    decltype(&::getsockname) getsockname = ::getsockname;
    decltype(&::connect) connect = ::connect;
    decltype(&::accept) accept = ::accept;
    decltype(&::send) send = ::send;
    decltype(&::recv) recv = ::recv;
    decltype(&::shutdown) shutdown = ::shutdown;
    decltype(&::closesocket) closesocket = ::closesocket;
};

// A connected loopback pair: the readers read `reader`, the test writes `peer` from a
// thread of its own, so a write larger than the socket buffers cannot block the test.
struct SocketPair : testing::Test {
    Winsock ws;
    SOCKET reader = INVALID_SOCKET;
    SOCKET peer = INVALID_SOCKET;
    std::thread writer;
    HBUF hbuf = {};

    void SetUp() override
    {
        ASSERT_TRUE(ws.startup && ws.socket && ws.bind && ws.listen && ws.getsockname && ws.connect && ws.accept &&
                    ws.send && ws.recv && ws.shutdown && ws.closesocket);
        WSADATA data;
        ASSERT_EQ(ws.startup(MAKEWORD(2, 2), &data), 0);
        SOCKET listener = ws.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_NE(listener, INVALID_SOCKET);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = 0x0100007F;  // 127.0.0.1 in network order
        int length = sizeof address;
        ASSERT_EQ(ws.bind(listener, (sockaddr*)&address, sizeof address), 0);
        ASSERT_EQ(ws.listen(listener, 1), 0);
        ASSERT_EQ(ws.getsockname(listener, (sockaddr*)&address, &length), 0);
        peer = ws.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_EQ(ws.connect(peer, (sockaddr*)&address, sizeof address), 0);
        reader = ws.accept(listener, nullptr, nullptr);
        ws.closesocket(listener);
        ASSERT_NE(reader, INVALID_SOCKET);
    }
    void TearDown() override
    {
        if (writer.joinable())
            writer.join();
        if (peer != INVALID_SOCKET)
            ws.closesocket(peer);
        if (reader != INVALID_SOCKET)
            ws.closesocket(reader);
        HttpBufferFree(&hbuf);
    }

    // Sends the bytes, then ends the peer's side when asked (the reader then sees the
    // connection closed once it has read them).
    void Send(const std::string& bytes, bool thenClose)
    {
        writer = std::thread([this, bytes, thenClose] {
            for (size_t done = 0; done < bytes.size();) {
                int sent = ws.send(peer, bytes.data() + done, (int)(bytes.size() - done), 0);
                if (sent <= 0)
                    return;
                done += sent;
            }
            if (thenClose)
                ws.shutdown(peer, SD_SEND);
        });
    }

    // Sends small requests completely before the test reads, so that the first receive
    // sees all of them.
    void SendAll(const std::string& bytes, bool thenClose)
    {
        Send(bytes, thenClose);
        writer.join();
    }

    // Moves readpos past the header text, as a caller does before reading the body.
    void SkipHeader(const char* header) { hbuf.readpos += (int)strlen(header); }
};

}  // namespace

TEST_F(SocketPair, HeaderCutsAtItsEndThenBodyFollows)
{
    const struct {
        std::string request;
        const char* header;
        std::string body;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 200 OK\r\nContent-Length: 5\n", "hello"},
        // An LF LF held before a later CR LF CR LF: the cut is at the CR LF CR LF.
        {"X: 1\n\nY\r\n\r\nZ", "X: 1\n\nY\n", "Z"},
        {"POST / HTTP/1.0\nContent-length: 3\n\nA=1", "POST / HTTP/1.0\nContent-length: 3\n", "A=1"},
    };
    std::string all;
    for (const auto& c : cases)
        all += c.request;
    SendAll(all, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        char* header = HttpReadHeader(reader, &hbuf);
        ASSERT_NE(header, nullptr);
        EXPECT_STREQ(header, c.header);
        SkipHeader(header);
        char* body = HttpReadBody(reader, &hbuf, (int)c.body.size());
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(std::string(body, c.body.size()), c.body);
        hbuf.readpos += (int)c.body.size();
    }
    // The peer has closed: the next header read fails and frees the buffer.
    EXPECT_EQ(HttpReadHeader(reader, &hbuf), nullptr);
    EXPECT_TRUE(IsZero(hbuf));
}

// A header longer than the first block and a body longer than what arrived with it:
// both readers grow the block and receive until they have everything.
TEST_F(SocketPair, LargeHeaderAndBodyGrowTheBlock)
{
    std::string header = "HTTP/1.1 200 OK\r\n";
    while (header.size() < 20000)
        header += "X-Filler: " + std::string(60, 'f') + "\r\n";
    std::string body;
    for (int i = 0; body.size() < 300000; ++i)
        body += "LINE=" + std::to_string(i) + "\n";
    Send(header + "\r\n" + body, false);

    char* text = HttpReadHeader(reader, &hbuf);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), header.substr(0, header.size() - 2) + "\n");
    EXPECT_GE(hbuf.capacity, 20000);
    EXPECT_EQ(hbuf.data[hbuf.capacity], '\0');
    SkipHeader(text);
    char* received = HttpReadBody(reader, &hbuf, (int)body.size());
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(std::string(received, body.size()), body);
    EXPECT_EQ(received[body.size()], '\0');
    EXPECT_LE(hbuf.datalen, hbuf.capacity);
}

// After more than 2048 bytes have been read, the header reader moves what is unread to
// the start of the block before it reads on.
TEST_F(SocketPair, SecondRequestAfterALongBody)
{
    std::string body(3000, 'b');
    SendAll("H: 1\n\n" + body + "H: 2\n\nsecond", true);
    char* text = HttpReadHeader(reader, &hbuf);
    ASSERT_STREQ(text, "H: 1\n");
    SkipHeader(text);
    ASSERT_NE(HttpReadBody(reader, &hbuf, 3000), nullptr);
    hbuf.readpos += 3000;

    text = HttpReadHeader(reader, &hbuf);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "H: 2\n");
    EXPECT_EQ(hbuf.readpos, 0);
    EXPECT_EQ(text, hbuf.data);
    SkipHeader(text);
    char* second = HttpReadBody(reader, &hbuf, 6);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::string(second, 6), "second");
}

// The bytes skipped before a body are the control bytes the header left; a body that
// starts with a byte of 0x80 or above keeps it.
TEST_F(SocketPair, BodyKeepsHighBytes)
{
    const std::string bodies[] = {"\xE9t\xE9", "\x80", "\xFF\xFE", "\xA0=1"};
    std::string all;
    for (const std::string& b : bodies)
        all += "H: x\r\n\r\n" + b;
    SendAll(all, true);
    for (const std::string& b : bodies) {
        SCOPED_TRACE((int)(unsigned char)b[0]);
        char* text = HttpReadHeader(reader, &hbuf);
        ASSERT_NE(text, nullptr);
        SkipHeader(text);
        char* body = HttpReadBody(reader, &hbuf, (int)b.size());
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(std::string(body, b.size()), b);
        hbuf.readpos += (int)b.size();
    }
}

// A header that never ends is given up at HTTP_MAX_HEADER_SIZE bytes (the block having
// grown to twice that at most); the buffer is freed and the rest stays unread.
TEST_F(SocketPair, HeaderSizeIsCapped)
{
    const int sent = 4 * HTTP_MAX_HEADER_SIZE;
    Send(std::string(sent, 'h'), true);
    EXPECT_EQ(HttpReadHeader(reader, &hbuf), nullptr);
    EXPECT_TRUE(IsZero(hbuf));
    int unread = 0;
    char chunk[4096];
    for (int got; (got = ws.recv(reader, chunk, sizeof chunk, 0)) > 0;)
        unread += got;
    EXPECT_GE(unread, sent - 2 * HTTP_MAX_HEADER_SIZE);
}

// A header just below the cap is still read.
TEST_F(SocketPair, HeaderJustBelowTheCap)
{
    std::string header(HTTP_MAX_HEADER_SIZE - 4, 'h');
    Send(header + "\r\n\r\n", false);
    char* text = HttpReadHeader(reader, &hbuf);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(strlen(text), header.size() + 1);
}

TEST_F(SocketPair, BodyLengthIsCapped)
{
    const int lengths[] = {HTTP_MAX_BODY_LENGTH + 1, -1, INT_MAX};
    for (int length : lengths) {
        SCOPED_TRACE(length);
        HttpBufferAppend(&hbuf, "held");
        // Refused before any receive: the test has sent nothing and does not hang.
        EXPECT_EQ(HttpReadBody(reader, &hbuf, length), nullptr);
        EXPECT_TRUE(IsZero(hbuf));
    }
}

TEST_F(SocketPair, ClosedConnectionFreesTheBuffer)
{
    SendAll("H: 1\r\n\r\nshort", true);
    char* text = HttpReadHeader(reader, &hbuf);
    ASSERT_NE(text, nullptr);
    SkipHeader(text);
    EXPECT_EQ(HttpReadBody(reader, &hbuf, 100), nullptr);
    EXPECT_TRUE(IsZero(hbuf));
}

TEST_F(SocketPair, EmptyBodyOnAnEmptyRecord)
{
    char* body = HttpReadBody(reader, &hbuf, 0);
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body, "");
}
