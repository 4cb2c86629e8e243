// File uploads: CFileTransfer on its own in a temp folder, then PUTFILE, PUTFILELINK,
// GETFILEINFO and the GET of a link against the real gatehub.exe, whose program folder is
// the tests' folder (each test uploads into a subfolder of its own).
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
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.name)));
        EXPECT_EQ(c.plain, IsPlainFileName(c.name));
        EXPECT_EQ(c.plain || !*c.name, IsPlainSubfolderName(c.name));
    }
    EXPECT_FALSE(IsPlainFileName(nullptr));
    EXPECT_TRUE(IsPlainSubfolderName(nullptr));
}

// ---------------------------------------------------------------------------------------
// CFileTransfer

class FileTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = m_temp.Path();
        m_transfer.reset(new CFileTransfer(m_folder));
    }
    void TearDown() override
    {
        m_transfer.reset();
    }

    bool Chunk(int fileLength, int offset, const std::string& bytes, bool more,
               CNodeConnection* owner = CONNECTION_A, const char* name = "file.dat", const char* subfolder = "updates")
    {
        return m_transfer->AddData(subfolder, name, fileLength, offset, bytes.data(), (int)bytes.size(), more, owner);
    }
    std::string Written(const char* name = "file.dat") { return ReadWholeFile(m_folder + "updates\\" + name); }
    bool WasWritten(const char* name = "file.dat") { return FileExists(m_folder + "updates\\" + name); }

    TempFolder m_temp{"filetransfer"};
    std::string m_folder;
    std::unique_ptr<CFileTransfer> m_transfer;
};

