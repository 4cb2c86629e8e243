// File uploads: CFileTransfer on its own in a temp folder, then PUTFILE, PUTFILELINK,
// GETFILEINFO and the GET of a link against the real gatehub.exe, whose program folder is
// the tests' folder (each test uploads into a subfolder of its own).
#include "Database.h"
#include "FileTransfer.h"

#include "RelayFixture.h"
#include "TempFolder.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Bytes of every value, so that the yEnc escapes are crossed too.
std::string Pattern(size_t length, int seed)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = (char)((i * 7 + seed) & 0xFF);
    return bytes;
}

std::string NewSubfolderName()
{
    return "fttest-" + NewGuidText(false);
}

// Identities of uploading connections; only compared, never used.
CNodeConnection* const CONNECTION_A = reinterpret_cast<CNodeConnection*>(0x1000);
CNodeConnection* const CONNECTION_B = reinterpret_cast<CNodeConnection*>(0x2000);

}  // namespace

// ---------------------------------------------------------------------------------------
// Names

TEST(FileNames, OnlyPlainNamesInsideTheFolderPass)
{
    struct Case {
        const char* name;
        bool plain;
    };
    // clang-format off
    const Case cases[] = {
        {"twl-custom.dat", true},
        {".profile", true},
        {"COM10", true},
        {"a b.txt", true},
        {"", false},
        {".", false},
        {"..", false},
        {"...", false},
        {"..\\gateway.db", false},
        {"../gateway.db", false},
        {"a..b", false},
        {"updates\\x.dat", false},
        {"updates/x.dat", false},
        {"\\x.dat", false},
        {"C:\\x.dat", false},
        {"C:x.dat", false},
        {"\\\\server\\share\\x.dat", false},
        {"x.dat:stream", false},
        {"x*.dat", false},
        {"x?.dat", false},
        {"x\".dat", false},
        {"x|y", false},
        {"x<y>", false},
        {"x\ty", false},
        {"x\ny", false},
        {"name.", false},
        {"name ", false},
        {"CON", false},
        {"con.txt", false},
        {"NUL", false},
        {"Aux.dat", false},
        {"prn", false},
        {"COM1", false},
        {"lpt9.log", false},
        {"CONOUT$", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.name)));
        EXPECT_EQ(c.plain, IsPlainFileName(c.name));
        EXPECT_EQ(c.plain, IsSubfolderFile(c.name, "x.dat"));
        EXPECT_EQ(c.plain, IsSubfolderFile("updates", c.name));
    }
    EXPECT_FALSE(IsPlainFileName(nullptr));
    // The folder itself is no place for peers' files.
    EXPECT_FALSE(IsSubfolderFile(nullptr, "x.dat"));
    EXPECT_FALSE(IsSubfolderFile("", "x.dat"));
}

// ---------------------------------------------------------------------------------------
// CFileTransfer

class FileTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = m_temp.Path();
        Restart(FileTransferLimits());
    }
    void TearDown() override { m_transfer.reset(); }
    void Restart(const FileTransferLimits& limits) { m_transfer.reset(new CFileTransfer(m_folder, limits)); }

    bool Chunk(int fileLength, int offset, const std::string& bytes, bool more, CNodeConnection* owner = CONNECTION_A,
               const char* name = "file.dat", const char* subfolder = "updates")
    {
        return m_transfer->AddData(subfolder, name, fileLength, offset, bytes.data(), (int)bytes.size(), more, owner);
    }
    // A whole upload in one chunk; whether its file was written.
    bool Upload(const char* name, CNodeConnection* owner = CONNECTION_A)
    {
        const std::string bytes = Pattern(16, 4);
        RemoveFile(m_folder + "updates\\" + name);
        Chunk(16, 0, bytes, false, owner, name);
        return Written(name) == bytes;
    }
    std::string Written(const char* name = "file.dat") { return ReadWholeFile(m_folder + "updates\\" + name); }
    bool WasWritten(const char* name = "file.dat") { return FileExists(m_folder + "updates\\" + name); }

    TempFolder m_temp{"filetransfer"};
    std::string m_folder;
    std::unique_ptr<CFileTransfer> m_transfer;
};

