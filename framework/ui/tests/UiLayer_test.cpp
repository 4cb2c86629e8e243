// The window layer end to end: its test program (uitestdialog.exe) under the test display,
// driven through the UI driver as a test of any windowed program would drive it. Each
// handler of the program writes a line to a results file; the tests read the controls
// and those lines.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "GdiPlus.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "UiDriver.h"
#include "uitestdialog.h"

namespace {

// Generous: on a loaded machine a program under Wine may take many seconds to show its window.
const DWORD kWaitMs = 30000;

// Splits at LF and drops one CR before it, so "a\r\nb" gives "a" and "b". A final LF adds no empty
// line, and a last line without LF still counts.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // The program writes its lines in text mode, ended by CR LF.
        size_t length = end > start && text[end - 1] == '\r' ? end - 1 - start : end - start;
        lines.push_back(text.substr(start, length));
        start = end + 1;
    }
    return lines;
}

// One run of the test program with its results file.
class TestProgram {
public:
    explicit TestProgram(const char* arguments = "")
    {
        m_results = m_folder.File("results.txt");
        // The results path is the program's first argument and any further ones follow it. Both
        // paths are quoted because they may contain blanks.
        m_started = m_program.Start("\"" + ProgramFolder() + "uitestdialog.exe\" \"" + m_results + "\" " + arguments,
                                    ChildOptions{"", ChildOutput::None});
    }

    bool Started() const { return m_started; }
    DWORD ProcessId() const { return m_program.Id(); }
    // The program's visible top-level window with the title, waiting for it.
    HWND Window(const char* title) const
    {
        uidriver::WindowQuery query;
        query.title = title;
        // The process id keeps a window of the same title in another running copy from being taken
        // for this one.
        query.processId = m_program.Id();
        return uidriver::WaitForWindow(query, kWaitMs);
    }
    // The main dialog once it has initialised; null when it did not come up. Its title
    // comes from the string table (the template says "untitled").
    HWND MainDialog() const
    {
        // Two conditions must hold: a window with the title is there, and the line "init" is in
        // the results. Tests that start here can therefore rely on the controls being filled.
        HWND dialog = m_started ? Window("UI Layer Test") : nullptr;
        return dialog && WaitForResult("init") ? dialog : nullptr;
    }
    // Reads the file anew at each call, so the list holds what had been written by then.
    std::vector<std::string> Results() const { return SplitLines(ReadWholeFile(m_results)); }
    // Waits until the results hold the line.
    bool WaitForResult(const std::string& line) const
    {
        ULONGLONG deadline = GetTickCount64() + kWaitMs;
        do {
            for (const std::string& result : Results()) {
                // The whole line must match, trailing blanks included. A line written before the
                // wait began counts too, so a repeated action needs a text of its own to be told
                // apart.
                if (result == line)
                    return true;
            }
            Sleep(20);
        } while (GetTickCount64() < deadline);
        return false;
    }
    DWORD Finish() { return m_program.Finish(kWaitMs); }

private:
    // Members are destroyed in reverse order, so the child process object goes before the folder
    // that holds its results file.
    TempFolder m_folder{"uilayer"};
    std::string m_results;
    ChildProcess m_program;
    bool m_started = false;
};

HWND Control(HWND window, int id)
{
    // A missing control is recorded as a failure but the null is still returned, since an ASSERT
    // cannot leave a function that returns a value. Where absence is expected, call FindControl
    // directly.
    HWND control = uidriver::FindControl(window, id);
    EXPECT_NE(control, nullptr) << "control " << id;
    return control;
}

std::string Text(HWND window, int id)
{
    return uidriver::GetText(Control(window, id));
}

std::vector<std::string> Items(HWND window, int id)
{
    std::vector<std::string> items;
    EXPECT_TRUE(uidriver::GetItems(Control(window, id), &items)) << "control " << id;
    return items;
}

}  // namespace