TEST_F(FileTransferTest, ChunksAreStoredInOrderAndTheLastOneWritesTheFile)
{
    const std::string a = Pattern(1000, 1), b = Pattern(1000, 2), c = Pattern(500, 3);
    struct Step {
        int offset;
        const std::string* bytes;
        bool more;
        bool found;  // the chunk found its upload
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string file;  // the file written by the last step
    };
    const Case cases[] = {
        {"three chunks", {{0, &a, true, true}, {1000, &b, true, true}, {2000, &c, false, true}}, a + b + c},
        {"a chunk at a wrong offset is dropped",
         {{0, &a, true, true}, {1500, &b, true, true}, {1000, &c, false, true}},
         a + c + std::string(1000, '\0')},
        {"a chunk that overruns the length is dropped",
         {{0, &a, true, true}, {1000, &b, true, true}, {2000, &b, false, true}},
         a + b + std::string(500, '\0')},
        {"a chunk at offset 0 starts again", {{0, &b, true, true}, {0, &a, true, true}, {1000, &b, true, true},
                                             {2000, &c, false, true}},
         a + b + c},
        {"the last chunk ends the upload whether or not all came", {{0, &a, false, true}}, a + std::string(1500, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA((m_folder + "updates\\file.dat").c_str());
        for (const Step& step : c.steps) {
            EXPECT_TRUE(Chunk(2500, step.offset, *step.bytes, step.more) == step.found) << step.offset;
            if (step.more) {
                EXPECT_FALSE(WasWritten());
            }
        }
        EXPECT_TRUE(Written() == c.file) << "the file differs (" << Written().size() << " bytes)";
        EXPECT_EQ(0u, m_transfer->GetUploadCount());
    }
}

TEST_F(FileTransferTest, ChunksWithoutAnUploadAndEmptyFilesWriteNothing)
{
    const std::string bytes = Pattern(10, 0);
    EXPECT_FALSE(Chunk(10, 5, bytes, false));   // no upload started
    EXPECT_FALSE(Chunk(0, 0, "", false));       // a length of 0
    EXPECT_FALSE(Chunk(-5, 0, bytes, false));   // a negative length
    EXPECT_FALSE(Chunk(10, 0, bytes, false, CONNECTION_A, "..\\file.dat"));
    EXPECT_FALSE(Chunk(10, 0, bytes, false, CONNECTION_A, "file.dat", "..\\updates"));
    EXPECT_FALSE(Chunk(10, 0, bytes, false, CONNECTION_A, "file.dat", "C:\\"));
    EXPECT_FALSE(WasWritten());
    EXPECT_FALSE(FileExists(m_folder + "file.dat"));
    EXPECT_EQ(0u, m_transfer->GetUploadCount());
}

TEST_F(FileTransferTest, UploadsAreKeptApartByConnectionAndName)
{
    const std::string a = Pattern(100, 1), b = Pattern(100, 2), c = Pattern(100, 3);
    ASSERT_TRUE(Chunk(200, 0, a, true, CONNECTION_A));
    ASSERT_TRUE(Chunk(200, 0, b, true, CONNECTION_B));  // the same file from another connection
    ASSERT_TRUE(Chunk(200, 0, c, true, CONNECTION_A, "FILE.DAT", "UPDATES"));  // same names in other letters: a restart
    ASSERT_TRUE(Chunk(200, 0, a, true, CONNECTION_A, "other.dat"));
    EXPECT_EQ(3u, m_transfer->GetUploadCount());
    EXPECT_FALSE(Chunk(200, 100, a, false, CONNECTION_A, "file.dat", ""));  // another subfolder: no upload

    ASSERT_TRUE(Chunk(200, 100, a, false, CONNECTION_B));
    EXPECT_EQ(b + a, Written());
    ASSERT_TRUE(Chunk(200, 100, a, false, CONNECTION_A));
    EXPECT_EQ(c + a, Written());  // A's restarted upload, written over B's file
    ASSERT_TRUE(Chunk(200, 100, b, false, CONNECTION_A, "other.dat"));
    EXPECT_EQ(a + b, Written("other.dat"));
    EXPECT_EQ(0u, m_transfer->GetUploadCount());
}

TEST_F(FileTransferTest, AnUploadIntoTheFolderItselfNeedsNoSubfolder)
{
    const std::string bytes = Pattern(64, 9);
    ASSERT_TRUE(Chunk(64, 0, bytes, false, CONNECTION_A, "top.dat", ""));
    EXPECT_EQ(bytes, ReadWholeFile(m_folder + "top.dat"));
    DeleteFileA((m_folder + "top.dat").c_str());
}

// ---------------------------------------------------------------------------------------
// The verbs against gatehub.exe

class FileVerbsTest : public RelayFixture {
protected:
    void BeforeStart() override
    {
        RelayFixture::BeforeStart();
        SetSettingForStart("Gateway\\DatabaseFile", m_db_folder.File("gateway.db").c_str());
        SetSettingForStart("Gateway\\EnableUserPolicyForTidewell", "0");
        m_sub = NewSubfolderName();
        m_link = m_sub + ".lnk";
    }
    void TearDown() override
    {
        RelayFixture::TearDown();
        // The uploads land beside the gateway by design.
        RemoveFolder(ProgramFolder() + m_sub + "\\");
    }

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
            console->SendPost(PutFileBody(m_sub, name, (int)bytes.size(), (int)offset, bytes.substr(offset, count), more));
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
    Received Get(const std::string& path) { return Exchange("GET /" + path + " HTTP/1.1\r\nRange: bytes=10-20\r\n\r\n"); }

    TempFolder m_db_folder{"filetransferdb"};
    std::string m_sub;
    std::string m_link;
};

TEST_F(FileVerbsTest, AnUploadedFileIsDescribedAndServedThroughItsLink)
{
    const std::string bytes = Pattern(2500, 5);
    UploadAndLink("twl-custom.dat", bytes);
    const std::string path = ProgramFolder() + m_sub + "\\twl-custom.dat";
    ASSERT_TRUE(ReadWholeFile(path) == bytes) << "the uploaded file differs (" << ReadWholeFile(path).size() << " bytes)";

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
    EXPECT_TRUE(answer.data.substr(end + 2) == bytes) << "the body differs (" << answer.data.size() - end - 2
                                                      << " bytes)";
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

TEST_F(FileVerbsTest, NamesThatLeaveTheFolderAreRefusedAndWriteNothing)
{
    struct Case {
        const char* sub;
        const char* name;
    };
    const Case cases[] = {
        {"", "..\\escape.dat"},
        {"", "../escape.dat"},
        {"", "updates/escape.dat"},
        {"", "C:\\escape.dat"},
        {"", "C:escape.dat"},
        {"", "\\\\127.0.0.1\\c$\\escape.dat"},
        {"", "escape.dat:stream"},
        {"", "CON"},
        {"", ""},
        {"..", "escape.dat"},
        {"..\\..", "escape.dat"},
        {"a\\b", "escape.dat"},
        {"C:\\", "escape.dat"},
        {"\\\\server\\share", "escape.dat"},
        {"/tmp", "escape.dat"},
    };
    const std::string bytes = "escape";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("SUB=") + c.sub + " FNAME=" + c.name);
        PeerPtr console = NewPeer();
        console->SendPost(PutFileBody(c.sub, c.name, (int)bytes.size(), 0, bytes, false));
        EXPECT_EQ(Reply("CMD=PUTFILE_REPLY\nRESULT=87\n"), console->Next().raw);
        EXPECT_TRUE(console->ClosesWithNothingMore());
    }
    for (const char* folder : {"", "..\\", "..\\..\\", "C:\\"})
        EXPECT_FALSE(FileExists(ProgramFolder() + folder + "escape.dat")) << folder;

    struct LinkCase {
        std::string link, name, sub;
    };
    const LinkCase links[] = {
        {m_link, "..\\gateway.db", ""},
        {m_link, "gateway.db", ".."},
        {m_link, "C:\\boot.ini", ""},
        {"../" + m_link, "twl-custom.dat", m_sub},
    };
    for (const LinkCase& c : links) {
        SCOPED_TRACE(c.link + " " + c.name + " " + c.sub);
        PeerPtr console = NewPeer();
        console->SendPost(LinkBody(c.link, c.name, c.sub));
        EXPECT_EQ(Reply("CMD=PUTFILELINK_REPLY\nRESULT=87\n"), console->Next().raw);
        EXPECT_TRUE(console->ClosesWithNothingMore());
    }
    PeerPtr console = NewPeer();
    EXPECT_EQ("1168", GetFileInfo(*console, m_link).Field("RESULT"));
    // A link without its name is only dropped.
    console->SendPost(LinkBody(m_link, "", m_sub));
    EXPECT_TRUE(console->NothingPending());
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
