// The pop-up dialog in this process under the test display: the timer and close rules
// driven by window messages, the severities' titles, events and sounds, the customisation,
// the placement beside other pop-ups, and a picture of each severity.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>

#include "AgentPopup.h"
#include "GdiPlus.h"
#include "Handles.h"
#include "PictureCheck.h"
#include "PopupCustomisation.h"
#include "PopupResources.h"
#include "PopupTestSupport.h"
#include "ReceiptValues.h"
#include "TempFolder.h"
#include "UiDriver.h"

namespace {

// A pop-up on a thread of its own with its own message loop, as in the pop-up process, so
// that it paints while the test thread waits on the driver. The test drives it with sent
// messages, which run on that thread before they return.
class PopupOnThread {
public:
    PopupOnThread(const PopupNotification& notification, IPopupHost& host, const std::string& bundle)
        : m_popup(new CAgentPopup(notification, host, bundle)),
          m_ready(CreateEventA(NULL, TRUE, FALSE, NULL)),
          m_stop(CreateEventA(NULL, TRUE, FALSE, NULL))
    {
        // Started in the body, once the members are initialised, because Run uses them at once.
        m_thread.Reset(CreateThread(NULL, 0, Run, this, 0, &m_threadId));
        // Run signals after creating the window, so m_created and the window's handle can be read
        // once this returns.
        WaitForSingleObject(m_ready, 10000);
    }
    ~PopupOnThread()
    {
        // WM_QUIT ends the message loop and the event ends the wait after it. Both are needed: a
        // pop-up that was never created skips the loop and waits on the event alone.
        PostThreadMessageA(m_threadId, WM_QUIT, 0, 0);
        SetEvent(m_stop);
        // The thread uses this object's members, so it has to finish before they are destroyed.
        WaitForSingleObject(m_thread, 10000);
    }
    // The pop-up lives on the other thread. Tests read its state after a sent message has returned
    // or after polling for the window to go.
    CAgentPopup* operator->() const { return m_popup.get(); }
    bool Created() const { return m_created; }

private:
    static DWORD WINAPI Run(void* self)
    {
        PopupOnThread& me = *static_cast<PopupOnThread*>(self);
        me.m_created = me.m_popup->Create();
        if (me.m_created)
            ShowWindow(me.m_popup->Handle(), SW_SHOWNOACTIVATE);
        // Signalled on failure as well, so the constructor does not sit out its 10 seconds and the
        // test can see that Created is false.
        SetEvent(me.m_ready);
        MSG msg;
        while (me.m_created && GetMessageA(&msg, NULL, 0, 0) > 0) {
            // Handles the keyboard as a dialog's own loop would; what it does not take is
            // dispatched normally.
            if (!IsDialogMessageA(me.m_popup->Handle(), &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        // The object stays for the test to read until it is done.
        WaitForSingleObject(me.m_stop, INFINITE);
        // Destroyed on the thread that created the window, as Windows lets no other thread destroy
        // it.
        me.m_popup.reset();
        return 0;
    }

    std::unique_ptr<CAgentPopup> m_popup;
    KernelHandle m_ready, m_stop, m_thread;
    DWORD m_threadId = 0;
    bool m_created = false;
};

// Gives each test a recording host, a temporary folder with the bundle's path, and one pop-up at a
// time. No bundle exists until a test writes one, so the default look applies otherwise.
class PopupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        // Loading the library registers the rich edit window class, which has to exist before a
        // dialog with such a control is created.
        ASSERT_NE(nullptr, LoadLibraryA("riched32.dll"));
        ASSERT_TRUE(m_gdiplus.IsStarted());
    }
    // Closes the pop-up while the host and GDI+, which it uses, are still there.
    void TearDown() override { m_popup.reset(); }

    PopupOnThread& Show(UINT flags, UINT timeout = 30, const std::string& caption = "Mail server maintenance",
                        const std::string& text = "The mail server restarts at noon.")
    {
        PopupNotification notification;
        notification.flags = flags;
        notification.timeout = timeout;
        notification.caption = caption;
        notification.text = text;
        // The new pop-up is built before reset destroys the old one. A test that shows several
        // resets m_popup in between, or the old window would still stand on the screen when the
        // new one is placed.
        m_popup.reset(new PopupOnThread(notification, m_host, m_bundle));
        EXPECT_TRUE(m_popup->Created());
        return *m_popup;
    }
    // Only sleeps: the pop-up's own thread handles its messages meanwhile.
    static void Pump(DWORD ms) { Sleep(ms); }
    // Both a cleared handle and a handle whose window is gone count as closed.
    bool IsOpen() const { return (*m_popup)->Handle() && IsWindow((*m_popup)->Handle()); }
    // Sends the button's command straight to the dialog, so it arrives even while OK is disabled.
    // That lets a test check the refusal itself and not just the greyed button.
    LRESULT PressOk() const
    {
        return SendMessageA((*m_popup)->Handle(), WM_COMMAND, MAKEWPARAM(IDC_POPUP_OK, BN_CLICKED),
                            (LPARAM)GetDlgItem((*m_popup)->Handle(), IDC_POPUP_OK));
    }
    // Being sent, the command has been handled when this returns, so a test can check the outcome
    // at once.
    void SystemClose() const { SendMessageA((*m_popup)->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }
    bool OkEnabled() const { return IsWindowEnabled(GetDlgItem((*m_popup)->Handle(), IDC_POPUP_OK)) != FALSE; }
    // A picture of the open pop-up, in the test's folder and, when asked, the documentation's.
    std::string Snap(const std::string& name)
    {
        std::string path = m_temp.File(name);
        EXPECT_TRUE(uidriver::SaveScreenPicture((*m_popup)->Handle(), path)) << path;
        std::string docs = DocumentationPictureFolder();
        if (!docs.empty())
            CopyFileA(path.c_str(), (docs + name).c_str(), FALSE);
        return path;
    }
    // The window's point in its picture, from a client point.
    POINT InPicture(int x, int y) const
    {
        // The picture covers the whole window with its frame, so a client point is shifted by the
        // frame's size: with a 3-pixel border and a 22-pixel title, client (0, 0) is (3, 22) in
        // the picture.
        RECT window;
        GetWindowRect((*m_popup)->Handle(), &window);
        POINT p = {x, y};
        ClientToScreen((*m_popup)->Handle(), &p);
        return POINT{p.x - window.left, p.y - window.top};
    }
    COLORREF PixelAt(const std::string& picture, POINT client) const
    {
        POINT p = InPicture(client.x, client.y);
        // Matches no real colour, so a failed read cannot pass a comparison by chance.
        COLORREF colour = CLR_INVALID;
        EXPECT_TRUE(ReadPicturePixel(picture, p.x, p.y, &colour));
        return colour;
    }
    RECT ItemRect(int id) const { return ui::Window(GetDlgItem((*m_popup)->Handle(), id)).GetRectInParent(); }

    // Members are destroyed in reverse order: GDI+ comes first to outlast a pop-up's logo, m_temp
    // precedes m_bundle, which is built from it, and m_popup comes last because it holds a
    // reference to m_host.
    ui::GdiPlusSession m_gdiplus;
    TempFolder m_temp{"popup"};
    std::string m_bundle = m_temp.File("twl-custom.dat");
    RecordingPopupHost m_host;
    std::unique_ptr<PopupOnThread> m_popup;
};

TEST_F(PopupTest, RefusedClosesDuringTheDisplayTimeArePaidBackWithOkAfterIt)
{
    // Thirty seconds is far longer than the test runs, so the display timer fires only when the
    // test sends it.
    Show(MF_TIMER_VIEW | MF_MESSAGE, 30);
    EXPECT_FALSE(OkEnabled()) << "OK waits for the display timer";
    SystemClose();
    SystemClose();
    PressOk();  // refused, not counted
    EXPECT_TRUE(IsOpen());
    EXPECT_EQ(2, (*m_popup)->RefusedCloseCount());

    // Stands in for the real timer. Sent, not posted, so OK is already enabled on the next line.
    SendMessageA((*m_popup)->Handle(), WM_TIMER, POPUP_DISPLAY_TIMER, 0);
    EXPECT_TRUE(OkEnabled());
    EXPECT_TRUE(IsOpen()) << "a hold-OK timer does not close";
    // The debt is 2, so these two presses pay it off and the third one closes the window.
    PressOk();
    PressOk();
    EXPECT_TRUE(IsOpen()) << "two refused closes are two more presses";
    PressOk();
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(3u, m_host.Count(203)) << "each press records the acknowledgement";
    EXPECT_EQ(1u, m_host.Count(204));
    EXPECT_EQ(0u, m_host.Count(205));
    // The window is gone, but the object stays alive on its thread and can still be asked.
    EXPECT_EQ(ACK_BY_USER, (*m_popup)->Acknowledgement());
    EXPECT_EQ("alice", (*m_popup)->AcknowledgingUser());
}

TEST_F(PopupTest, AWmCloseFromElsewhereAndTheDialogKeysAreIgnoredButOkClosesAtOnce)
{
    Show(MF_MESSAGE, 0);
    EXPECT_TRUE(OkEnabled()) << "without a timer flag OK works at once";
    // Its lParam is 0, not POPUP_OWN_CLOSE. The close is tried both sent and posted, since a
    // posted one goes through the message loop and its dialog key handling first.
    SendMessageA((*m_popup)->Handle(), WM_CLOSE, 0, 0);
    PostMessageA((*m_popup)->Handle(), WM_CLOSE, 0, 0);
    // The commands a dialog produces for Enter and Escape.
    for (int id : {IDOK, IDCANCEL})
        SendMessageA((*m_popup)->Handle(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    // Gives the posted close time to arrive; without the wait the check could pass before it was
    // handled.
    Pump(100);
    EXPECT_TRUE(IsOpen()) << "only the pop-up's own close closes it";
    EXPECT_EQ(0, (*m_popup)->Acknowledgement());
    PressOk();
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(ACK_BY_USER, (*m_popup)->Acknowledgement());
    // The shown event, the acknowledgement and then the close, in that order and nothing else.
    EXPECT_EQ((std::vector<DWORD>{200, 203, 204}), m_host.Ids());
}

TEST_F(PopupTest, TheSystemMenuCloseAcknowledgesWhenClosingIsAllowed)
{
    Show(MF_ALERT, 0);
    SystemClose();
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(ACK_BY_USER, (*m_popup)->Acknowledgement());
    EXPECT_EQ((std::vector<DWORD>{201, 203, 204}), m_host.Ids());
}

TEST_F(PopupTest, AForcedDisplayWithTimeOutZeroClosesItselfAfterOneSecond)
{
    // A time-out of 0 becomes a timer of 1 second, which is left to run for real here.
    Show(MF_TIMER_CLOSE | MF_CRITICAL, 0);
    EXPECT_FALSE(OkEnabled());
    // This leaves a debt of one close, and the timer must close the window in spite of it.
    SystemClose();
    PressOk();
    EXPECT_TRUE(IsOpen()) << "the user cannot close a forced display";
    // Well short of the second, so a timer started with a period of 0 would be caught.
    Pump(400);
    EXPECT_TRUE(IsOpen()) << "not before its second";
    // Polls for up to 5 seconds, so a slow machine does not fail the test and a fast one does not
    // wait.
    for (int i = 0; i < 50 && IsOpen(); ++i)
        Pump(100);
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(ACK_TIMED_OUT, (*m_popup)->Acknowledgement());
    // Event 203, the user's acknowledgement, is absent: the refused press recorded nothing and the
    // time-out reports 205 instead.
    EXPECT_EQ((std::vector<DWORD>{202, 205, 204}), m_host.Ids()) << "the timer clears the refused closes";
}

TEST_F(PopupTest, ASelfClosingForcedDisplayHasNoOkAndNoCloseItem)
{
    Show(MF_TIMER_CLOSE_ACK | MF_TIMER_CLOSE | MF_TECHNICAL, 30);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem((*m_popup)->Handle(), IDC_POPUP_OK)));
    // FALSE asks for the window's own copy of the system menu, the one in which the close item was
    // changed.
    UINT state = GetMenuState(GetSystemMenu((*m_popup)->Handle(), FALSE), SC_CLOSE, MF_BYCOMMAND);
    EXPECT_TRUE(state & MF_GRAYED);
    // Fires the 30-second timer early; closing happens within the call.
    SendMessageA((*m_popup)->Handle(), WM_TIMER, POPUP_DISPLAY_TIMER, 0);
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(ACK_TIMED_OUT, (*m_popup)->Acknowledgement());
}

// The title follows the first severity bit, but the event and the sound have a precedence of their
// own: Critical with Alert is titled Critical and still reports 201 with Alert's sound, while
// Critical alone reports 202 with the exclamation.
struct SeverityCase {
    UINT flags;
    const char* title;
    DWORD shownEvent;
    PopupSoundKind sound;
};
// clang-format off
const SeverityCase kSeverityCases[] = {
    {MF_CRITICAL | MF_ALERT | MF_SOUND, "Critical Message - Tidewell", 201, POPUP_SOUND_ASTERISK},
    {MF_ALERT | MF_SOUND,                    "Alert - Tidewell",            201, POPUP_SOUND_ASTERISK},
    {MF_TECHNICAL | MF_SOUND,                "Technical Message - Tidewell", 202, POPUP_SOUND_EXCLAMATION},
    {MF_MESSAGE | MF_SOUND,                  "Message - Tidewell",          200, POPUP_SOUND_BEEP},
    {MF_SOUND,                                    "News - Tidewell",             202, POPUP_SOUND_EXCLAMATION},
};
// clang-format on

TEST_F(PopupTest, TheSeverityGivesTitleShownEventAndSystemSound)
{
    for (const SeverityCase& c : kSeverityCases) {
        SCOPED_TRACE(c.title);
        // Emptied while no pop-up is alive, so each case sees only its own events and sounds.
        m_host = RecordingPopupHost();
        Show(c.flags, 0);
        EXPECT_EQ(c.title, ui::Window((*m_popup)->Handle()).GetText());
        EXPECT_EQ(c.shownEvent, m_host.Ids().at(0));
        ASSERT_EQ(1u, m_host.sounds.size());
        EXPECT_EQ(c.sound, m_host.sounds[0].first);
        EXPECT_EQ("The mail server restarts at noon.", ui::Window(GetDlgItem((*m_popup)->Handle(), IDC_POPUP_TEXT)).GetText());
        EXPECT_EQ("Mail server maintenance", ui::Window(GetDlgItem((*m_popup)->Handle(), IDC_POPUP_CAPTION)).GetText());
        // Position 0 means that the text begins with these words; the time after them varies and
        // is not compared.
        EXPECT_EQ(0u, ui::Window(GetDlgItem((*m_popup)->Handle(), IDC_POPUP_RECEIVED)).GetText().find("Received Today at "));
        EXPECT_EQ("2.1.4.192", ui::Window(GetDlgItem((*m_popup)->Handle(), IDC_POPUP_VERSION)).GetText());
        m_popup.reset();
    }
    m_host = RecordingPopupHost();
    Show(MF_CRITICAL, 0);
    EXPECT_TRUE(m_host.sounds.empty()) << "no sound without its flag";
}

TEST_F(PopupTest, ALongCaptionShrinksItsFontToTheFloorAndKeepsTheScrollBar)
{
    std::string longCaption;
    // 576 characters, too many for the caption box even at the smallest font.
    for (int i = 0; i < 12; ++i)
        longCaption += "A caption that goes on and on, line after line. ";
    Show(MF_MESSAGE, 0, longCaption);
    HWND caption = GetDlgItem((*m_popup)->Handle(), IDC_POPUP_CAPTION);
    EXPECT_EQ(10, (*m_popup)->CaptionFontHeight());
    // At the floor of 10 the text still does not fit, so the scroll bar is the only way to read
    // the rest.
    EXPECT_TRUE(GetWindowLongPtrA(caption, GWL_STYLE) & WS_VSCROLL);
    m_popup.reset();
    Show(MF_MESSAGE, 0, "Short");
    EXPECT_EQ(40, (*m_popup)->CaptionFontHeight()) << "a short caption keeps the large font";
}

TEST_F(PopupTest, TheBundleGivesCaptionColoursLogoAndTheSeveritysSound)
{
    // Written before Show, because the pop-up reads the bundle while it is being set up.
    ASSERT_TRUE(m_temp.Write("twl-custom.dat", TestBundleBytes(m_temp.File("logo.png"))));
    Show(MF_ALERT | MF_SOUND, 0);
    ASSERT_TRUE((*m_popup)->Customisation().logo != nullptr);
    EXPECT_EQ(kTestTextColour, (*m_popup)->Customisation().textColour);
    ASSERT_EQ(1u, m_host.sounds.size());
    EXPECT_EQ(POPUP_SOUND_CUSTOM, m_host.sounds[0].first);
    // Index 1 is Alert's place in the severity table, so this also proves that the right sound was
    // picked.
    EXPECT_EQ(TestSound(1, 300), m_host.sounds[0].second);

    std::string picture = Snap("popup-custom.png");
    RECT caption = ItemRect(IDC_POPUP_CAPTION);
    // Half the caption box's offset from the left and the top lies in the bare margin of the band.
    EXPECT_EQ(ColourFromText(kTestBackColour), PixelAt(picture, POINT{caption.left / 2, caption.top / 2}))
        << "the top band in the bundle's background";
    // The logo sits right-aligned and vertically centred in the top band.
    RECT top = ItemRect(IDC_POPUP_TOP_BAND);
    // The strip between the caption box and the right edge, less a margin on both sides, is where
    // the logo can be.
    RECT logoArea = {caption.right + caption.top, top.top + 4, top.right - caption.top, top.bottom - 4};
    int logoColours = 0;
    // Samples every third pixel along one row, a quarter of the way down the band. A handful of
    // hits is enough, as the logo's width after scaling is not fixed here.
    for (int x = logoArea.left; x < logoArea.right; x += 3)
        logoColours += PixelAt(picture, POINT{x, (top.bottom - top.top) / 4}) == kTestLogoColour;
    EXPECT_GT(logoColours, 5) << "the logo's colour in the top band";
    m_popup.reset();

    m_host = RecordingPopupHost();
    Show(MF_CRITICAL | MF_SOUND, 0);
    ASSERT_EQ(1u, m_host.sounds.size());
    EXPECT_EQ(POPUP_SOUND_EXCLAMATION, m_host.sounds[0].first) << "the bundle has no Critical sound";
}

TEST_F(PopupTest, ABundleCutShortKeepsWhatCameBeforeTheCut)
{
    std::string bytes = TestBundleBytes(m_temp.File("logo.png"));
    // Cut inside the logo's data: the colours stay, the logo and the sounds are gone.
    ASSERT_TRUE(m_temp.Write("twl-custom.dat", bytes.substr(0, 60)));
    Show(MF_NEWS | MF_SOUND, 0);
    EXPECT_EQ(kTestTextColour, (*m_popup)->Customisation().textColour);
    EXPECT_EQ(kTestBackColour, (*m_popup)->Customisation().backColour);
    EXPECT_TRUE((*m_popup)->Customisation().logo == nullptr);
    ASSERT_EQ(1u, m_host.sounds.size());
    // Any system sound will do; which one belongs to News is checked elsewhere.
    EXPECT_NE(POPUP_SOUND_CUSTOM, m_host.sounds[0].first);
    m_popup.reset();

    // Without a bundle: white on the labelpack's caption colour.
    RemoveFile(m_bundle);
    Show(MF_NEWS, 0);
    EXPECT_EQ("FFFFFF", (*m_popup)->Customisation().textColour);
    // Blue as text, the same colour that the picture test reads as RGB(0, 51, 153).
    EXPECT_EQ("003399", (*m_popup)->Customisation().backColour);
}

// A bundle's sound whose chunks claim more than was stored is skipped: the system sound
// plays and the pop-up goes on.
TEST_F(PopupTest, ASoundWhoseChunksRunPastItsBytesIsSkippedForTheSystemSound)
{
    CustomBundle bundle;
    // Slot 1 is the one that MF_ALERT selects.
    bundle.sounds[1].name = "alert.wav";
    bundle.sounds[1].data = TestSound(1, 300);
    // Offset 40 is 12 bytes of RIFF header, 8 + 16 of the "fmt " chunk and 4 of the "data" name.
    PutLittleEndian32(&bundle.sounds[1].data[40], 100000);  // the data chunk's size
    std::vector<BYTE> bytes = EncodeCustomBundle(bundle, "003399");
    ASSERT_TRUE(m_temp.Write("twl-custom.dat", std::string(bytes.begin(), bytes.end())));
    // A real time-out of 1 second, to show that the skipped sound does not hold up the timer.
    Show(MF_ALERT | MF_SOUND | MF_TIMER_CLOSE_ACK, 1);
    ASSERT_EQ(1u, m_host.sounds.size());
    EXPECT_EQ(POPUP_SOUND_ASTERISK, m_host.sounds[0].first);
    EXPECT_TRUE((*m_popup)->Customisation().sound.empty());
    for (int i = 0; i < 50 && IsOpen(); ++i)
        Pump(100);
    EXPECT_FALSE(IsOpen()) << "its timer still closes it";
}

TEST(PopupSound, OnlyAWavWhoseChunksLieWithinItsBytesIsPlayed)
{
    std::vector<BYTE> whole = TestSound(0, 100);
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        bool playable;
    };
    // Changes one 32-bit field in a copy, so each case differs from the whole sound in a single
    // value. Offset 4 is the RIFF size, 16 the size of "fmt " and 40 the size of "data".
    auto with = [&](size_t at, uint32_t value) {
        std::vector<BYTE> bytes = whole;
        PutLittleEndian32(&bytes[at], value);
        return bytes;
    };
    std::vector<BYTE> riffOnly(whole.begin(), whole.begin() + 12);
    std::vector<BYTE> cut(whole.begin(), whole.begin() + 60);
    // A data chunk of 57 bytes ends at 36 + 8 + 57 = 101, one byte past the 100 asked for. The 2
    // GB case would turn negative in signed 32-bit arithmetic.
    const Case cases[] = {
        {"whole", whole, true},
        {"RIFF size past the bytes", with(4, 1000), false},
        {"data chunk past the RIFF", with(40, 57), false},
        {"data chunk of 2 GB", with(40, 0x80000000u), false},
        {"fmt chunk too short", with(16, 8), false},
        {"no chunks", riffOnly, false},
        {"cut short", cut, false},
        {"not RIFF", std::vector<BYTE>(100, 'x'), false},
        {"empty", std::vector<BYTE>(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.playable, IsWellFormedWav(c.bytes)) << c.name;
}

TEST(PopupDisplayTimer, ATimeOutTooLongForTheTimerNeverClosesAtOnce)
{
    const struct {
        // 2147483 seconds is the last value whose milliseconds fit, as the limit is 2147483647.
        // 4294968 seconds would wrap round in 32 bits to 704 ms and close the pop-up almost at
        // once.
        UINT seconds;
        UINT period;
    } cases[] = {
        {0, 1000}, {1, 1000}, {30, 30000}, {2147483, 2147483000u},
        {2147484, USER_TIMER_MAXIMUM}, {4294968, USER_TIMER_MAXIMUM}, {0xFFFFFFFFu, USER_TIMER_MAXIMUM},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.period, DisplayTimerPeriod(c.seconds)) << c.seconds;
}

// Detection is on before the caption is set: its link is marked as one.
TEST_F(PopupTest, ALinkInTheCaptionIsDetected)
{
    const std::string caption = "Status at http://intranet.example/status";
    Show(MF_NEWS, 0, caption);
    HWND box = GetDlgItem((*m_popup)->Handle(), IDC_POPUP_CAPTION);
    LONG at = (LONG)caption.find("http");
    // A single character inside the link, so the selection has one format and not a mixture.
    CHARRANGE range = {at + 2, at + 3};
    // The message carries a pointer, which works across threads because both are in the same
    // process.
    SendMessageA(box, EM_EXSETSEL, 0, (LPARAM)&range);
    CHARFORMATA format = {};
    format.cbSize = sizeof format;
    SendMessageA(box, EM_GETCHARFORMAT, SCF_SELECTION, (LPARAM)&format);
    EXPECT_TRUE(format.dwEffects & CFE_LINK) << "the link in the caption";
    // The second letter of "Status", to show that the link mark does not cover the whole caption.
    range = {1, 2};
    SendMessageA(box, EM_EXSETSEL, 0, (LPARAM)&range);
    SendMessageA(box, EM_GETCHARFORMAT, SCF_SELECTION, (LPARAM)&format);
    EXPECT_FALSE(format.dwEffects & CFE_LINK) << "the plain words";
}

TEST(PopupColour, OnlyUpperCaseHexadecimalDigitsCount)
{
    EXPECT_EQ(RGB(0x12, 0x34, 0x56), ColourFromText("123456"));
    EXPECT_EQ(RGB(0xAB, 0xCD, 0xEF), ColourFromText("ABCDEF"));
    // The pairs are aB, Cg and xF: the lower-case a, the g and the x each count as 0, leaving 0B,
    // C0 and 0F.
    EXPECT_EQ(RGB(0x0B, 0xC0, 0x0F), ColourFromText("aBCgxF"));
    EXPECT_EQ(RGB(0xFF, 0x00, 0x00), ColourFromText("FF"));
}

TEST(PopupPosition, EachPopupIsMovedOffTheCornersOfTheOthersAndBackToTheCentreAtTheEdge)
{
    const RECT work = {0, 0, 1000, 800};
    const SIZE size = {400, 300};
    // (1000 - 400) / 2 and (800 - 300) / 2.
    const POINT centre = {300, 250};
    auto at = [&](std::vector<POINT> others) { return ChoosePopupPosition(work, size, others, 20); };
    EXPECT_EQ(centre.x, at({}).x);
    EXPECT_EQ(centre.y, at({}).y);
    POINT second = at({centre});
    EXPECT_EQ(320, second.x);
    EXPECT_EQ(270, second.y);
    // The others in any order: each move is checked against all of them.
    POINT fourth = at({{340, 290}, {300, 250}, {320, 270}});
    EXPECT_EQ(360, fourth.x);
    EXPECT_EQ(310, fourth.y);
    std::vector<POINT> stack;
    // Corners from (300, 250) to (680, 630). The first free one is (700, 650), where the right
    // edge would be at 1100 in a work area 1000 wide.
    for (int i = 0; i < 20; ++i)
        stack.push_back(POINT{300 + 20 * i, 250 + 20 * i});
    POINT past = at(stack);
    EXPECT_EQ(centre.x, past.x) << "past the work area: the centre again";
    EXPECT_EQ(centre.y, past.y);
}

TEST_F(PopupTest, PicturesOfEachSeverityShowItsColourInTheBottomBand)
{
    struct Picture {
        UINT flags;
        const char* file;
        const char* caption;
        const char* text;
    };
    const Picture pictures[] = {
        {MF_CRITICAL, "popup-critical.png", "Data centre power failure",
         "Save your work now. Systems in building B shut down at 14:30.\r\nStatus: http://intranet.example/status"},
        {MF_ALERT, "popup-alert.png", "Mail delays", "Outgoing mail is queued and will leave within the hour."},
        {MF_TECHNICAL, "popup-technical.png", "Maintenance tonight",
         "The file servers restart between 22:00 and 22:30."},
        {MF_MESSAGE, "popup-message.png", "Team meeting", "The weekly meeting moves to room 4.12 today."},
        {0, "popup-news.png", "Canteen", "The new canteen opens on Monday."},
    };
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.file);
        Show(p.flags, 0, p.caption, p.text);
        // Lets the pop-up's thread finish painting before the picture is taken from the screen.
        Pump(200);
        std::string picture = Snap(p.file);
        RECT bottom = ItemRect(IDC_POPUP_BOTTOM_BAND);
        RECT ok = ItemRect(IDC_POPUP_OK);
        // Read 3 pixels above the band's lower edge, where the fill is expected to show without
        // the icon or a control over it.
        EXPECT_EQ(SeverityOf(p.flags).colour, PixelAt(picture, POINT{(bottom.left + ok.left) / 2 + 60, bottom.bottom - 3}));
        RECT caption = ItemRect(IDC_POPUP_CAPTION);
        EXPECT_EQ(RGB(0, 51, 153), PixelAt(picture, POINT{caption.left / 2, caption.top / 2}))
            << "the default caption background";
        // Closed before the next one opens, so the pop-ups do not overlap in the pictures.
        m_popup.reset();
    }
}

}  // namespace