// Takes the main dialog from its first contents through typing, checking, selecting and applying
// to OK. The steps build on one another: the "apply" lines repeat the name, number, check mark,
// colour and item that earlier steps set.
TEST(UiLayerTest, ControlsShowWhatTheDialogPutThereAndHandlersSeeWhatIsTyped)
{
    TestProgram program;
    HWND dialog = program.MainDialog();
    ASSERT_NE(dialog, nullptr);

    EXPECT_EQ(Items(dialog, IDC_COLOUR), (std::vector<std::string>{"Red", "Green", "Blue"}));
    EXPECT_EQ(Items(dialog, IDC_ITEMS), (std::vector<std::string>{"First", "Second", "Third"}));
    // The driver lists a tree with two blanks of indent per level, and a list with check boxes as
    // "[x]" or "[ ]" before the columns, which a tab separates.
    EXPECT_EQ(Items(dialog, IDC_TREE), (std::vector<std::string>{"Servers", "  Alpha", "  Beta"}));
    EXPECT_EQ(Items(dialog, IDC_KEYS), (std::vector<std::string>{"[x] k1\tKey one", "[ ] k2\tKey two"}));
    EXPECT_EQ(Text(dialog, IDC_GREETING), "Hello");

    // Typing raises EN_CHANGE, whose handler rewrites the greeting.
    ASSERT_TRUE(uidriver::SetText(Control(dialog, IDC_NAME), "Ada"));
    // Read without waiting, so the change must have been handled by the time SetText returns.
    EXPECT_EQ(Text(dialog, IDC_GREETING), "Hello, Ada");
    ASSERT_TRUE(uidriver::SetText(Control(dialog, IDC_NUMBER), "-42"));

    HWND loud = Control(dialog, IDC_LOUD);
    EXPECT_EQ(uidriver::GetState(loud).checked, BST_UNCHECKED);
    // Send mode lets the next line read the new state at once; a posted click might still be in
    // the queue.
    EXPECT_EQ(uidriver::Click(loud, uidriver::ClickMode::Send), uidriver::ClickResult::Done);
    EXPECT_EQ(uidriver::GetState(loud).checked, BST_CHECKED);

    HWND colour = Control(dialog, IDC_COLOUR);
    // Indexes start at 0, so 2 is "Blue", the last entry, and 3 below lies just past the end and
    // must be refused.
    ASSERT_TRUE(uidriver::SelectIndex(colour, 2));
    // The line proves that the dialog was notified. Setting a combo box's selection by message
    // alone raises no CBN_SELCHANGE, so the driver has to see to that.
    EXPECT_TRUE(program.WaitForResult("colour Blue"));
    EXPECT_EQ(uidriver::GetState(colour).selection, 2);
    EXPECT_FALSE(uidriver::SelectIndex(colour, 3));
    HWND items = Control(dialog, IDC_ITEMS);
    ASSERT_TRUE(uidriver::SelectIndex(items, uidriver::FindItem(items, "Second")));
    EXPECT_TRUE(program.WaitForResult("item Second"));
    EXPECT_EQ(uidriver::FindItem(items, "Fourth"), -1);

    EXPECT_EQ(uidriver::Click(Control(dialog, IDC_APPLY), uidriver::ClickMode::Send), uidriver::ClickResult::Done);
    EXPECT_TRUE(program.WaitForResult("apply name=Ada loud=1 number=-42 colour=Blue item=Second"));

    // A field that does not read as a number is reported as such.
    ASSERT_TRUE(uidriver::SetText(Control(dialog, IDC_NUMBER), ""));
    // The click's own result is not checked here; the line awaited next differs from the first
    // "apply" line in its number, so the earlier one cannot satisfy the wait.
    uidriver::Click(Control(dialog, IDC_APPLY), uidriver::ClickMode::Send);
    EXPECT_TRUE(program.WaitForResult("apply name=Ada loud=1 number=none colour=Blue item=Second"));

    // A disabled button cannot be clicked, as a user cannot click it.
    HWND disabled = Control(dialog, IDC_DISABLED);
    EXPECT_FALSE(uidriver::GetState(disabled).enabled);
    EXPECT_EQ(uidriver::Click(disabled, uidriver::ClickMode::Post), uidriver::ClickResult::Disabled);

    EXPECT_EQ(uidriver::Click(Control(dialog, IDOK), uidriver::ClickMode::Send), uidriver::ClickResult::Done);
    // The program exits with the id of the button that closed the dialog. Once it has ended the
    // results are complete and can be read without waiting.
    EXPECT_EQ(program.Finish(), (DWORD)IDOK);
    std::vector<std::string> results = program.Results();
    // Guards the index size() - 2 below, which would wrap round with fewer than two lines.
    ASSERT_GE(results.size(), 2u);
    // The order counts: the OK handler writes its line before the window's destruction writes the
    // last one.
    EXPECT_EQ(results[results.size() - 2], "ok");
    EXPECT_EQ(results.back(), "destroy");
    // Covers the whole run, so a click that reached the disabled button despite the driver's
    // answer would show up here.
    for (const std::string& line : results)
        EXPECT_NE(line, "disabled clicked");
}

