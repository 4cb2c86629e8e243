// The tool's dialog under the test display: what it shows from config.dat, the key boxes
// and Save, the file it writes (read back with the agent's own settings class), and the
// messages for a file it cannot write and a service it cannot restart.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "AgentConfigFile.h"
#include "AgentSettings.h"
#include "Handles.h"
#include "HeraldSetupRun.h"
#include "ServiceTestSupport.h"
#include "TempFolder.h"
#include "keydigest.h"

namespace {

// Runs the real tool against a config.dat in a temporary folder and checks it from outside,
// through its windows, its exit code and the bytes of the file. A test prepares the folder first,
// because the tool is copied there and reads the file beside it, then fills the boxes, presses
// Save and answers the message boxes in the order they come up. The fixture removes the service
// deskherald before each test, so a save has no agent to restart unless the test registers one.
const char kQuestion[] = "Are you sure?  You are about to overwrite your existing config file.  Continue?";

std::string Scrambled(const std::string& key)
{
    // A key of the full 31 characters scrambles to 62, two for each, so 64 leaves room for the end
    // of the text.
    char text[2 * (AGENT_KEY_MAX_LENGTH + 1)];
    ScrambleText(SCRAMBLE_SEED_STORED_KEY, key.c_str(), text, AGENT_KEY_MAX_LENGTH + 1);
    return text;
}

std::string Unscrambled(const std::string& scrambled)
{
    char text[64];
    UnscrambleText(SCRAMBLE_SEED_STORED_KEY, scrambled.c_str(), text, sizeof text);
    return text;
}

// A service "deskherald" of the test's own, removed again; none is left from other tests.
class AgentServiceEntry {
public:
    // Removing first matters after a run that ended before its destructor: CreateServiceA fails
    // while the name is still taken.
    AgentServiceEntry() { Remove(); }
    ~AgentServiceEntry() { Remove(); }
    // Windows does not check here that the program exists, so a path to a missing file still gives
    // an entry, one that can be opened but fails when it is started.
    bool Create(const std::string& program)
    {
        ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        ServiceHandle service(CreateServiceA(manager, "deskherald", "deskherald", SERVICE_ALL_ACCESS,
                                             SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                             program.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
        return service.IsValid();
    }
    static void Remove()
    {
        ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        ServiceHandle service(OpenServiceA(manager, "deskherald", SERVICE_ALL_ACCESS));
        if (!service.IsValid())
            return;
        SERVICE_STATUS status;
        // The result is ignored because a service that is not running refuses the control and is
        // already in the state waited for next. DeleteService only marks the entry, which goes
        // once the service has stopped and its handles are closed, hence the stop before it.
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        WaitForNamedServiceState("deskherald", SERVICE_STOPPED, 30000);
        DeleteService(service);
    }
};

// Members are destroyed in reverse order: the tool's run goes first, then the folder it was
// started in, and the service entry last.
class ConfiguratorDialogTest : public testing::Test {
protected:
    std::string File() const { return m_folder.File("config.dat"); }

    AgentStartSettings ReadBack()
    {
        // SetFile is used instead of Open, so no policy path is set and GetValue goes straight to
        // the file. Policies on the test machine cannot hide what the tool wrote.
        CAgentSettings settings;
        EXPECT_TRUE(settings.SetFile(File().c_str()));
        return ReadStartSettings(settings);
    }

    // Saves with Yes to the question; the tool then ends by itself.
    void SaveAndConfirm()
    {
        // The question comes only after the ports and the key are accepted. With a refused field,
        // Answer would return the refusal's text and the comparison below would fail.
        m_tool.Save();
        EXPECT_EQ(kQuestion, m_tool.Answer(IDYES));
        EXPECT_EQ(0u, m_tool.Finish()) << "the tool closes after saving";
    }

    AgentServiceEntry m_noService;
    TempFolder m_folder{"heraldsetup"};
    HeraldSetupRun m_tool;
};

TEST_F(ConfiguratorDialogTest, ShowsTheFileAndWritesTheChangesBackAsTheAgentReadsThem)
{
    // The [agent] section is there to show later that a save changes single values and does not
    // rebuild the file.
    ASSERT_TRUE(m_folder.Write("config.dat", "[gateway]\r\ngatewaykey=" + Scrambled("OLDKEYTEXT") +
                                                 "\r\ngatewayip=gw.example\r\ngatewayport=8443\r\nsecondgw=10.0.0.2\r\n"
                                                 "secondport=9443\r\nDepartment=Sales\r\n[agent]\r\nport=5555\r\n"));
    ASSERT_NE(nullptr, m_tool.Start(m_folder.Path()));

    EXPECT_EQ("gw.example", m_tool.Text(IDC_PRIMARY_ADDRESS));
    EXPECT_EQ("8443", m_tool.Text(IDC_PRIMARY_PORT));
    EXPECT_EQ("10.0.0.2", m_tool.Text(IDC_SECONDARY_ADDRESS));
    EXPECT_EQ("9443", m_tool.Text(IDC_SECONDARY_PORT));
    EXPECT_EQ("Sales", m_tool.Text(IDC_DEPARTMENT));
    EXPECT_FALSE(m_tool.Enabled(IDC_SAVE)) << "Save is disabled at start";

    // The boxes must match byte for byte; the key is upper-cased only when it is saved.
    m_tool.Type(IDC_KEY, "newkey-abc");
    // Only the case differs from the first box, so this would pass if the boxes were compared
    // after upper-casing.
    m_tool.Type(IDC_CONFIRM_KEY, "NEWKEY-ABC");
    EXPECT_FALSE(m_tool.Enabled(IDC_SAVE));
    // Set replaces the whole text, while Type would add its characters to the ones already in the
    // box.
    m_tool.Set(IDC_CONFIRM_KEY, "newkey-abc");
    EXPECT_TRUE(m_tool.Enabled(IDC_SAVE));

    m_tool.Set(IDC_PRIMARY_ADDRESS, "127.0.0.1");
    // Only the address is cleared. Its port 9443 stays in the dialog and is written too, which
    // shows that the address alone decides whether there is a secondary gateway.
    m_tool.Set(IDC_SECONDARY_ADDRESS, "");
    m_tool.Set(IDC_DEPARTMENT, "Sales,Support");

    // The picture of the filled-in dialog; ZORB_PICTURE_DIR (a Windows path) keeps a copy.
    int width = 0, height = 0;
    ASSERT_TRUE(uidriver::SavePicture(m_tool.Dialog(), m_folder.File("heraldsetup.png"), &width, &height));
    EXPECT_GT(width, 300);
    if (const char* pictures = getenv("ZORB_PICTURE_DIR"))
        CopyFileA(m_folder.File("heraldsetup.png").c_str(), (std::string(pictures) + "\\heraldsetup.png").c_str(),
                  FALSE);

    // No to the question writes nothing and leaves the dialog open.
    std::string before = m_folder.Read("config.dat");
    m_tool.Save();
    EXPECT_EQ(kQuestion, m_tool.Answer(IDNO));
    // Gives an unwanted write or exit time to happen before the two checks below look for it.
    Sleep(500);
    EXPECT_TRUE(m_tool.Running());
    EXPECT_EQ(before, m_folder.Read("config.dat"));

    SaveAndConfirm();
    AgentStartSettings read = ReadBack();
    // Comparing scrambled texts works because the same key and seed give the same result each
    // time.
    EXPECT_EQ(Scrambled("NEWKEY-ABC"), read.key);
    EXPECT_EQ("NEWKEY-ABC", Unscrambled(read.key)) << "what the transport unscrambles";
    EXPECT_EQ("127.0.0.1", read.primaryAddress);
    EXPECT_EQ(8443, read.primaryPort);
    EXPECT_FALSE(read.hasSecondary) << "an empty secondgw is no secondary gateway";
    EXPECT_EQ(9443, read.secondaryPort);
    EXPECT_EQ("Sales,Support", read.department);
    EXPECT_EQ(5555, read.statusPort) << "the agent section is left alone";
    // The newline in front ties the match to the start of a line, and the line end right after the
    // equals sign proves that the value is empty.
    EXPECT_NE(std::string::npos, m_folder.Read("config.dat").find("\nsecondgw=\r\n")) << "written empty";
}

TEST_F(ConfiguratorDialogTest, KeyAndPortBoxesTakeNoMoreThanTheFileHoldsAndANewFileHasTheAgentsOrder)
{
    // The folder holds no config.dat yet, so the save below has to create it.
    ASSERT_NE(nullptr, m_tool.Start(m_folder.Path()));
    for (int id : {IDC_PRIMARY_ADDRESS, IDC_PRIMARY_PORT, IDC_SECONDARY_ADDRESS, IDC_SECONDARY_PORT, IDC_DEPARTMENT})
        EXPECT_EQ("", m_tool.Text(id)) << "no defaults are shown: " << id;

    const std::string typed = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";  // 40 characters
    // Both boxes drop everything after the 31st character, so they still match and Save can be
    // enabled. What remains is the 26 letters and 01234.
    m_tool.Type(IDC_KEY, typed);
    m_tool.Type(IDC_CONFIRM_KEY, typed);
    EXPECT_EQ((LRESULT)AGENT_KEY_MAX_LENGTH, SendMessageA(m_tool.Control(IDC_KEY), EM_GETLIMITTEXT, 0, 0));
    EXPECT_EQ((LRESULT)AGENT_KEY_MAX_LENGTH, SendMessageA(m_tool.Control(IDC_CONFIRM_KEY), EM_GETLIMITTEXT, 0, 0));
    m_tool.Type(IDC_PRIMARY_PORT, "1234567");
    // The text is not compared afterwards, but the save checks it: 9x8 kept whole would be refused
    // as a port, and SaveAndConfirm would not get its question.
    m_tool.Type(IDC_SECONDARY_PORT, "9x8");
    EXPECT_EQ("12345", m_tool.Text(IDC_PRIMARY_PORT));
    EXPECT_EQ((LRESULT)5, SendMessageA(m_tool.Control(IDC_SECONDARY_PORT), EM_GETLIMITTEXT, 0, 0));
    m_tool.Type(IDC_PRIMARY_ADDRESS, "gw.example");
    ASSERT_TRUE(m_tool.Enabled(IDC_SAVE));

    SaveAndConfirm();
    AgentStartSettings read = ReadBack();
    EXPECT_EQ(2u * AGENT_KEY_MAX_LENGTH, read.key.size());
    EXPECT_EQ("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", Unscrambled(read.key));
    EXPECT_EQ(12345, read.primaryPort);
    std::string file = m_folder.Read("config.dat");
    size_t at = 0;
    // Each search starts where the previous name was found, so a name that stands too early in the
    // file counts as missing. After a miss the position stays, and the remaining names are still
    // checked.
    for (const char* key : {"gatewaykey=", "gatewayip=", "gatewayport=", "secondgw=", "secondport=", "Department="}) {
        size_t found = file.find(key, at);
        EXPECT_NE(std::string::npos, found) << key << " in order in:\n" << file;
        at = found == std::string::npos ? at : found;
    }
    // A save writes the gateway section only, so a new file gets no other one.
    EXPECT_EQ(std::string::npos, file.find("[agent]"));
}

// A port the agent would not use as it stands (it keeps the low 16 bits of the leading
// digits) and a key longer than the file holds, set as a deployment tool sets fields: each
// is refused with one message before the question, nothing is written, and the dialog
// stays with what was set. Then an empty port and leading zeros are written as they are.
TEST_F(ConfiguratorDialogTest, SaveRefusesAPortOrKeyTheAgentWouldNotUseAsTheyStand)
{
    const std::string kPrimaryRefused =
        "The port of the primary notification server must be a number from 1 to 65535.  Leave it empty to use port "
        "443.  Nothing was saved.";
    const std::string kSecondaryRefused =
        "The port of the secondary notification server must be a number from 1 to 65535.  Leave it empty to use "
        "port 443.  Nothing was saved.";
    const std::string kKeyRefused =
        "The key is longer than 31 characters, the most the agent can use.  Enter a shorter key.  Nothing was saved.";
    // WM_SETTEXT is not held to the limit of an edit box, so Set can put in all 40 characters
    // where Type would stop at 31.
    const std::string key40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    // The values stand for different ways to fail. The agent would turn 70000 into 4464, its low
    // 16 bits, and read 84a3 as 84, while 0 is a number outside the range. The key goes into both
    // boxes, since Save is disabled when they differ.
    const struct {
        std::vector<int> fields;  // set to the text, then back to their good value
        std::string text;
        const std::string& message;
    } cases[] = {
        {{IDC_PRIMARY_PORT}, "70000", kPrimaryRefused},   {{IDC_PRIMARY_PORT}, "0", kPrimaryRefused},
        {{IDC_PRIMARY_PORT}, "84a3", kPrimaryRefused},    {{IDC_SECONDARY_PORT}, "70000", kSecondaryRefused},
        {{IDC_SECONDARY_PORT}, "0", kSecondaryRefused},   {{IDC_SECONDARY_PORT}, "84a3", kSecondaryRefused},
        {{IDC_KEY, IDC_CONFIRM_KEY}, key40, kKeyRefused},
    };
    // Restoring these after each case leaves one bad field at a time, so the message can only be
    // about that field.
    const std::map<int, std::string> good = {
        {IDC_PRIMARY_PORT, "8443"}, {IDC_SECONDARY_PORT, "9443"}, {IDC_KEY, "GOODKEY"}, {IDC_CONFIRM_KEY, "GOODKEY"}};
    // Kept as a string so that the file can be compared byte for byte after each refusal.
    const std::string file = "[gateway]\r\ngatewaykey=" + Scrambled("OLDKEYTEXT") +
                             "\r\ngatewayip=gw.example\r\ngatewayport=8443\r\nsecondgw=gw2.example\r\nsecondport=9443\r\n";
    ASSERT_TRUE(m_folder.Write("config.dat", file));
    ASSERT_NE(nullptr, m_tool.Start(m_folder.Path()));
    for (const auto& field : good)
        m_tool.Set(field.first, field.second);

    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\" in " + std::to_string(c.fields[0]));
        for (int id : c.fields)
            m_tool.Set(id, c.text);
        ASSERT_TRUE(m_tool.Enabled(IDC_SAVE));
        m_tool.Save();
        EXPECT_EQ(c.message, m_tool.Answer(IDOK)) << "one message, and not the question";
        // A second message or the end of the tool would come a little after the first box closes.
        // Without the wait the next checks could pass too early.
        Sleep(300);
        ASSERT_TRUE(m_tool.Running()) << "the dialog stays open";
        EXPECT_EQ(nullptr, m_tool.OtherWindow()) << "no second message";
        // The tool must neither shorten nor clear the refused text, so that it can be corrected in
        // place.
        for (int id : c.fields)
            EXPECT_EQ(c.text, m_tool.Text(id)) << "the field as it was set";
        EXPECT_EQ(file, m_folder.Read("config.dat")) << "nothing written";
        for (int id : c.fields)
            m_tool.Set(id, good.at(id));
    }