TEST_F(FileTransferTest, AFileIsReplacedOnlyWhenEveryByteCameInOrder)
{
    const std::string a = Pattern(1000, 1), b = Pattern(1000, 2), c = Pattern(500, 3);
    const std::string whole = a + b + c, old = "the file that was there";
    struct Step {
        int offset;
        const std::string* bytes;
        bool more;
        bool found;  // the chunk found its upload
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool replaced;  // by a + b + c
    };
    const Case cases[] = {
        {"three chunks", {{0, &a, true, true}, {1000, &b, true, true}, {2000, &c, false, true}}, true},
        {"a chunk at offset 0 starts again",
         {{0, &b, true, true}, {0, &a, true, true}, {1000, &b, true, true}, {2000, &c, false, true}},
         true},
        {"a lost chunk ends the upload", {{0, &a, true, true}, {2000, &c, false, true}}, false},
        {"a misordered chunk ends the upload",
         {{0, &a, true, true}, {2000, &c, true, true}, {1000, &b, true, false}, {2000, &c, false, false}},
         false},
        {"a repeated chunk ends the upload",
         {{0, &a, true, true}, {1000, &b, true, true}, {1000, &b, true, true}, {2000, &c, false, false}},
         false},
        {"a chunk that overruns the length ends the upload",
         {{0, &a, true, true}, {1000, &b, true, true}, {2000, &b, false, true}},
         false},
        {"the last chunk before every byte came", {{0, &a, true, true}, {1000, &b, false, true}}, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CreateDirectoryA((m_folder + "updates").c_str(), nullptr);
        ASSERT_TRUE(WriteWholeFile(m_folder + "updates\\file.dat", old));
        for (const Step& step : test.steps) {
            EXPECT_EQ(step.found, Chunk(2500, step.offset, *step.bytes, step.more)) << step.offset;
            if (step.more) {
                EXPECT_EQ(old, Written());
            }
        }
        EXPECT_TRUE(Written() == (test.replaced ? whole : old))
            << "the file differs (" << Written().size() << " bytes)";
        EXPECT_EQ(0u, m_transfer->GetUploadCount());
        // Written through a temporary name that does not stay behind.
        EXPECT_EQ(std::vector<std::string>{m_folder + "updates\\file.dat"}, FilesMatching(m_folder + "updates\\", "*"));
    }
}

TEST_F(FileTransferTest, ChunksWithoutAnUploadAndNamesOutsideASubfolderWriteNothing)
{
    const std::string bytes = Pattern(10, 0);
    EXPECT_FALSE(Chunk(10, 5, bytes, false));  // no upload started
    EXPECT_FALSE(Chunk(0, 0, "", false));      // a length of 0
    EXPECT_FALSE(Chunk(-5, 0, bytes, false));  // a negative length
    EXPECT_FALSE(Chunk(10, 0, bytes, false, CONNECTION_A, "..\\file.dat"));
    EXPECT_FALSE(Chunk(10, 0, bytes, false, CONNECTION_A, "file.dat", "..\\updates"));
    EXPECT_FALSE(Chunk(10, 0, bytes, false, CONNECTION_A, "file.dat", "C:\\"));
    EXPECT_FALSE(Chunk(10, 0, bytes, false, CONNECTION_A, "file.dat", ""));  // the folder itself
    EXPECT_FALSE(WasWritten());
    EXPECT_FALSE(FileExists(m_folder + "file.dat"));
    EXPECT_EQ(0u, m_transfer->GetUploadCount());
}

TEST_F(FileTransferTest, UploadsAreKeptApartByConnectionAndName)
{
    const std::string a = Pattern(100, 1), b = Pattern(100, 2), c = Pattern(100, 3);
    ASSERT_TRUE(Chunk(200, 0, a, true, CONNECTION_A));
    ASSERT_TRUE(Chunk(200, 0, b, true, CONNECTION_B));                         // the same file from another connection
    ASSERT_TRUE(Chunk(200, 0, c, true, CONNECTION_A, "FILE.DAT", "UPDATES"));  // same names in other letters: a restart
    ASSERT_TRUE(Chunk(200, 0, a, true, CONNECTION_A, "other.dat"));
    EXPECT_EQ(3u, m_transfer->GetUploadCount());
    EXPECT_FALSE(Chunk(200, 100, a, false, CONNECTION_A, "file.dat", "elsewhere"));  // another subfolder: no upload

    ASSERT_TRUE(Chunk(200, 100, a, false, CONNECTION_B));
    EXPECT_EQ(b + a, Written());
    ASSERT_TRUE(Chunk(200, 100, a, false, CONNECTION_A));
    EXPECT_EQ(c + a, Written());  // A's restarted upload, written over B's file
    ASSERT_TRUE(Chunk(200, 100, b, false, CONNECTION_A, "other.dat"));
    EXPECT_EQ(a + b, Written("other.dat"));
    EXPECT_EQ(0u, m_transfer->GetUploadCount());
}

TEST_F(FileTransferTest, UploadsHoldOnlyWhatArrivedAndNoMoreThanTheLimits)
{
    FileTransferLimits limits;
    limits.maxFileLength = 1000;
    limits.maxUploadsPerConnection = 2;
    limits.maxUploads = 3;
    limits.maxHeldBytes = 1500;
    Restart(limits);
    const std::string bytes = Pattern(100, 1);

    // The announced length is not reserved.
    ASSERT_TRUE(Chunk(1000, 0, bytes, true, CONNECTION_A, "a1.dat"));
    EXPECT_EQ(100u, m_transfer->GetHeldBytes());
    EXPECT_FALSE(Chunk(1001, 0, bytes, true, CONNECTION_A, "big.dat"));  // above the length limit
    ASSERT_TRUE(Chunk(1000, 0, bytes, true, CONNECTION_A, "a2.dat"));
    EXPECT_FALSE(Upload("a3.dat", CONNECTION_A));  // the connection has two open
    ASSERT_TRUE(Chunk(1000, 0, bytes, true, CONNECTION_B, "b1.dat"));
    EXPECT_FALSE(Upload("b2.dat", CONNECTION_B));  // three open in all
    EXPECT_EQ(3u, m_transfer->GetUploadCount());

    // Growing past the bytes all uploads may hold ends the upload that grows.
    const std::string big = Pattern(900, 2);
    ASSERT_TRUE(Chunk(1000, 100, big, true, CONNECTION_A, "a1.dat"));
    EXPECT_EQ(1000u + 100 + 100, m_transfer->GetHeldBytes());
    EXPECT_TRUE(Chunk(1000, 100, big, true, CONNECTION_B, "b1.dat"));
    EXPECT_EQ(2u, m_transfer->GetUploadCount());
    EXPECT_FALSE(Chunk(1000, 1000, "", false, CONNECTION_B, "b1.dat"));

    // A connection that closes gives its room back.
    m_transfer->DiscardUploadsOf(CONNECTION_A);
    EXPECT_EQ(0u, m_transfer->GetUploadCount());
    EXPECT_EQ(0u, m_transfer->GetHeldBytes());
    EXPECT_FALSE(Chunk(1000, 100, big, false, CONNECTION_A, "a2.dat"));
    EXPECT_TRUE(Upload("a3.dat", CONNECTION_A));
    EXPECT_FALSE(WasWritten("a1.dat"));
}

TEST_F(FileTransferTest, AnUploadThatOutlivesItsLifetimeIsDiscarded)
{
    FileTransferLimits limits;
    limits.lifetimeMs = 100;
    Restart(limits);
    const std::string a = Pattern(100, 1), b = Pattern(100, 2);
    ASSERT_TRUE(Chunk(200, 0, a, true, CONNECTION_A, "late.dat"));
    ASSERT_TRUE(Chunk(200, 0, a, true, CONNECTION_A, "swept.dat"));
    Sleep(250);
    m_transfer->DiscardExpired();
    EXPECT_EQ(0u, m_transfer->GetUploadCount());
    EXPECT_FALSE(Chunk(200, 100, b, false, CONNECTION_A, "late.dat"));
    EXPECT_FALSE(WasWritten("late.dat"));

    // Any chunk also sweeps the uploads of every connection.
    ASSERT_TRUE(Chunk(200, 0, a, true, CONNECTION_B, "late.dat"));
    Sleep(250);
    ASSERT_TRUE(Chunk(200, 0, a, true, CONNECTION_A, "fresh.dat"));
    EXPECT_EQ(1u, m_transfer->GetUploadCount());
    ASSERT_TRUE(Chunk(200, 100, b, false, CONNECTION_A, "fresh.dat"));
    EXPECT_EQ(a + b, Written("fresh.dat"));
}

// ---------------------------------------------------------------------------------------
// The verbs against gatehub.exe

class FileVerbsTest : public RelayFixture {
protected:
    void BeforeStart() override
    {
        RelayFixture::BeforeStart();
        m_sub = NewSubfolderName();
        m_link = m_sub + ".lnk";
        m_top_link = m_sub + "-top.lnk";
        m_sentinel = m_sub + "-sentinel.dat";
        std::string database = m_db_folder.File("gateway.db");
        if (DatabaseInSubfolder()) {
            CreateDirectoryA((ProgramFolder() + m_sub).c_str(), nullptr);
            database = ProgramFolder() + m_sub + "\\gateway.db";
        }
        SetSettingForStart("Gateway\\DatabaseFile", database.c_str());
        SetSettingForStart("Gateway\\EnableUserPolicyForTidewell", "0");
        // Links stored before names were checked: the program itself, and above the folder.
        CDatabase stored(database.c_str());
        ASSERT_TRUE(stored.Open());
        ASSERT_TRUE(stored.AddFileLink(m_top_link.c_str(), "gatehub.exe", ""));
        ASSERT_TRUE(stored.AddFileLink((m_sub + "-up.lnk").c_str(), "gatehub.exe", ".."));
        // A file of the program folder that every refused request tries to replace.
        ASSERT_TRUE(WriteWholeFile(ProgramFolder() + m_sentinel, "the program's own file"));
    }
    void TearDown() override
    {
        RelayFixture::TearDown();
        // The uploads land beside the gateway by design.
        RemoveFolder(ProgramFolder() + m_sub + "\\");
        RemoveFile(ProgramFolder() + m_sentinel);
    }
    virtual bool DatabaseInSubfolder() const { return false; }

    std::string Key() const { return "GSK=" + m_key.digest; }

    std::string PutFileBody(const std::string& sub, const std::string& name, int length, int offset,
                            const std::string& bytes, bool more, const std::string& key = "")
    {
        return Body({"CMD=PUTFILE", key.empty() ? Key() : key, "ON=", "PWD=", "FLEN=" + std::to_string(length),
                     "SUB=" + sub, "FNAME=" + name, "OFFSET=" + std::to_string(offset), "DATA=" + YEncText(bytes),
                     std::string("MORE=") + (more ? "1" : "0")});
    }
    std::string LinkBody(const std::string& link, const std::string& name, const std::string& sub)
    {
        return Body({"CMD=PUTFILELINK", Key(), "LINK=" + link, "FNAME=" + name, "SUB=" + sub});
    }
    WireMessage GetFileInfo(WirePeer& peer, const std::string& link, bool withKey = true)
    {
        peer.SendPost(Body({"CMD=GETFILEINFO", withKey ? Key() : "X=", "LINK=" + link}));
        return peer.Next();
    }
    // Uploads the bytes in chunks of at most 1000 and links them; the test fails unless the
    // gateway took every request without a word.
    void UploadAndLink(const std::string& name, const std::string& bytes)
    {
        PeerPtr console = NewPeer();
        size_t offset = 0;
        do {
            size_t count = std::min<size_t>(1000, bytes.size() - offset);
            bool more = offset + count < bytes.size();
            console->SendPost(
                PutFileBody(m_sub, name, (int)bytes.size(), (int)offset, bytes.substr(offset, count), more));
            offset += count;
        } while (offset < bytes.size());
        console->SendPost(LinkBody(m_link, name, m_sub));
        EXPECT_TRUE(console->NothingPending());
    }
    ULONGLONG LastWriteTime(const std::string& path)
    {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        EXPECT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
        return ((ULONGLONG)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
    }
    // The raw answer to a GET of the path, read until the gateway closes.
    Received Get(const std::string& path)
    {
        return Exchange("GET /" + path + " HTTP/1.1\r\nRange: bytes=10-20\r\n\r\n");
    }

    // The first chunk of an upload of 2000 bytes (or the given length) that stays open.
    void StartUpload(WirePeer& peer, const std::string& name, int length = 2000)
    {
        peer.SendPost(PutFileBody(m_sub, name, length, 0, Pattern(10, 1), true));
    }
    // A whole upload in one chunk on the peer; whether the file holds it afterwards. The
    // test fails unless the gateway took the request without a word.
    bool UploadWhole(WirePeer& peer, const std::string& name)
    {
        const std::string bytes = Pattern(300, 7), path = ProgramFolder() + m_sub + "\\" + name;
        RemoveFile(path);
        peer.SendPost(PutFileBody(m_sub, name, (int)bytes.size(), 0, bytes, false));
        EXPECT_TRUE(peer.NothingPending());
        return ReadWholeFile(path) == bytes;
    }

    TempFolder m_db_folder{"filetransferdb"};
    std::string m_sub;
    std::string m_link;
    std::string m_top_link;  // stored with an empty subfolder: the program itself
    std::string m_sentinel;  // a file in the program folder
};

TEST_F(FileVerbsTest, AnUploadedFileIsDescribedAndServedThroughItsLink)
{
    const std::string bytes = Pattern(2500, 5);
    UploadAndLink("twl-custom.dat", bytes);
    const std::string path = ProgramFolder() + m_sub + "\\twl-custom.dat";
    ASSERT_TRUE(ReadWholeFile(path) == bytes)
        << "the uploaded file differs (" << ReadWholeFile(path).size() << " bytes)";

    const std::string info = "CMD=GETFILEINFO_REPLY\nLINK=" + m_link + "\nSUB=" + m_sub +
                             "\nFNAME=twl-custom.dat\nFSIZE=2500\nLWT=" + std::to_string(LastWriteTime(path)) +
                             "\nRESULT=0\n";
    PeerPtr console = NewPeer();
    EXPECT_EQ(Reply(info), GetFileInfo(*console, m_link).raw);
    // An attached agent asks without key or operator.
    PeerPtr agent = OpenClient({"CLIENT_NAME=ft-agent", "APPTYPE=256", "DEPT=Sales"});
    EXPECT_EQ(Reply(info), GetFileInfo(*agent, m_link, false).raw);

    // The whole file, whatever range was asked for, and the connection closes.
    Received answer = Get(m_link);
    EXPECT_TRUE(answer.closed);
    const std::string head = "HTTP/1.1 200 OK\nServer: Corvane Gateway/1.1 (Windows NT)\nAccept-Ranges: bytes\n"
                             "Content-Type: application/octet-stream\nContent-Length: 2500\n"
                             "Content-Disposition: attachment; filename=\"twl-custom.dat\";\nLast-Modified: ";
    ASSERT_EQ(head, answer.data.substr(0, head.size()));
    size_t end = answer.data.find("\n\n");
    ASSERT_NE(std::string::npos, end);
    EXPECT_EQ(" GMT", answer.data.substr(end - 4, 4));
    EXPECT_TRUE(answer.data.substr(end + 2) == bytes)
        << "the body differs (" << answer.data.size() - end - 2 << " bytes)";
}

TEST_F(FileVerbsTest, AnEmptyLinkedFileIsServedWithALengthOfZero)
{
    CreateDirectoryA((ProgramFolder() + m_sub).c_str(), nullptr);
    WriteWholeFile(ProgramFolder() + m_sub + "\\empty.dat", "");
    PeerPtr console = NewPeer();
    console->SendPost(LinkBody(m_link, "empty.dat", m_sub));
    ASSERT_TRUE(console->NothingPending());
    Received answer = Get(m_link);
    EXPECT_TRUE(answer.closed);
    EXPECT_NE(std::string::npos, answer.data.find("\nContent-Length: 0\n"));
    ASSERT_GE(answer.data.size(), 2u);
    EXPECT_EQ("\n\n", answer.data.substr(answer.data.size() - 2));  // no body
}

TEST_F(FileVerbsTest, GetFileInfoTellsWhatIsMissing)
{
    CreateDirectoryA((ProgramFolder() + m_sub).c_str(), nullptr);
    const std::string noFolder = m_sub + "-nofolder.lnk";
    PeerPtr console = NewPeer();
    console->SendPost(LinkBody(m_link, "deleted.dat", m_sub));
    console->SendPost(LinkBody(noFolder, "deleted.dat", m_sub + "-gone"));
    ASSERT_TRUE(console->NothingPending());
    struct Case {
        std::string link;
        std::string body;
    };
    const Case cases[] = {
        {"", "CMD=GETFILEINFO_REPLY\nRESULT=87\n"},
        {"no-such.lnk", "CMD=GETFILEINFO_REPLY\nLINK=no-such.lnk\nRESULT=1168\n"},
        {m_link, "CMD=GETFILEINFO_REPLY\nLINK=" + m_link + "\nSUB=" + m_sub + "\nFNAME=deleted.dat\nRESULT=2\n"},
        {noFolder,
         "CMD=GETFILEINFO_REPLY\nLINK=" + noFolder + "\nSUB=" + m_sub + "-gone\nFNAME=deleted.dat\nRESULT=3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(Reply(c.body), GetFileInfo(*console, c.link).raw);
    }
    // A name that is no link is not answered.
    Received answer = Get("no-such.lnk");
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ("", answer.data);
}

TEST_F(FileVerbsTest, NamesOutsideASubfolderAreDroppedWriteNothingAndKeepTheConnection)
{
    struct Case {
        std::string sub;
        std::string name;
    };
    // clang-format off
    const Case cases[] = {
        {"", m_sentinel},  // the program folder itself
        {"", "escape.dat"},
        {"", "..\\escape.dat"},
        {m_sub, "..\\escape.dat"},
        {m_sub, "../escape.dat"},
        {m_sub, "a/escape.dat"},
        {m_sub, "a\\escape.dat"},
        {m_sub, "C:\\escape.dat"},
        {m_sub, "C:escape.dat"},
        {m_sub, "\\\\127.0.0.1\\c$\\escape.dat"},
        {m_sub, "escape.dat:stream"},
        {m_sub, "CON"},
        {m_sub, "nul.txt"},
        {m_sub, ""},
        {"..", "escape.dat"},
        {"..", m_sentinel},
        {"..\\..", "escape.dat"},
        {".", m_sentinel},
        {"a\\b", "escape.dat"},
        {"C:", "escape.dat"},
        {"C:\\", "escape.dat"},
        {"\\\\server\\share", "escape.dat"},
        {"/tmp", "escape.dat"},
        {"COM1", "escape.dat"},
    };
    // clang-format on
    const std::string bytes = "escape";
    // One connection for all: a refusal neither answers nor closes.
    PeerPtr console = NewPeer();
    for (const Case& c : cases) {
        SCOPED_TRACE("SUB=" + c.sub + " FNAME=" + c.name);
        console->SendPost(PutFileBody(c.sub, c.name, (int)bytes.size(), 0, bytes, false));
        ASSERT_TRUE(console->NothingPending());
        console->SendPost(LinkBody(m_link, c.name, c.sub));
        ASSERT_TRUE(console->NothingPending());
    }
    for (const char* folder : {"", "..\\", "..\\..\\", "C:\\"})
        EXPECT_FALSE(FileExists(ProgramFolder() + folder + "escape.dat")) << folder;
    EXPECT_FALSE(FileExists(ProgramFolder() + m_sub));
    EXPECT_EQ("the program's own file", ReadWholeFile(ProgramFolder() + m_sentinel));

    // Link names are plain names too; a link without its name is dropped as well.
    for (const std::string& link : {"../" + m_link, "a\\" + m_link, std::string("CON"), std::string()}) {
        SCOPED_TRACE(link);
        console->SendPost(LinkBody(link, "twl-custom.dat", m_sub));
        ASSERT_TRUE(console->NothingPending());
    }
    console->SendPost(LinkBody(m_link, "", m_sub));
    ASSERT_TRUE(console->NothingPending());
    EXPECT_EQ(Reply("CMD=GETFILEINFO_REPLY\nLINK=" + m_link + "\nRESULT=1168\n"), GetFileInfo(*console, m_link).raw);
}

TEST_F(FileVerbsTest, AStoredLinkOutsideASubfolderIsNeitherDescribedNorServed)
{
    PeerPtr console = NewPeer();
    for (const std::string& link : {m_top_link, m_sub + "-up.lnk"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(Reply("CMD=GETFILEINFO_REPLY\nLINK=" + link + "\nRESULT=1168\n"), GetFileInfo(*console, link).raw);
        Received answer = Get(link);
        EXPECT_TRUE(answer.closed);
        EXPECT_EQ("", answer.data.substr(0, 64));
    }
}

TEST_F(FileVerbsTest, ABrokenUploadLeavesTheOldFileAsItWas)
{
    const std::string old = Pattern(1234, 9), bytes = Pattern(3000, 3);
    struct Chunk {
        int offset;
        bool more;
    };
    struct Case {
        const char* name;
        std::vector<Chunk> chunks;  // of 1000 bytes each, of a file of 3000
    };
    // clang-format off
    const Case cases[] = {
        {"a lost chunk", {{0, true}, {2000, false}}},
        {"a misordered chunk", {{0, true}, {2000, true}, {1000, false}}},
        {"a repeated chunk", {{0, true}, {1000, true}, {1000, true}, {2000, false}}},
        {"the last chunk before the others", {{0, true}, {1000, false}}},
        {"no first chunk", {{1000, true}, {2000, false}}},
    };
    // clang-format on
    CreateDirectoryA((ProgramFolder() + m_sub).c_str(), nullptr);
    const std::string path = ProgramFolder() + m_sub + "\\twl-custom.dat";
    PeerPtr console = NewPeer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteWholeFile(path, old));
        for (const Chunk& chunk : c.chunks)
            console->SendPost(PutFileBody(m_sub, "twl-custom.dat", (int)bytes.size(), chunk.offset,
                                          bytes.substr(chunk.offset, 1000), chunk.more));
        ASSERT_TRUE(console->NothingPending());
        EXPECT_TRUE(ReadWholeFile(path) == old) << "the file changed (" << ReadWholeFile(path).size() << " bytes)";
        EXPECT_EQ(std::vector<std::string>{path}, FilesMatching(ProgramFolder() + m_sub + "\\", "*"));
    }
    // The same connection then uploads the file whole.
    UploadAndLink("twl-custom.dat", bytes);
    EXPECT_TRUE(ReadWholeFile(path) == bytes);
}

TEST_F(FileVerbsTest, UploadsInProgressAreBoundedAndFreedWhenTheirConnectionCloses)
{
    // Four open on a connection; a fifth waits until one of them ends.
    PeerPtr console = NewPeer();
    for (int i = 0; i < 4; ++i)
        StartUpload(*console, "open" + std::to_string(i) + ".dat");
    EXPECT_FALSE(UploadWhole(*console, "fifth.dat"));
    console->SendPost(PutFileBody(m_sub, "open0.dat", 20, 0, Pattern(20, 2), false));
    EXPECT_TRUE(UploadWhole(*console, "fifth.dat"));

    // A length above 64 MB is refused and takes no place; one of 64 MB takes one, and
    // its buffer holds only what came.
    PeerPtr sizes = NewPeer();
    for (int i = 0; i < 4; ++i)
        StartUpload(*sizes, "huge" + std::to_string(i) + ".dat", 64 * 1024 * 1024 + 1);
    EXPECT_TRUE(UploadWhole(*sizes, "after-huge.dat"));
    for (int i = 0; i < 4; ++i)
        StartUpload(*sizes, "large" + std::to_string(i) + ".dat", 64 * 1024 * 1024);
    EXPECT_FALSE(UploadWhole(*sizes, "after-large.dat"));

    // Sixteen open in all (three on console, four on sizes, nine more) leave no room for
    // another connection's.
    std::vector<PeerPtr> holders;
    for (int i = 0; i < 9; ++i) {
        if (i % 4 == 0)
            holders.push_back(NewPeer());
        StartUpload(*holders.back(), "held" + std::to_string(i) + ".dat", 64 * 1024 * 1024);
    }
    PeerPtr late = NewPeer();
    EXPECT_FALSE(UploadWhole(*late, "late.dat"));

    // Connections that close give their uploads' room back.
    sizes->Drop();
    for (PeerPtr& holder : holders)
        holder->Drop();
    bool written = false;
    for (int attempt = 0; attempt < 50 && !written; ++attempt) {
        written = UploadWhole(*late, "late.dat");
        if (!written)
            Sleep(100);
    }
    EXPECT_TRUE(written);
    // The console's own uploads are still open: a chunk of one of them continues it.
    console->SendPost(PutFileBody(m_sub, "open1.dat", 2000, 10, Pattern(990, 3), true));
    console->SendPost(PutFileBody(m_sub, "open1.dat", 2000, 1000, Pattern(1000, 4), false));
    ASSERT_TRUE(console->NothingPending());
    EXPECT_TRUE(ReadWholeFile(ProgramFolder() + m_sub + "\\open1.dat") ==
                Pattern(10, 1) + Pattern(990, 3) + Pattern(1000, 4));
}

// The database may be set to live in a subfolder: peers can neither replace nor link it.
class FileVerbsDatabaseTest : public FileVerbsTest {
protected:
    bool DatabaseInSubfolder() const override { return true; }
};

TEST_F(FileVerbsDatabaseTest, TheDatabaseIsNoFileForPeers)
{
    const std::string path = ProgramFolder() + m_sub + "\\gateway.db";
    const std::string before = ReadWholeFile(path);
    ASSERT_FALSE(before.empty());
    PeerPtr console = NewPeer();
    console->SendPost(PutFileBody(m_sub, "GATEWAY.DB", 6, 0, "broken", false));
    console->SendPost(LinkBody(m_link, "gateway.db", m_sub));
    ASSERT_TRUE(console->NothingPending());
    EXPECT_EQ(Reply("CMD=GETFILEINFO_REPLY\nLINK=" + m_link + "\nRESULT=1168\n"), GetFileInfo(*console, m_link).raw);
    EXPECT_NE("broken", ReadWholeFile(path));
}

TEST_F(FileVerbsTest, AWrongKeyIsRefusedAndClosesTheConnection)
{
    const std::string bytes = Pattern(10, 0);
    const std::string wrong = "GSK=" + std::string(32, '0');
    struct Case {
        std::string body;
        std::string reply;
    };
    const Case cases[] = {
        {PutFileBody(m_sub, "refused.dat", 10, 0, bytes, false, wrong), "PUTFILE_REPLY"},
        {Body({"CMD=PUTFILELINK", wrong, "LINK=" + m_link, "FNAME=refused.dat", "SUB=" + m_sub}), "PUTFILELINK_REPLY"},
        {Body({"CMD=GETFILEINFO", wrong, "LINK=" + m_link}), "GETFILEINFO_REPLY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        PeerPtr peer = NewPeer();
        peer->SendPost(c.body);
        EXPECT_EQ(Reply("CMD=" + c.reply + "\nRESULT=1\n"), peer->Next().raw);
        EXPECT_TRUE(peer->ClosesWithNothingMore());
    }
    EXPECT_FALSE(FileExists(ProgramFolder() + m_sub + "\\refused.dat"));
    PeerPtr console = NewPeer();
    EXPECT_EQ("1168", GetFileInfo(*console, m_link).Field("RESULT"));
}