// The button that opens the child is clicked by a posted message, because a sent one would not
// return until the modal child had closed, and the test could not go on to operate it.
TEST(UiLayerTest, PostedClickOpensModalChildWhoseResultReachesTheParent)
{
    TestProgram program;
    HWND dialog = program.MainDialog();
    ASSERT_NE(dialog, nullptr);

    // The result line holds the child's dialog result and its text. IDOK is 1 and brings the text
    // along; IDCANCEL is 2 and drops it, which leaves "child 2 " with its trailing blank.
    struct Case {
        int button;
        const char* text;
        const char* result;
    } cases[] = {
        {IDOK, "from the child", "child 1 from the child"},
        {IDCANCEL, "dropped", "child 2 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        ASSERT_EQ(uidriver::Click(Control(dialog, IDC_OPEN_CHILD), uidriver::ClickMode::Post),
                  uidriver::ClickResult::Done);
        HWND child = program.Window("UI Child");
        ASSERT_NE(child, nullptr);
        ASSERT_TRUE(uidriver::SetText(Control(child, IDC_CHILD_TEXT), c.text));
        uidriver::Click(Control(child, c.button), uidriver::ClickMode::Post);
        EXPECT_TRUE(program.WaitForResult(c.result));
        uidriver::WindowQuery query;
        query.title = "UI Child";
        query.processId = program.ProcessId();
        // Without this wait the next round could find the closing child by its title and type into
        // the wrong window.
        EXPECT_TRUE(uidriver::WaitUntilGone(query, kWaitMs));
    }

    // A close request from outside goes through OnClose to OnCancel.
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.Finish(), (DWORD)IDCANCEL);
    EXPECT_TRUE(program.WaitForResult("close"));
    EXPECT_TRUE(program.WaitForResult("cancel"));
}

// Checks a saved picture of the dialog against the window's real size, then samples one pixel
// inside the panel and one just outside it.
TEST(UiLayerTest, PictureHasTheWindowsSizeAndShowsTheSelfPaintedPaneOnTheDialogBrush)
{
    TestProgram program;
    HWND dialog = program.MainDialog();
    ASSERT_NE(dialog, nullptr);
    TempFolder folder("uipicture");
    std::string path = folder.File("dialog.png");
    int width = 0, height = 0;
    ASSERT_TRUE(uidriver::SavePicture(dialog, path, &width, &height));

    RECT window, panel;
    GetWindowRect(dialog, &window);
    GetWindowRect(Control(dialog, IDC_PANEL), &panel);
    EXPECT_EQ(width, window.right - window.left);
    EXPECT_EQ(height, window.bottom - window.top);

    std::string png = ReadWholeFile(path);
    // A PNG file starts with a signature of eight bytes, whose second to fourth are the letters
    // compared below.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // Declared before the picture, so GDI+ is still running when the picture goes, even if an
    // ASSERT leaves early.
    ui::GdiPlusSession gdiplus;
    std::unique_ptr<Gdiplus::Bitmap> picture = ui::LoadPicture(png.data(), png.size());
    ASSERT_TRUE(picture);
    EXPECT_EQ((int)picture->GetWidth(), width);
    EXPECT_EQ((int)picture->GetHeight(), height);
    Gdiplus::Color inside, outside;
    // Both rectangles are in screen coordinates, and subtracting the window's corner gives picture
    // coordinates. With the window's left at 100 and a panel from 110 to 210, the middle 160
    // becomes column 60.
    picture->GetPixel((panel.left + panel.right) / 2 - window.left, (panel.top + panel.bottom) / 2 - window.top,
                      &inside);
    // Three pixels up and left of the panel's corner, where the dialog's own background must show.
    picture->GetPixel(panel.left - window.left - 3, panel.top - window.top - 3, &outside);
    EXPECT_EQ(inside.GetR(), PANEL_RED);
    EXPECT_EQ(inside.GetG(), PANEL_GREEN);
    EXPECT_EQ(inside.GetB(), PANEL_BLUE);
    EXPECT_EQ(outside.GetR(), BACK_RED);
    EXPECT_EQ(outside.GetG(), BACK_GREEN);
    EXPECT_EQ(outside.GetB(), BACK_BLUE);
    picture.reset();

    uidriver::Click(Control(dialog, IDCANCEL), uidriver::ClickMode::Send);
    EXPECT_EQ(program.Finish(), (DWORD)IDCANCEL);
}

