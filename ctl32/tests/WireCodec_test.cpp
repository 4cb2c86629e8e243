/*
 * Checks that requests are built byte for byte and that a received byte stream is cut back into
 * messages, all without a socket. Replies and raw blocks made by two small helpers are fed to a
 * WireStream in chosen chunks and taken out with Next until it answers something other than
 * kMessage. The frames are then asked for their verb, fields and numbers, and a WireSequence
 * gathers the pieces of one long answer. Two tests fill a frame's body and length by hand, which
 * checks field parsing apart from the cutting.
 */
#include "WireCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A reply exactly as the gateway frames it: five-digit padded length, LF lines.
std::string Reply(const std::string& body)
{
    char length[16];
    // The width of 5 pads with spaces on the left: a 24-byte body gives three spaces and 24, so
    // the parser must skip several blanks after the colon.
    snprintf(length, sizeof length, "%5d", (int)body.size());
    return std::string("HTTP/1.1 200 OK\nServer: Corvane Gateway/1.1 (Windows NT)\n"
                       "Content-Type: application/x-www-form-urlencoded\nContent-Length: ") +
           length + "\nConnection: Keep-Alive\n\n" + body;
}

// A block without an HTTP status line. Its frame must come out with raw set and the verb NC_DATA,
// though the body needs no CMD line.
std::string RawBlock(const std::string& body)
{
    return "NC_DATA\nContent-Length: " + std::to_string(body.size()) + "\n\n" + body;
}

// What one frame gave: its verb, body and whether it was raw.
struct Taken {
    std::string verb;
    std::string body;
    bool raw;
    // gtest needs this to compare whole vectors of frames in one EXPECT_EQ.
    bool operator==(const Taken& o) const { return verb == o.verb && body == o.body && raw == o.raw; }
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Taken.
// PrintToString escapes the line ends of the body, which keeps a failure readable.
void PrintTo(const Taken& t, std::ostream* out)
{
    *out << "{" << t.verb << ", " << testing::PrintToString(t.body) << (t.raw ? ", raw}" : "}");
}

}  // namespace

TEST(WireCodec, RequestsAreThePostBytesOfThePeers)
{
    // The length counts the body alone: CMD=HEARTBEAT is 13 bytes. The spelling Content-length and
    // the CR LF ends are part of the expected bytes.
    EXPECT_EQ("POST /gateway HTTP/1.1\r\nUser-Agent: Zorbix\r\nContent-length: 13\r\n\r\nCMD=HEARTBEAT",
              WirePost("CMD=HEARTBEAT"));
    EXPECT_EQ("POST /gateway HTTP/1.1\r\nUser-Agent: Zorbix\r\nContent-length: 0\r\n\r\n", WirePost(""));
    // Each field follows the CMD line as NAME=value and an LF, so the result can be compared with
    // a hand-written body passed through WirePost.
    EXPECT_EQ(WirePost("CMD=HANGUP\nCONNECTION_ID=7\n"), WireRequest("HANGUP", {{"CONNECTION_ID", "7"}}));
    EXPECT_EQ(WirePost("CMD=ACK\n"), WireRequest("ACK", {}));
    EXPECT_EQ("NC_DATA\r\nContent-Length: 6\r\n\r\nCID=1\n", WireRawBlock("CID=1\n"));
    // A notification request ends with an empty line; the relay verbs above do not.
    EXPECT_EQ(WirePost("CMD=USERSTATUS\nUSER=bob\n\n"), WireNotificationRequest("USERSTATUS", {{"USER", "bob"}}));
    // The text already ends in LF; the call adds one more, which makes the closing empty line.
    EXPECT_EQ(WirePost("CMD=GETFILEINFO\n\n"), WireNotificationPost("CMD=GETFILEINFO\n"));
}

