// The pop-up end to end, under the test display: a console's BROADCAST through the real
// gatehub.exe reaches the installed service, which starts the pop-up process; the driver
// reads and pictures the window and clicks OK, and the gateway counts the receipt and the
// acknowledgement. A self-closing pop-up reports its time-out. A customisation bundle
// uploaded to the gateway is fetched by the service and shown by the next pop-up. The
// shipped program's pop-up never shows its text selected, however it comes to the front.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "AgentServiceFixture.h"
#include "GdiPlus.h"
#include "PictureCheck.h"
#include "PopupCustomisation.h"
#include "PopupTestSupport.h"

namespace {

const DWORD kPopupWaitMs = 30000;
const int kCaptionBox = 203, kTextBox = 201, kOkButton = 202, kMiddleBand = 206;

// The test build: the pop-up's events and its sound are read from its event file.
class AgentPopupTest : public AgentServiceFixture {
protected:
    AgentPopupTest() { m_agent.UseTestBuild(); }

    // A notification for Sales, once the agent is attached; its id.
    int Broadcast(const std::string& caption, const std::string& text, int timeout, int flags)
    {
        EXPECT_EQ(LoggedOnUser(), WaitForAgentUser(m_port, LoggedOnUser())) << "the agent is attached";
        WirePeer console(m_port);
        WireMessage reply = Request(console, "BROADCAST",
                                    {"UID=uid-" + caption, "DATA=" + Packed(text, caption, timeout, flags), "DEPT=Sales"});
        EXPECT_EQ("0", reply.Field("RESULT")) << testing::PrintToString(reply);
        return reply.Number("ID");
    }
    HWND WaitForPopup(const std::string& title)
    {
        return uidriver::WaitForWindow(uidriver::WindowQuery{"#32770", title}, kPopupWaitMs);
    }
    std::string Text(HWND popup, int id) { return uidriver::GetText(uidriver::FindControl(popup, id)); }

    // The popup's picture in the test's folder (and the documentation's when asked).
    std::string Snap(HWND popup, const std::string& name)
    {
        std::string path = m_agent.Folder().File(name);
        EXPECT_TRUE(uidriver::SavePicture(popup, path)) << path;
        std::string docs = DocumentationPictureFolder();
        if (!docs.empty())
            CopyFileA(path.c_str(), (docs + name).c_str(), FALSE);
        return path;
    }
    // The colour in the picture at a point of a control's rectangle (fractions of it).
    COLORREF ColourIn(const std::string& picture, HWND popup, int id, double fx, double fy)
    {
        RECT window, control;
        GetWindowRect(popup, &window);
        GetWindowRect(uidriver::FindControl(popup, id), &control);
        int x = control.left + (int)((control.right - control.left) * fx) - window.left;
        int y = control.top + (int)((control.bottom - control.top) * fy) - window.top;
        COLORREF colour = CLR_INVALID;
        EXPECT_TRUE(ReadPicturePixel(picture, x, y, &colour)) << x << "," << y;
        return colour;
    }

    // The test build's records of one kind ("0" lines: SOUND).
    std::vector<std::vector<std::string>> Records(const std::string& kind) const
    {
        std::vector<std::vector<std::string>> found;
        for (const auto& event : m_agent.Events())
            if (event.size() >= 2 && event[0] == "0" && event[1] == kind)
                found.push_back(event);
        return found;
    }
    bool WaitForEvent(const std::string& id, size_t count = 1)
    {
        for (DWORD waited = 0; waited < kPopupWaitMs && m_agent.CountEvents(id) < count; waited += 250)
            Sleep(250);
        return m_agent.CountEvents(id) >= count;
    }