// Presses OK on a sheet twice: first with an empty field that the first page refuses, then with
// both pages created and the field filled. The program ends with 1 after OK and, in the next test,
// with 2 after Cancel.
TEST(UiLayerTest, SheetAppliesEveryCreatedPageAndStaysOpenOnRefusal)
{
    TestProgram program("--sheet");
    ASSERT_TRUE(program.Started());
    HWND sheet = program.Window("UI Test Sheet");
    ASSERT_NE(sheet, nullptr);
    // The start page's message from its own initialisation reaches the derived sheet.
    ASSERT_TRUE(program.WaitForResult("page initialized 1"));
    // The second page's window does not exist until it is shown.
    EXPECT_EQ(uidriver::FindControl(sheet, IDC_SECOND_LOUD), nullptr);

    // The first page refuses an empty field: the sheet stays.
    uidriver::Click(Control(sheet, IDOK), uidriver::ClickMode::Send);
    EXPECT_TRUE(program.WaitForResult("refused first"));
    // The handle is checked itself, since the refusal line alone does not prove that the sheet
    // survived.
    EXPECT_TRUE(IsWindow(sheet));

    ASSERT_TRUE(uidriver::SetText(Control(sheet, IDC_FIRST_TEXT), "abc"));
    // Index 1 is the second page. Showing it creates its window, so the line awaited next must
    // arrive before its check box can be looked up.
    SendMessageA(sheet, PSM_SETCURSEL, 1, 0);
    EXPECT_TRUE(program.WaitForResult("page initialized 2"));
    uidriver::Click(Control(sheet, IDC_SECOND_LOUD), uidriver::ClickMode::Send);
    uidriver::Click(Control(sheet, IDOK), uidriver::ClickMode::Send);
    EXPECT_EQ(program.Finish(), 1u);
    std::vector<std::string> results = program.Results();
    // The full list is compared, which also proves what did not happen: the refused attempt
    // applied no page, and the accepted one applied each page once, in page order, before the
    // sheet reported OK.
    std::vector<std::string> expected = {"page initialized 1",   "refused first",       "page initialized 2",
                                         "apply first text=abc", "apply second loud=1", "sheet ok"};
    EXPECT_EQ(results, expected);
}

// The field is filled with text that the first page would accept, so the absence of an "apply"
// line is due to Cancel and not to a refusal.
TEST(UiLayerTest, SheetCancelAppliesNothing)
{
    TestProgram program("--sheet");
    ASSERT_TRUE(program.Started());
    HWND sheet = program.Window("UI Test Sheet");
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(uidriver::SetText(Control(sheet, IDC_FIRST_TEXT), "abc"));
    uidriver::Click(Control(sheet, IDCANCEL), uidriver::ClickMode::Send);
    EXPECT_EQ(program.Finish(), 2u);
    EXPECT_EQ(program.Results(), (std::vector<std::string>{"page initialized 1", "sheet cancel"}));
}