// Each case is fed in the given chunks; every frame taken after each chunk is recorded.
TEST(WireCodec, StreamsCutIntoMessages)
{
    const std::string open = Reply("CMD=OPEN_REPLY\nRESULT=0\n");
    const std::string beat = Reply("CMD=HEARTBEAT\n");
    const std::string data = RawBlock("CID=3\nSEQ=1\nDATA=ab\n");
    const Taken openTaken = {"OPEN_REPLY", "CMD=OPEN_REPLY\nRESULT=0\n", false};
    const Taken beatTaken = {"HEARTBEAT", "CMD=HEARTBEAT\n", false};
    const Taken dataTaken = {"NC_DATA", "CID=3\nSEQ=1\nDATA=ab\n", true};
    const struct {
        const char* name;
        // An empty list stands for the OPEN_REPLY message cut into single bytes; the loop below
        // fills it in.
        std::vector<std::string> chunks;
        std::vector<Taken> taken;
        WireStream::Take last;  // what Next says once the frames are out
        // An unfinished or badly framed message stays in the stream whole. The partial header is
        // 16 + 18 = 34 bytes; the reply without Content-Length is 16 + 10 + 1 + 8 = 35.
        size_t held;            // bytes still held at the end
    } cases[] = {
        {"one whole reply", {open}, {openTaken}, WireStream::kNeedMore, 0},
        {"split in the header", {open.substr(0, 20), open.substr(20)}, {openTaken}, WireStream::kNeedMore, 0},
        {"split at the empty line",
         {open.substr(0, open.find("\n\n") + 1), open.substr(open.find("\n\n") + 1)},
         {openTaken},
         WireStream::kNeedMore,
         0},
        {"split in the body",
         {open.substr(0, open.size() - 3), open.substr(open.size() - 3)},
         {openTaken},
         WireStream::kNeedMore,
         0},
        {"byte by byte", {}, {openTaken}, WireStream::kNeedMore, 0},
        {"two messages in one read", {open + beat}, {openTaken, beatTaken}, WireStream::kNeedMore, 0},
        {"a message and part of the next", {open + beat.substr(0, 30)}, {openTaken}, WireStream::kNeedMore, 30},
        {"a raw block between replies",
         {beat + data + open},
         {beatTaken, dataTaken, openTaken},
         WireStream::kNeedMore,
         0},
        {"partial header only", {"HTTP/1.1 200 OK\nContent-Length: 5\n"}, {}, WireStream::kNeedMore, 34},
        {"CR LF header",
         {"NC_DATA\r\nContent-Length: 6\r\n\r\nCID=1\n"},
         {{"NC_DATA", "CID=1\n", true}},
         WireStream::kNeedMore,
         0},
        {"no Content-Length", {"HTTP/1.1 200 OK\nServer: x\n\nCMD=ACK\n"}, {}, WireStream::kBadFraming, 35},
        {"negative length", {"HTTP/1.1 200 OK\nContent-Length: -4\n\nCMD=ACK\n"}, {}, WireStream::kBadFraming, 44},
        {"length not a number", {"HTTP/1.1 200 OK\nContent-Length: ab\n\nCMD=ACK\n"}, {}, WireStream::kBadFraming, 44},
        {"bad framing after a good message", {open + "X\nY\n\n"}, {openTaken}, WireStream::kBadFraming, 5},
        {"empty body", {"HTTP/1.1 200 OK\nContent-Length:     0\n\n"}, {{"", "", false}}, WireStream::kNeedMore, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> chunks = c.chunks;
        if (chunks.empty())
            for (char ch : open)
                chunks.push_back(std::string(1, ch));
        WireStream stream(4);  // small, so that it must grow and move
        std::vector<Taken> taken;
        WireStream::Take last = WireStream::kNeedMore;
        for (const std::string& chunk : chunks) {
            stream.Feed(chunk.data(), chunk.size());
            // One chunk may complete several messages, so Next is called until it gives no more;
            // its answer after the last chunk is what c.last is compared with. The body is copied
            // by its length, not as a NUL-ended string.
            WireFrame frame;
            while ((last = stream.Next(frame)) == WireStream::kMessage)
                taken.push_back({frame.Verb(), std::string(frame.body, frame.length), frame.raw});
        }
        EXPECT_EQ(c.taken, taken);
        EXPECT_EQ(c.last, last);
        EXPECT_EQ(c.held, stream.Held());
    }
}

TEST(WireCodec, FrameKeepsTheWholeMessage)
{
    const std::string reply = Reply("CMD=ACK\n");
    WireStream stream;
    stream.Feed(reply.data(), reply.size());
    WireFrame frame;
    ASSERT_EQ(WireStream::kMessage, stream.Next(frame));
    EXPECT_EQ(reply, frame.Whole());
    // CMD=ACK and its LF make 8 bytes, so headLength must cover the whole header, including the
    // empty line that ends it.
    EXPECT_EQ(reply.size() - 8, frame.headLength);
}

TEST(WireCodec, FieldsOfABody)
{
    const struct {
        const char* body;
        const char* name;
        // Tells a field that is present but empty from one that is missing, since Text gives an
        // empty string for both.
        bool found;
        const char* value;
        // clang-format off
    } cases[] = {
        {"CMD=OPEN_REPLY\nRESULT=0\n", "RESULT", true, "0"},
        {"CMD=OPEN_REPLY\r\nRESULT=12\r\n", "RESULT", true, "12"},
        {"CMD=X\nresult=3\n", "RESULT", true, "3"},  // case ignored
        {"CMD=X\nRESULT=1\nRESULT=2\n", "RESULT", true, "1"},  // the first wins
        {"CMD=X\nRESULTS=1\n", "RESULT", false, ""},
        {"CMD=X\nMSG=a=b\n", "MSG", true, "a=b"},
        {"CMD=X\nEMPTY=\n", "EMPTY", true, ""},
        {"CMD=X\nLAST=end", "LAST", true, "end"},  // no final LF
        {"", "CMD", false, ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        WireFrame frame;
        frame.body = c.body;
        frame.length = strlen(c.body);
        EXPECT_EQ(c.found, frame.Has(c.name));
        EXPECT_EQ(c.value, frame.Text(c.name));
    }

    const char body[] = "CMD=BROWSE_REPLY\r\nNAME=a=b\nFLAG\n\nMORE=1\r\n";
    // The list keeps the order of the lines. NAME=a=b is cut at the first equals sign, a line
    // without one becomes a name with an empty value, and an empty line still gives an entry.
    WireFieldList expected = {{"CMD", "BROWSE_REPLY"}, {"NAME", "a=b"}, {"FLAG", ""}, {"", ""}, {"MORE", "1"}};
    // sizeof counts the NUL of the literal, which is not part of the body.
    EXPECT_EQ(expected, ParseWireFields(body, sizeof body - 1));
}

TEST(WireCodec, NumbersVerbsAndMore)
{
    const struct {
        const char* body;
        // A raw frame has the verb NC_DATA whatever its body says: the last case carries
        // CMD=HEARTBEAT and still counts as data, not as a heartbeat.
        bool raw;
        const char* verb;
        bool data, heartbeat, more;
        // What Number gives for ID with -1 as the default. The default stands for a missing field
        // only: ID=x is present but not a number, and gives 0.
        long id;
        // clang-format off
    } cases[] = {
        {"CMD=BROWSE_REPLY\nMORE=1\nID=42\n", false, "BROWSE_REPLY", false, false, true, 42},
        {"CMD=BROWSE_REPLY\nMORE=0\n", false, "BROWSE_REPLY", false, false, false, -1},
        {"CMD=BROWSE_REPLY\n", false, "BROWSE_REPLY", false, false, false, -1},
        {"CMD=HEARTBEAT\r\n", false, "HEARTBEAT", false, true, false, -1},
        {"CMD=NC_DATA\nID=x\n", false, "NC_DATA", true, false, false, 0},
        {"CID=1\nCMD=HEARTBEAT\n", true, "NC_DATA", true, false, false, -1},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        WireFrame frame;
        frame.raw = c.raw;
        frame.body = c.body;
        frame.length = strlen(c.body);
        EXPECT_EQ(c.verb, frame.Verb());
        EXPECT_EQ(c.data, frame.IsData());
        EXPECT_EQ(c.heartbeat, frame.IsHeartbeat());
        EXPECT_EQ(c.more, frame.HasMore());
        EXPECT_EQ(c.id, frame.Number("ID", -1));
    }
}

TEST(WireCodec, MoreSequencesEndWithThePieceWithoutMore)
{
    const struct {
        // MORE=1 announces another piece; MORE=0 and a missing MORE line both end the sequence. In
        // the third case the piece with NAME=late comes after the end and must not be taken.
        std::vector<std::string> pieces;
        size_t taken;  // pieces Add took before it said last
        std::vector<std::string> names;
    } cases[] = {
        {{"CMD=BROWSE_REPLY\nNAME=a\nMORE=0\n"}, 1, {"a"}},
        {{"CMD=BROWSE_REPLY\nNAME=a\n"}, 1, {"a"}},
        {{"CMD=BROWSE_REPLY\nNAME=a\nNAME=b\nMORE=1\n", "CMD=BROWSE_REPLY\nNAME=c\nMORE=1\n",
          "CMD=BROWSE_REPLY\nNAME=d\nMORE=0\n", "CMD=BROWSE_REPLY\nNAME=late\n"},
         3,
         {"a", "b", "c", "d"}},
        {{"CMD=BROWSE_REPLY\r\nMORE=1\r\n", "CMD=BROWSE_REPLY\r\nNAME=z\r\n"}, 2, {"z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pieces.front());
        // All pieces arrive in one read, as a long list often does.
        std::string bytes;
        for (const std::string& piece : c.pieces)
            bytes += Reply(piece);
        WireStream stream;
        stream.Feed(bytes.data(), bytes.size());
        WireSequence sequence;
        WireFrame frame;
        bool last = false;
        // last is tested before Next is called, so no further message is taken off the stream once
        // the sequence has ended.
        while (!last && stream.Next(frame) == WireStream::kMessage)
            last = sequence.Add(frame);
        EXPECT_TRUE(last);
        EXPECT_EQ(c.taken, sequence.Pieces().size());
        // Values gathers the field over all pieces in order of arrival, repeats within one piece
        // included: a and b come from the first, c from the second, d from the third.
        EXPECT_EQ(c.names, sequence.Values("NAME"));
    }
}