    // Empty ports stay allowed and are written empty; leading zeros are a port too.
    m_tool.Set(IDC_PRIMARY_PORT, "");
    // Five digits is the longest port text accepted, and leading zeros count towards it: 00080
    // passes with the value 80.
    m_tool.Set(IDC_SECONDARY_PORT, "00080");
    SaveAndConfirm();
    // The file is checked as text as well as through the agent's settings, because 00080 and 80
    // read the same there.
    std::string written = m_folder.Read("config.dat");
    EXPECT_NE(std::string::npos, written.find("\ngatewayport=\r\n")) << written;
    EXPECT_NE(std::string::npos, written.find("\nsecondport=00080\r\n")) << written;
    AgentStartSettings read = ReadBack();
    EXPECT_EQ(443, read.primaryPort) << "what the agent then uses";
    EXPECT_EQ(80, read.secondaryPort);
    EXPECT_EQ("GOODKEY", Unscrambled(read.key));
}

TEST_F(ConfiguratorDialogTest, TheSystemMenusAboutItemShowsTheAboutBox)
{
    ASSERT_NE(nullptr, m_tool.Start(m_folder.Path()));
    // Posted, not sent: the call would otherwise wait inside the tool until the About box is
    // closed, and the test could not go on to close it.
    PostMessageA(m_tool.Dialog(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    uidriver::WindowQuery query;
    query.title = "About heraldsetup";
    // Limits the search to this run, so that a window with the same title in another process is
    // not taken.
    query.processId = m_tool.ProcessId();
    HWND about = uidriver::WaitForWindow(query, kToolWaitMs);
    ASSERT_NE(nullptr, about);
    std::vector<std::string> texts;
    for (HWND child = GetWindow(about, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        texts.push_back(uidriver::GetText(child));
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "heraldsetup Version 1.0"));
    uidriver::Click(uidriver::FindControl(about, IDOK), uidriver::ClickMode::Post);
    EXPECT_TRUE(uidriver::WaitUntilGone(query, kToolWaitMs));
    EXPECT_TRUE(m_tool.Running()) << "the tool's dialog stays";
    // Closing without a save asks nothing and ends the tool with exit code 0.
    PostMessageA(m_tool.Dialog(), WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, m_tool.Finish());
}

TEST_F(ConfiguratorDialogTest, ClearedKeyBoxesSaveAnEmptyKey)
{
    ASSERT_TRUE(m_folder.Write("config.dat", "[gateway]\r\ngatewaykey=" + Scrambled("OLDKEYTEXT") + "\r\n"));
    ASSERT_NE(nullptr, m_tool.Start(m_folder.Path()));
    // One character in the first box against an empty second one is already a mismatch.
    m_tool.Type(IDC_KEY, "x");
    EXPECT_FALSE(m_tool.Enabled(IDC_SAVE));
    m_tool.Set(IDC_KEY, "");
    EXPECT_TRUE(m_tool.Enabled(IDC_SAVE)) << "two empty boxes match";
    SaveAndConfirm();
    // The old key is gone: empty boxes mean an empty key and do not keep the one in the file.
    EXPECT_EQ("", ReadBack().key);
    EXPECT_NE(std::string::npos, m_folder.Read("config.dat").find("gatewaykey=\r\n"));
}

TEST_F(ConfiguratorDialogTest, AFileThatCannotBeWrittenIsReportedAndTheDialogStaysOpen)
{
    // A folder of that name makes the write fail whatever rights the test runs with, which a
    // read-only or protected file might not do for an administrator.
    ASSERT_TRUE(CreateDirectoryA(File().c_str(), nullptr)) << "config.dat as a folder cannot be written";
    ASSERT_NE(nullptr, m_tool.Start(m_folder.Path()));
    m_tool.Set(IDC_KEY, "SOMEKEY1");
    m_tool.Set(IDC_CONFIRM_KEY, "SOMEKEY1");
    m_tool.Save();
    EXPECT_EQ(kQuestion, m_tool.Answer(IDYES));
    std::string message = m_tool.Answer(IDOK);
    // Only the start is compared, as the text goes on after the path.
    EXPECT_EQ(0u, message.find("The settings could not be saved in " + File())) << message;
    Sleep(500);
    ASSERT_TRUE(m_tool.Running()) << "nothing the administrator typed is lost";
    PostMessageA(m_tool.Dialog(), WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, m_tool.Finish());
    RemoveDirectoryA(File().c_str());
}

TEST_F(ConfiguratorDialogTest, AServiceThatDoesNotStartIsReportedInOneMessageAfterTheFileIsWritten)
{
    // The folder "missing" is not created, so the entry exists but its program cannot be started.
    ASSERT_TRUE(m_noService.Create(m_folder.File("missing\\deskherald.exe")));
    ASSERT_NE(nullptr, m_tool.Start(m_folder.Path()));
    m_tool.Set(IDC_PRIMARY_ADDRESS, "gw.example");
    m_tool.Set(IDC_KEY, "SOMEKEY1");
    m_tool.Set(IDC_CONFIRM_KEY, "SOMEKEY1");
    m_tool.Save();
    EXPECT_EQ(kQuestion, m_tool.Answer(IDYES));
    // Waits longer than the usual 30 seconds, since the tool reports only after its attempt to
    // restart the service has ended.
    std::string message = m_tool.Answer(IDOK, 90000);
    EXPECT_EQ(0u, message.find("The settings were saved, but the notification agent service was not restarted: it "))
        << message;
    // Exit code 0 here too: the file was saved, and the failed restart is told in the message
    // alone.
    EXPECT_EQ(0u, m_tool.Finish());
    EXPECT_EQ("gw.example", ReadBack().primaryAddress);
}

}  // namespace
