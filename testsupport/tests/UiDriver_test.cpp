// The UI driver reports as visible, and clicks, only what a person could see and click: a
// button kept off the window (as a pop-up keeps its keyboard default at -100, -100), one
// outside its parent's client area, a hidden one or one on a window off the screen is
// refused, a disabled one too; one partly shown is clicked. A search for another program's
// windows does not wait on that program's thread, and a message box answered has gone. No
// picture is saved of a window that shows selected text.
#include <windows.h>

#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>

#include <ostream>
#include <string>

#include "ChildProcess.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "UiDriver.h"

namespace {

const char kClass[] = "UiDriverTestWindow";
const int kWidth = 300, kHeight = 200;

int g_clicks = 0;

LRESULT CALLBACK CountClicks(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED)
        ++g_clicks;
    return DefWindowProcA(window, message, wParam, lParam);
}

void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

struct ButtonCase {
    const char* name;
    int x, y;    // in the parent's client area
    bool shown;  // WS_VISIBLE
    bool enabled;
    bool onScreenParent;  // the parent window lies on the screen
    bool visible;         // what the driver reports
    uidriver::ClickResult click;
};

// A failure names the case, not its bytes.
void PrintTo(const ButtonCase& c, std::ostream* out)
{
    *out << c.name;
}

// clang-format off
const ButtonCase kCases[] = {
    {"inside",                      20,  20,  true,  true,  true,  true,  uidriver::ClickResult::Done},
    {"partly inside",               kWidth - 30, 20, true, true, true, true, uidriver::ClickResult::Done},
    {"a keyboard default off it",  -100, -100, true, true,  true,  false, uidriver::ClickResult::Hidden},
    {"beyond the client area",      kWidth + 50, 20, true, true, true, false, uidriver::ClickResult::Hidden},
    {"below the client area",       20,  kHeight + 50, true, true, true, false, uidriver::ClickResult::Hidden},
    {"hidden",                      20,  20,  false, true,  true,  false, uidriver::ClickResult::Hidden},
    {"disabled, seen",              20,  20,  true,  false, true,  true,  uidriver::ClickResult::Disabled},
    {"on a window off the screen",  20,  20,  true,  true,  false, false, uidriver::ClickResult::Hidden},
};
// clang-format on

class UiDriverTest : public ::testing::TestWithParam<ButtonCase> {
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = CountClicks;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kClass;
        windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
        RegisterClassA(&windowClass);
    }
    void TearDown() override
    {
        if (m_window)
            DestroyWindow(m_window);
    }
    HWND m_window = nullptr;
};