    ui::GdiPlusSession m_gdiplus;
};

TEST_F(AgentPopupTest, ABroadcastOpensAPopupThatShowsItAndReportsReceiptAndAcknowledgement)
{
    const std::string caption = "Data centre power failure", text = "Save your work now.";
    int id = Broadcast(caption, text, 30, 0x10 | 0x100);
    HWND popup = WaitForPopup("Critical Message - Tidewell");
    ASSERT_NE(nullptr, popup) << m_agent.Folder().Read("agent-events.txt");
    EXPECT_EQ(caption, Text(popup, kCaptionBox));
    EXPECT_EQ(text, Text(popup, kTextBox));
    EXPECT_EQ("1/0", WaitForCounters(m_port, id, "1/0")) << "the receipt";

    std::string picture = Snap(popup, "popup-service-critical.png");
    EXPECT_EQ(RGB(144, 4, 4), ColourIn(picture, popup, 207, 0.5, 0.9)) << "Critical's bottom band";
    EXPECT_EQ(RGB(0, 51, 153), ColourIn(picture, popup, 205, 0.9, 0.1)) << "the default caption background";

    EXPECT_EQ(uidriver::ClickResult::Done, uidriver::Click(uidriver::FindControl(popup, kOkButton),
                                                           uidriver::ClickMode::Send));
    EXPECT_TRUE(uidriver::WaitUntilGone(uidriver::WindowQuery{"#32770", "Critical Message - Tidewell"}, kPopupWaitMs));
    EXPECT_EQ("1/1", WaitForCounters(m_port, id, "1/1")) << "the acknowledgement";
    EXPECT_TRUE(WaitForEvent("204"));
    EXPECT_EQ(1u, m_agent.CountEvents("202")) << "shown";
    EXPECT_EQ(1u, m_agent.CountEvents("203")) << "acknowledged by the user";
    auto sounds = Records("SOUND");
    ASSERT_EQ(1u, sounds.size());
    EXPECT_EQ("exclamation", sounds[0].at(2)) << "no bundle: the system sound";
}

TEST_F(AgentPopupTest, ASelfClosingPopupClosesItselfAndReportsTheTimeOut)
{
    int id = Broadcast("Printer queue", "The second floor printer is back.", 2, 0x04 | 0x40);
    HWND popup = WaitForPopup("Message - Tidewell");
    ASSERT_NE(nullptr, popup);
    EXPECT_TRUE(uidriver::WaitUntilGone(uidriver::WindowQuery{"#32770", "Message - Tidewell"}, kPopupWaitMs));
    EXPECT_EQ("1/1", WaitForCounters(m_port, id, "1/1"));
    EXPECT_TRUE(WaitForEvent("204"));
    EXPECT_EQ(1u, m_agent.CountEvents("205")) << "closed by its timer";
    EXPECT_EQ(0u, m_agent.CountEvents("203"));
}

// The bundle is on the gateway before the service starts: the link's first good report
// fetches it.
class AgentCustomisedPopupTest : public AgentPopupTest {
protected:
    void BeforeAgentStart() override
    {
        m_bundle = TestBundleBytes(m_agent.Folder().File("logo.png"));
        ASSERT_FALSE(m_bundle.empty());
        ASSERT_NO_FATAL_FAILURE(UploadBundle(m_bundle, m_sub));
    }
    void TearDown() override
    {
        AgentPopupTest::TearDown();
        RemoveFolder(ProgramFolder() + m_sub + "\\");
    }

    // 0 when the file is not there.
    static ULONGLONG LastWriteTime(const std::string& path)
    {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
            return 0;
        return ((ULONGLONG)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
    }

    std::string m_sub = "popupcustom";
    std::string m_bundle;
};

TEST_F(AgentCustomisedPopupTest, TheServiceFetchesTheBundleAndTheNextPopupShowsItsColoursLogoAndSound)
{
    // The bundle is moved into place whole.
    for (DWORD waited = 0; waited < kPopupWaitMs && m_agent.Folder().Read("twl-custom.dat") != m_bundle; waited += 250)
        Sleep(250);
    ASSERT_TRUE(m_agent.Folder().Read("twl-custom.dat") == m_bundle) << "stored under its fixed name";
    ULONGLONG stored = LastWriteTime(m_agent.Folder().File("twl-custom.dat"));

    int id = Broadcast("Mail delays", "Outgoing mail is queued and will leave within the hour.", 30, 0x20 | 0x100);
    HWND popup = WaitForPopup("Alert - Tidewell");
    ASSERT_NE(nullptr, popup);
    std::string picture = Snap(popup, "popup-service-custom.png");
    EXPECT_EQ(ColourFromText(kTestBackColour), ColourIn(picture, popup, 205, 0.02, 0.1)) << "the bundle's background";
    int logo = 0;
    for (int i = 0; i < 40; ++i)
        logo += ColourIn(picture, popup, 205, 0.8 + i * 0.005, 0.2) == kTestLogoColour;
    EXPECT_GT(logo, 5) << "the logo at the right of the top band";
    EXPECT_EQ(RGB(180, 180, 0), ColourIn(picture, popup, 207, 0.5, 0.9)) << "Alert's bottom band";
    auto sounds = Records("SOUND");
    ASSERT_EQ(1u, sounds.size());
    EXPECT_EQ("custom", sounds[0].at(2));
    EXPECT_EQ("300", sounds[0].at(3)) << "the bundle's Alert sound";

    uidriver::Click(uidriver::FindControl(popup, kOkButton), uidriver::ClickMode::Send);
    EXPECT_EQ("1/1", WaitForCounters(m_port, id, "1/1"));
    EXPECT_EQ(stored, LastWriteTime(m_agent.Folder().File("twl-custom.dat"))) << "fetched and stored once";
}

// The shipped deskherald.exe as the service, whose pop-ups the user brings to the front.
class ShippedPopupTest : public AgentPopupTest {
protected:
    ShippedPopupTest() { m_agent.UseTestBuild(false); }