// Runs within the test process, without the test program: a small bitmap is saved, read back as
// bytes and decoded again, and then unusable bytes are tried.
TEST(UiLayerTest, PictureFromBytesInMemory)
{
    ui::GdiPlusSession gdiplus;
    ASSERT_TRUE(gdiplus.IsStarted());
    TempFolder folder("uipng");
    std::string path = folder.File("small.png");
    {
        // The inner block ends the bitmap's life before its file is read.
        Gdiplus::Bitmap bitmap(4, 3, PixelFormat32bppARGB);
        Gdiplus::Graphics(&bitmap).Clear(Gdiplus::Color(255, 1, 2, 3));
        ASSERT_TRUE(ui::SavePng(bitmap, path.c_str()));
    }
    std::string png = ReadWholeFile(path);
    std::unique_ptr<Gdiplus::Bitmap> picture = ui::LoadPicture(png.data(), png.size());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->GetWidth(), 4u);
    EXPECT_EQ(picture->GetHeight(), 3u);
    Gdiplus::Color pixel;
    // Column 3 and row 2 are the far corner of the 4 by 3 picture, so this also shows that the
    // decoded copy was filled to its edges.
    picture->GetPixel(3, 2, &pixel);
    EXPECT_EQ(pixel.GetValue(), Gdiplus::Color(255, 1, 2, 3).GetValue());
    picture.reset();

    // The shortened PNG still begins with a valid signature, so it has to fail while it is decoded
    // or drawn and not merely by its first bytes.
    struct Case {
        const char* name;
        std::string bytes;
    } bad[] = {
        {"empty", ""},
        {"not a picture", "this is no picture at all"},
        {"cut short", png.substr(0, png.size() / 2)},
    };
    for (const Case& c : bad)
        EXPECT_FALSE(ui::LoadPicture(c.bytes.data(), c.bytes.size())) << c.name;
}

// Runs the command line driver once per case against a single running program. The order of the
// cases matters: "text" reads the greeting that "settext" caused, and the posted WM_CLOSE comes
// after the commands that need the window, followed only by the wait for its end.
TEST(UiLayerTest, CommandLineDriverFindsReadsClicksAndReportsByExitCode)
{
    TestProgram program;
    ASSERT_NE(program.MainDialog(), nullptr);
    TempFolder folder("uidrivercli");
    std::string window = " --title \"UI Layer Test\" --pid " + std::to_string(program.ProcessId()) + " ";
    std::string driver = "\"" + ProgramFolder() + "uidriver.exe\" ";

    // The exit codes expected here are 0 for success, 1 for an unknown command, 2 for a window not
    // found, 3 for a control not found and 4 for a disabled control.
    struct Case {
        std::string arguments;
        DWORD exitCode;
        std::string output;  // the start of what it prints
    } cases[] = {
        {"settext" + window + std::to_string(IDC_NAME) + " Bob", 0, ""},
        {"text" + window + std::to_string(IDC_GREETING), 0, "Hello, Bob\r\n"},
        {"state" + window + std::to_string(IDC_DISABLED), 0, "enabled=0 visible=1\r\n"},
        {"items" + window + std::to_string(IDC_TREE), 0, "Servers\r\n  Alpha\r\n  Beta\r\n"},
        {"select" + window + std::to_string(IDC_ITEMS) + " --text Third", 0, ""},
        {"click" + window + std::to_string(IDC_DISABLED), 4, ""},
        {"state" + window + "9999", 3, ""},
        {"find --title \"No Such Window\" --timeout 200", 2, ""},
        {"unknown" + window, 1, ""},
        {"snap" + window + "\"" + folder.File("cli.png") + "\"", 0, ""},
        {"send" + window + "WM_CLOSE 0 0 --post", 0, ""},
        {"wait-gone" + window + "--timeout 20000", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ProgramRun run = RunProgram(driver + c.arguments, ChildOptions{"", ChildOutput::Stdout}, kWaitMs);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // Only as many characters as the case gives are compared, so a case without expected
        // output does not check what was printed.
        EXPECT_EQ(run.output.substr(0, c.output.size()), c.output);
    }
    EXPECT_TRUE(FileExists(folder.File("cli.png")));
    // The posted WM_CLOSE ends the dialog as Cancel does.
    EXPECT_EQ(program.Finish(), (DWORD)IDCANCEL);
    // Written when the "select" case ran; the file outlasts the program because the TestProgram
    // object still holds its folder.
    EXPECT_TRUE(program.WaitForResult("item Third"));
    EXPECT_TRUE(program.WaitForResult("cancel"));
}