TEST_P(UiDriverTest, ReportsAndClicksOnlyWhatAPersonCouldSeeAndClick)
{
    const ButtonCase& c = GetParam();
    RECT frame = {0, 0, kWidth, kHeight};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    int left = c.onScreenParent ? 50 : -5000;
    m_window =
        CreateWindowA(kClass, "UI driver test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, left, 50, frame.right - frame.left,
                      frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(m_window);
    DWORD style = WS_CHILD | BS_PUSHBUTTON | (c.shown ? WS_VISIBLE : 0) | (c.enabled ? 0 : WS_DISABLED);
    HWND button = CreateWindowA("BUTTON", "OK", style, c.x, c.y, 60, 24, m_window, (HMENU)(INT_PTR)IDOK,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(button);
    Pump();
    EXPECT_EQ(c.visible, uidriver::GetState(button).visible);
    EXPECT_EQ(c.visible, uidriver::IsOnScreen(button));
    g_clicks = 0;
    EXPECT_EQ(c.click, uidriver::Click(button, uidriver::ClickMode::Send));
    Pump();
    EXPECT_EQ(c.click == uidriver::ClickResult::Done ? 1 : 0, g_clicks) << "a refused click has no effect";
}

INSTANTIATE_TEST_SUITE_P(Buttons, UiDriverTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ButtonCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (isalnum((unsigned char)*p))
                                     name += *p;
                             return name;
                         });

std::string ChildCommand(const std::string& arguments)
{
    return "\"" + ProgramFolder() + "UiDriver_child.exe\" " + arguments;
}

// A program busy in a long call runs no messages: finding its window by title must not wait
// for it, or a test's search would be held as long as the program is.
TEST(UiDriverSearchTest, FindsTheWindowOfABusyProgramWithoutWaitingForIt)
{
    const DWORD busyMs = 8000;
    ChildProcess child;
    ASSERT_TRUE(child.Start(ChildCommand("busy-window \"UI driver busy window\" " + std::to_string(busyMs)),
                            ChildOptions{"", ChildOutput::None}));
    uidriver::WindowQuery query;
    query.title = "UI driver busy window";
    query.processId = child.Id();
    ASSERT_TRUE(uidriver::WaitForWindow(query, 30000));
    ULONGLONG started = GetTickCount64();
    EXPECT_EQ(1u, uidriver::FindWindows(query).size());
    ULONGLONG took = GetTickCount64() - started;
    EXPECT_TRUE(child.IsRunning()) << "the search ran while the program was busy";
    EXPECT_LT(took, busyMs / 2);
    EXPECT_EQ(0u, child.Finish());
}

// The answer to a message box reads its text and returns once the box has gone, so that
// the next search cannot take it for the box that follows; a button it lacks is not pressed.
TEST(UiDriverSearchTest, AnsweringAMessageBoxReturnsItsTextOnceItHasGone)
{
    ChildProcess child;
    ASSERT_TRUE(
        child.Start(ChildCommand("question \"UI driver question\" \"Go on?\""), ChildOptions{"", ChildOutput::None}));
    uidriver::WindowQuery query;
    query.className = "#32770";
    query.title = "UI driver question";
    query.processId = child.Id();
    HWND box = uidriver::WaitForWindow(query, 30000);
    ASSERT_TRUE(box);
    std::string text;
    EXPECT_FALSE(uidriver::AnswerMessageBox(box, IDOK, &text, 1000)) << "a Yes/No box has no OK";
    EXPECT_TRUE(IsWindow(box));
    ASSERT_TRUE(uidriver::AnswerMessageBox(box, IDYES, &text, 30000));
    EXPECT_EQ("Go on?", text);
    EXPECT_TRUE(uidriver::FindWindows(query).empty());
    EXPECT_EQ((DWORD)IDYES, child.Finish());
}

// A picture of a window in which an edit shows selected text would show it: the picture is
// refused. A selection shows while the edit has the focus, or always with ES_NOHIDESEL.
TEST(UiDriverPictureTest, APictureShowingSelectedTextIsRefused)
{
    // clang-format off
    const struct {
        const char* name;
        DWORD style;
        bool focused;
        int start, end;
        bool refused;
    } cases[] = {
        {"all selected, focused",              0,                            true,  0, -1, true},
        {"all selected, kept shown",           ES_NOHIDESEL,                 false, 0, -1, true},
        {"part selected, multi-line, shown",   ES_MULTILINE | ES_NOHIDESEL,  false, 1, 3,  true},
        {"the caret alone, focused",           0,                            true,  5, 5,  false},
        {"all selected, hidden without focus", 0,                            false, 0, -1, false},
    };
    // clang-format on
    TempFolder folder("uidriver-picture");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND window = CreateWindowA("STATIC", "UI driver picture", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 160,
                                    nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_TRUE(window);
        HWND edit = CreateWindowA("EDIT", "Hello", WS_CHILD | WS_VISIBLE | WS_BORDER | c.style, 10, 10, 200, 40, window,
                                  (HMENU)100, GetModuleHandleA(nullptr), nullptr);
        HWND button = CreateWindowA("BUTTON", "OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 60, 60, 24, window,
                                    (HMENU)IDOK, GetModuleHandleA(nullptr), nullptr);
        ASSERT_TRUE(edit && button);
        // Tests beside this one share the X display and may take the foreground, and with it
        // this thread's focus, at any moment: a case counts only when the focus was where it
        // wants it before and after what it checks, and is tried again otherwise.
        HWND wanted = c.focused ? edit : button;
        auto focusAsWanted = [&] { return c.focused ? GetFocus() == edit : GetFocus() != edit; };
        bool checked = false;
        for (int tries = 0; tries < 100 && !checked; ++tries) {
            if (tries > 0)
                Sleep(50);
            SetForegroundWindow(window);
            SetFocus(wanted);
            SendMessageA(edit, EM_SETSEL, c.start, c.end);
            Pump();
            if (!focusAsWanted())
                continue;
            HWND shown = uidriver::EditShowingSelection(window);
            std::string file = folder.File("picture.png");
            DeleteFileA(file.c_str());
            bool saved = c.refused && uidriver::SavePicture(window, file);
            if (!focusAsWanted())
                continue;
            checked = true;
            EXPECT_EQ(c.refused ? edit : nullptr, shown);
            if (c.refused) {
                EXPECT_FALSE(saved);
                EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(file.c_str())) << "no file written";
            }
        }
        EXPECT_TRUE(checked) << "the focus never stayed where the case wants it";
        DestroyWindow(window);
    }
}

// uidriver.exe's snap says which control shows selected text, and saves nothing.
TEST(UiDriverPictureTest, TheSnapCommandRefusesAWindowShowingSelectedText)
{
    ChildProcess child;
    ASSERT_TRUE(child.Start(ChildCommand("selected-edit \"UI driver selected text\""), ChildOptions{"", ChildOutput::None}));
    uidriver::WindowQuery query;
    query.title = "UI driver selected text";
    query.processId = child.Id();
    HWND window = uidriver::WaitForWindow(query, 30000);
    ASSERT_TRUE(window);
    TempFolder folder("uidriver-snap");
    std::string file = folder.File("selected.png");
    char handle[32];
    snprintf(handle, sizeof handle, "0x%llx", (unsigned long long)(ULONG_PTR)window);
    ProgramRun snap = RunProgram("\"" + ProgramFolder() + "uidriver.exe\" snap --hwnd " + handle + " \"" + file + "\"");
    EXPECT_EQ(4u, snap.exitCode) << snap.output;
    EXPECT_NE(std::string::npos, snap.output.find("uidriver: control 100 shows selected text")) << snap.output;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(file.c_str())) << "no file written";
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, child.Finish(30000));
}

}  // namespace