    // What the caption and the text show selected: "" when neither has a selection.
    static std::string Selected(HWND popup)
    {
        std::string selected;
        for (int id : {kCaptionBox, kTextBox}) {
            LONG start = -1, end = -1;
            if (!uidriver::GetRichEditSelection(uidriver::FindControl(popup, id), &start, &end))
                selected += std::to_string(id) + " unread; ";
            else if (start != end)
                selected += std::to_string(id) + " " + std::to_string(start) + "-" + std::to_string(end) + "; ";
        }
        return selected;
    }
    // True once the pop-up is the foreground window and its own thread has made it the
    // active one (the system tells that thread later, by a message of its queue): only then
    // has the dialog given the focus away, and another window may be brought forward.
    static bool WaitForForeground(HWND popup)
    {
        DWORD thread = GetWindowThreadProcessId(popup, nullptr);
        auto active = [&] {
            GUITHREADINFO info = {};
            info.cbSize = sizeof info;
            return GetForegroundWindow() == popup && GetGUIThreadInfo(thread, &info) && info.hwndActive == popup &&
                   info.hwndFocus != nullptr;
        };
        for (int waited = 0; waited < 10000 && !active(); waited += 50)
            Sleep(50);
        DWORD_PTR ignored = 0;
        SendMessageTimeoutA(popup, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
        return active();
    }
};

// Opened, brought to the foreground, activated by a click beside the text and clicked on
// the text, a pop-up shows neither its caption nor its text selected; a drag across the
// text still selects it. Each activation is a pop-up's first: the dialog then gives the
// focus to the text.
TEST_F(ShippedPopupTest, APopupNeverOpensOrComesToTheFrontWithItsTextSelected)
{
    Broadcast("Mail delays", "Outgoing mail is queued and will leave within the hour.", 30, 0x20);
    HWND first = WaitForPopup("Alert - Tidewell");
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("", Selected(first)) << "opened";
    Broadcast("Printer queue", "The second floor printer prints again.", 30, 0x40);
    HWND second = WaitForPopup("Message - Tidewell");
    ASSERT_NE(nullptr, second);
    EXPECT_EQ("", Selected(second)) << "opened";

    SetForegroundWindow(second);
    ASSERT_TRUE(WaitForForeground(second));
    EXPECT_EQ("", Selected(second)) << "brought to the foreground";

    // The first lies under the second, moved right and down by a caption's height: its
    // middle band's left edge shows.
    HWND band = uidriver::FindControl(first, kMiddleBand);
    RECT bandRect = {};
    GetClientRect(band, &bandRect);
    POINT beside = {4, bandRect.bottom / 2};
    ClientToScreen(band, &beside);
    ASSERT_EQ(first, GetAncestor(WindowFromPoint(beside), GA_ROOT)) << "the first pop-up shows there";
    uidriver::MouseClick(band, 4, bandRect.bottom / 2);
    POINT cursor = {};
    GetCursorPos(&cursor);
    ASSERT_TRUE(WaitForForeground(first))
        << "foreground " << GetForegroundWindow() << " first " << first << " second " << second << " cursor "
        << cursor.x << "," << cursor.y << " aimed " << beside.x << "," << beside.y;
    EXPECT_EQ("", Selected(first)) << "activated by a click beside the text";

    HWND text = uidriver::FindControl(first, kTextBox);
    uidriver::MouseClick(text, 30, 8);
    EXPECT_EQ("", Selected(first)) << "clicked on the text";

    uidriver::MouseDrag(text, POINT{2, 8}, POINT{200, 8});
    LONG start = -1, end = -1;
    ASSERT_TRUE(uidriver::GetRichEditSelection(text, &start, &end));
    EXPECT_LT(start, end) << "a drag selects";
}

}  // namespace
