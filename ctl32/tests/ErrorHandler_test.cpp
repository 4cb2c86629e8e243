// The error handler: boxes (real ones, driven through their windows), the Information
// window, the cancel check, owner windows and help.
#include "ErrorHandler.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "NyxBase.h"
#include "ScopedHandle.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "product.h"
#include "util.h"

namespace {

// Every wait for a window or a thread is bounded by this: generous, because Wine creates
// windows slowly on a loaded machine and a short bound fails tests that are right.
const DWORD kWaitMs = 20000;

// ---------------------------------------------------------------------------------------
// Finding and reading windows.

struct WindowQuery {
    DWORD dwProcessId;  // 0: any
    DWORD dwThreadId;   // 0: any
    // A null class or caption matches everything. Otherwise strcmp decides, so the text has to be
    // equal to the last letter and in the same case.
    const char* pszClass;
    const char* pszCaption;
    // Stays NULL until MatchWindow accepts a window. The caller tells a hit from a miss by this
    // field and ignores the result of EnumWindows.
    HWND hFound;
};

// EnumWindows callback, where TRUE means "go on" and FALSE means "stop". Each test that fails
// therefore returns TRUE, and only a window that passes them all is stored and ends the search.
// The id tests come first, so windows of other programs are dropped before their texts are read.
BOOL CALLBACK MatchWindow(HWND hWnd, LPARAM lParam)
{
    WindowQuery* pQuery = reinterpret_cast<WindowQuery*>(lParam);
    DWORD dwProcessId = 0;
    DWORD dwThreadId = GetWindowThreadProcessId(hWnd, &dwProcessId);
    if (pQuery->dwProcessId && dwProcessId != pQuery->dwProcessId)
        return TRUE;
    if (pQuery->dwThreadId && dwThreadId != pQuery->dwThreadId)
        return TRUE;
    // Used for the class and then for the caption. A longer caption is cut to 255 characters
    // before the compare, so a query's caption has to fit in that.
    char szText[256];
    if (pQuery->pszClass && (!GetClassNameA(hWnd, szText, sizeof szText) || strcmp(szText, pQuery->pszClass)))
        return TRUE;
    if (pQuery->pszCaption && (GetWindowTextA(hWnd, szText, sizeof szText) < 0 || strcmp(szText, pQuery->pszCaption)))
        return TRUE;
    // A dialog exists for a while before it is shown. A hidden match is passed over here and found
    // by a later poll, once it is on the screen.
    if (!IsWindowVisible(hWnd))
        return TRUE;
    pQuery->hFound = hWnd;
    return FALSE;
}

// Polls for a visible top-level window of that process or thread.
HWND WaitForWindow(DWORD dwProcessId, DWORD dwThreadId, const char* pszClass, const char* pszCaption)
{
    // The unsigned subtraction stays right when the tick count wraps: started at 0xFFFFFFF0 and
    // now at 0x10 gives 0x20, which is 32 ms.
    for (DWORD dwStart = GetTickCount(); GetTickCount() - dwStart < kWaitMs; Sleep(20)) {
        WindowQuery query = {dwProcessId, dwThreadId, pszClass, pszCaption, NULL};
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&query));
        if (query.hFound)
            return query.hFound;
    }
    // Reached only after kWaitMs without a match. Callers assert on the handle before they use it,
    // so a window that never came ends the test there.
    return NULL;
}

// The text of a dialog's control. It works on another process's dialog too, because the system
// carries the text across, and it waits until that window's thread answers. The buffer starts
// empty, so an absent control or a null dialog reads as an empty string.
std::string ItemText(HWND hDlg, int nId)
{
    char szText[512] = "";
    GetDlgItemTextA(hDlg, nId, szText, sizeof szText);
    return szText;
}

// Also used on a button, whose window text is its label. A failed call leaves the buffer empty and
// so compares as an empty caption.
std::string Caption(HWND hWnd)
{
    char szText[256] = "";
    GetWindowTextA(hWnd, szText, sizeof szText);
    return szText;
}

// The static control that holds a message box's text.
const int kBoxTextId = 0xFFFF;

// ---------------------------------------------------------------------------------------
// A thread that shows a box: its result and what its queue held afterwards.

class BoxThread {
public:
    // Starts the thread at once. Members are initialised before the constructor's body runs, so
    // Run finds the results at their start values and m_show in place. The thread keeps the
    // address of this object and whatever the function captured by reference, so Finish has to
    // succeed before any of these go out of scope.
    explicit BoxThread(std::function<int()> show) : m_show(std::move(show))
    {
        // CreateThread fills in the id before it returns, so ThreadId can be used for the window
        // search straight after construction.
        m_hThread.Reset(CreateThread(NULL, 0, Run, this, 0, &m_dwThreadId));
    }
    DWORD ThreadId() const { return m_dwThreadId; }
    // False when the thread is still running after kWaitMs. The results below are written by the
    // other thread without a lock, so read them only after this has returned true.
    bool Finish() { return WaitForSingleObject(m_hThread, kWaitMs) == WAIT_OBJECT_0; }

    // -1 is neither a button's id nor the 0 that the tests expect from a box that timed out, so it
    // shows that the function has not returned.
    int m_nResult = -1;
    bool m_bQuitLeft = false;
    WPARAM m_wQuitCode = 0;

private:
    // Static because CreateThread takes a plain function; the object comes in as the argument.
    static DWORD WINAPI Run(LPVOID pArg)
    {
        BoxThread* pSelf = static_cast<BoxThread*>(pArg);
        pSelf->m_nResult = pSelf->m_show();
        MSG msg;
        // This has to run on the box's own thread and before it ends, because a message queue
        // belongs to its thread and goes with it. The filter takes WM_QUIT alone, and its exit
        // code is kept so that a test can tell its own quit from another.
        pSelf->m_bQuitLeft = PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
        if (pSelf->m_bQuitLeft)
            pSelf->m_wQuitCode = msg.wParam;
        return 0;
    }

    std::function<int()> m_show;
    KernelHandle m_hThread;
    DWORD m_dwThreadId = 0;
};

// ---------------------------------------------------------------------------------------
// A handler that records boxes and help calls instead of showing them.

struct RecordedBox {
    HWND hOwner;
    // Copies, because the pointers given to ShowMessageBox are only sure to last for the call,
    // while the tests compare afterwards.
    std::string text;
    std::string caption;
    UINT nHelpId;
    UINT uStyle;
    int nTimeout;
};

// Both kinds of help call go into one list, so its size is the number of calls made in all, and
// bWinHelp tells which override recorded the entry.
struct RecordedHelp {
    bool bWinHelp;
    std::string file;
    UINT uCommand;
    ULONG_PTR dwData;
};

// Overrides the calls through which the handler reaches the screen. Everything before them still
// runs: formatting, caption, choice of owner and choice of help program. As no box blocks, tests
// that use it can stay on one thread and need no BoxThread.
class RecordingHandler : public ErrorHandler {
public:
    int ShowMessageBox(HWND hOwner, const char* pszText, const char* pszCaption, UINT nHelpId, UINT uStyle,
                       int nTimeout) override
    {
        // Strings are built from both pointers, so neither text may be null.
        m_boxes.push_back({hOwner, pszText, pszCaption, nHelpId, uStyle, nTimeout});
        return m_nAnswer;
    }
    BOOL CallWinHelp(HWND, const char* pszFile, UINT uCommand, ULONG_PTR dwData) override
    {
        m_help.push_back({true, pszFile, uCommand, dwData});
        return TRUE;
    }
    HWND CallHtmlHelp(HWND, const char* pszFile, UINT uCommand, DWORD_PTR dwData) override
    {
        m_help.push_back({false, pszFile, uCommand, dwData});
        // NULL means that no help window was opened. It does not count as a failure that turns
        // help off: ChoosesHelpByFilePresent expects IsHelpDisabled to be false after this.
        return NULL;
    }

    // The answer given to each box until a test changes it; DiagnosticBoxComesFirst sets IDCANCEL
    // to refuse the help.
    int m_nAnswer = IDOK;
    std::vector<RecordedBox> m_boxes;
    std::vector<RecordedHelp> m_help;
};

// ---------------------------------------------------------------------------------------
// A resource module with a string table and a help map: a copy of this program with the
// resources added, loaded as data and made the library's resource instance.

class ResourceModule {
public:
    // Copies, adds the resources, commits them, loads the file and only then hands it to the
    // library. A step that fails returns early and leaves m_hModule empty, so a test has to assert
    // Loaded() before it relies on the strings.
    ResourceModule(const std::map<UINT, std::wstring>& strings, const std::vector<WORD>& helpMap)
    {
        char szSelf[MAX_PATH];
        GetModuleFileNameA(NULL, szSelf, sizeof szSelf);
        const std::string path = m_folder.File("eh_resources.dll");
        if (!CopyFileA(szSelf, path.c_str(), FALSE))
            return;
        // FALSE keeps the resources that the copied program already has; the new ones are added to
        // them.
        HANDLE hUpdate = BeginUpdateResourceA(path.c_str(), FALSE);
        if (!hUpdate)
            return;
        const WORD wLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
        // Strings go in blocks of 16, each a counted UTF-16 text.
        std::map<UINT, std::vector<WCHAR>> blocks;
        // Block n holds the ids from (n - 1) * 16 to n * 16 - 1. Messages 100 and 101 both fall in
        // block 7, which covers 96 to 111.
        for (UINT nBlock : BlockIds(strings)) {
            std::vector<WCHAR>& block = blocks[nBlock];
            for (UINT nId = (nBlock - 1) * 16; nId < nBlock * 16; ++nId) {
                auto it = strings.find(nId);
                std::wstring text = it == strings.end() ? std::wstring() : it->second;
                // The count comes first and no terminator follows. An id without a string still
                // needs its zero count, because a string is found by stepping over the ones before
                // it: 100 is the fifth entry of block 7, after the empty 96 to 99.
                block.push_back(static_cast<WCHAR>(text.size()));
                block.insert(block.end(), text.begin(), text.end());
            }
        }
        bool bOk = true;
        for (auto& block : blocks)
            bOk &= UpdateResourceA(hUpdate, RT_STRING, MAKEINTRESOURCEA(block.first), wLanguage, block.second.data(),
                                   static_cast<DWORD>(block.second.size() * sizeof(WCHAR))) != FALSE;
        // An empty map adds no resource at all, so a module can be made with strings only.
        if (!helpMap.empty())
            bOk &= UpdateResourceA(hUpdate, RT_RCDATA, MAKEINTRESOURCEA(EH_HELP_MAP), wLanguage,
                                   const_cast<WORD*>(helpMap.data()),
                                   static_cast<DWORD>(helpMap.size() * sizeof(WORD))) != FALSE;
        // Called even after a failed update, because this is what releases the update handle. Its
        // second argument then discards the changes instead of writing half of them.
        if (!EndUpdateResourceA(hUpdate, !bOk) || !bOk)
            return;
        // Loaded as data, the copy is only mapped for its resources; none of its code is run and
        // its imports are not resolved.
        m_hModule.Reset(LoadLibraryExA(path.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE));
        // The library is switched over only when the load worked; otherwise it keeps the resource
        // instance it had.
        if (m_hModule.IsValid())
            SetModuleInstances(NULL, m_hModule);
    }
    // A destructor's body runs before the members are destroyed, so the library is pointed back at
    // its own module while this one is still loaded. In the other order it would hold a freed
    // module for a moment.
    ~ResourceModule() { SetModuleInstances(NULL, GetModuleInstance()); }
    bool Loaded() const { return m_hModule.IsValid(); }

private:
    // Gives each block number once. The map is sorted by id, so ids of one block are neighbours
    // and a compare with the last number is enough: 100 and 101 both give 7, which is stored once.
    static std::vector<UINT> BlockIds(const std::map<UINT, std::wstring>& strings)
    {
        std::vector<UINT> ids;
        for (auto& entry : strings)
            if (ids.empty() || ids.back() != entry.first / 16 + 1)
                ids.push_back(entry.first / 16 + 1);
        return ids;
    }

    // The module goes before its folder.
    TempFolder m_folder{"eh_resources"};
    // Members are destroyed in reverse order of declaration, so this has to stay below m_folder: a
    // file that is still mapped cannot be deleted with its folder.
    ModuleHandle m_hModule;
};

// Message 100 has help context 7, 200 has 9, 1005 (a menu item) has 11; 101 and 300 none.
const std::map<UINT, std::wstring> kStrings = {{100, L"Disk %s is full"}, {101, L"Plain %d"}};
// Pairs of message id and help context, closed by a pair of zeros. Both halves are WORDs, so
// neither can exceed 65535.
const std::vector<WORD> kHelpMap = {100, 7, 200, 9, 1005, 11, 0, 0};

// ---------------------------------------------------------------------------------------
// Plain windows for owners, pop-ups and message counting.

int g_nAppMessages;
// Both counters are shared by all windows of the test class and are never reset here, so a test
// sets its counter to zero just before the step it measures. The windows are made and served on
// the test's own thread, so plain ints are enough.
int g_nPopupCommands;

// Counts the two messages that the tests look for and leaves the rest to the default procedure.
// The "stubborn" property is what a test sets on a window to make it refuse to close.
LRESULT CALLBACK TestWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_APP) {
        ++g_nAppMessages;
        return 0;
    }
    if (uMsg == WM_COMMAND) {
        ++g_nPopupCommands;
        // Pop-ups marked "stubborn" stay open; the others close on IDCANCEL like a box,
        // which hands the activation back to its owner (whether or not the program has
        // the foreground just now).
        if (LOWORD(wParam) == IDCANCEL && !GetPropA(hWnd, "stubborn")) {
            // Asked before the window is destroyed, since its handle cannot be asked for an owner
            // afterwards.
            HWND hOwner = GetWindow(hWnd, GW_OWNER);
            if (hOwner)
                SetActiveWindow(hOwner);
            DestroyWindow(hWnd);
        }
        return 0;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

// Neither default nor test styles include WS_CHILD, so hOwner becomes an owner and not a parent:
// the new window stays top-level but is destroyed with its owner. A menu passed in belongs to the
// window from then on and goes with it, so callers destroy only menus they did not attach.
HWND MakeWindow(HWND hOwner = NULL, DWORD dwStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE, HMENU hMenu = NULL)
{
    // The static's initialiser registers the class at the first call and not again, because a
    // second registration under the same name would fail.
    static ATOM s_atom = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = TestWindowProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "ErrorHandlerTestWindow";
        return RegisterClassA(&wc);
    }();
    (void)s_atom;
    return CreateWindowA("ErrorHandlerTestWindow", "test", dwStyle, 10, 10, 200, 150, hOwner, hMenu,
                         GetModuleHandleA(NULL), NULL);
}

// Handles what is queued for all windows of this thread. A WM_QUIT would be taken out and lost
// here, so a test that posts one has to drain first.
void DrainQueue()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

// ---------------------------------------------------------------------------------------
// Child processes.

// ErrorHandler_child with the arguments, ended when the test leaves it running.
class HandlerChild {
public:
    // The arguments follow the program's name on the command line: "box 3000" runs the child's box
    // scenario with a time-out of 3000 ms.
    explicit HandlerChild(const char* pszArguments)
    {
        ChildOptions options;
        options.output = ChildOutput::None;
        m_child.Start(std::string("ErrorHandler_child.exe ") + pszArguments, options);
    }
    bool Started() const { return m_child.IsStarted(); }
    DWORD ProcessId() const { return m_child.Id(); }
    // The exit code, or -1 when the child did not end in time.
    long Wait(DWORD dwMs = kWaitMs)
    {
        // A wait that fails outright also gives -1. The child's scenarios return small positive
        // codes, so -1 cannot be mistaken for one of them.
        if (WaitForSingleObject(m_child.Handle(), dwMs) != WAIT_OBJECT_0)
            return -1;
        return static_cast<long>(m_child.ExitCode());
    }

private:
    ChildProcess m_child;
};

}  // namespace

// =======================================================================================
// Timed message boxes.

TEST(TimedMessageBox, TimesOutUnansweredAndLeavesNoQuit)
{
    // The box blocks the thread that shows it, so it gets its own thread and the test's thread
    // looks for the window meanwhile. The 3000 ms have to cover the search and the reading of the
    // text, as the box is gone afterwards.
    ErrorHandler handler;
    BoxThread box([&] { return handler.ShowMessageBox(NULL, "Nobody answers", "Timed box", 0, MB_OKCANCEL, 3000); });
    // "#32770" is the system's class for dialogs, message boxes included. The thread id alone
    // narrows the search enough, so the process is left open.
    HWND hBox = WaitForWindow(0, box.ThreadId(), "#32770", "Timed box");
    ASSERT_NE(hBox, nullptr);
    EXPECT_EQ(ItemText(hBox, kBoxTextId), "Nobody answers");
    ASSERT_TRUE(box.Finish());
    // 0 is no button's id, so the caller can tell silence from OK (1) or Cancel (2). A WM_QUIT
    // left behind would end the caller's own message loop, which is why the queue is checked as
    // well.
    EXPECT_EQ(box.m_nResult, 0);
    EXPECT_FALSE(box.m_bQuitLeft);
    EXPECT_FALSE(IsWindow(hBox));
}

TEST(TimedMessageBox, HandlerDefaultTimeoutAppliesToReports)
{
    // Report takes no time-out, so only the handler's default can end this box. Were the default
    // ignored, Finish would give up after kWaitMs. Nothing searches for the window here, so 300 ms
    // will do.
    ErrorHandler handler;
    handler.SetDefaultTimeout(300);
    BoxThread box([&] { return Report(&handler, 0, "Default %s", MB_OK, "time-out"); });
    ASSERT_TRUE(box.Finish());
    EXPECT_EQ(box.m_nResult, 0);
    EXPECT_FALSE(box.m_bQuitLeft);
}

TEST(TimedMessageBox, AnswerBeforeTimeoutIsReturned)
{
    ErrorHandler handler;
    BoxThread box([&] { return handler.ShowMessageBox(NULL, "Answer me", "Answered box", 0, MB_OKCANCEL, 10000); });
    HWND hBox = WaitForWindow(0, box.ThreadId(), "#32770", "Answered box");
    ASSERT_NE(hBox, nullptr);
    // The same message that a click on Cancel sends to the dialog. If it had no effect, the
    // time-out of 10 s would still end the box within the 20 s of Finish, and the result check
    // would show 0 instead of IDCANCEL.
    PostMessageA(hBox, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(box.Finish());
    EXPECT_EQ(box.m_nResult, IDCANCEL);
    EXPECT_FALSE(box.m_bQuitLeft);
}

// A WM_QUIT posted to the thread while its box is up ends the box and stays queued for
// the thread's own loop, with or without a time-out pending.
TEST(TimedMessageBox, QuitPostedDuringBoxSurvivesIt)
{
    // With 0 no time-out is pending, so the quit message is the only thing that can end the box in
    // the second round.
    for (int nTimeout : {10000, 0}) {
        SCOPED_TRACE(nTimeout);
        ErrorHandler handler;
        BoxThread box([&] { return handler.ShowMessageBox(NULL, "Quit me", "Quit box", 0, MB_OK, nTimeout); });
        HWND hBox = WaitForWindow(0, box.ThreadId(), "#32770", "Quit box");
        ASSERT_NE(hBox, nullptr);
        // Posting to a thread works only once it has a message queue. Having found its box proves
        // that, so the search has to come first. 77 is just a value to recognise: it must arrive
        // unchanged in m_wQuitCode.
        ASSERT_TRUE(PostThreadMessageA(box.ThreadId(), WM_QUIT, 77, 0));
        ASSERT_TRUE(box.Finish());
        // The same 0 as for a time-out; what tells the two apart is the WM_QUIT in the queue.
        EXPECT_EQ(box.m_nResult, 0);
        EXPECT_TRUE(box.m_bQuitLeft);
        EXPECT_EQ(box.m_wQuitCode, 77u);
    }
}

TEST(TimedMessageBox, ChildProgramsUnknownMessageTimesOut)
{
    HandlerChild child("box 3000");
    ASSERT_TRUE(child.Started());
    // The child's thread id is not known here, so the search goes by process. The caption matches
    // only while the child and this program have the same display name.
    HWND hBox = WaitForWindow(child.ProcessId(), 0, "#32770", GetProductDisplayName());
    ASSERT_NE(hBox, nullptr);
    EXPECT_EQ(ItemText(hBox, kBoxTextId), "Unknown resource message 4711");
    // The child adds 100 to the box's answer, so 100 stands for an unanswered box and 50 would
    // mean a stray WM_QUIT. The wait allows for the box's own 3000 ms on top of the usual bound.
    EXPECT_EQ(child.Wait(3000 + kWaitMs), 100);  // answer 0, no WM_QUIT left behind
}

// =======================================================================================
// Reports: text, caption, help suffix and owner.

struct ReportCase {
    const char* name;
    // A function instead of plain data, so that each row can call Report or ReportResource with
    // arguments of its own.
    std::function<void(ErrorHandler*)> report;
    const char* text;
    UINT nHelpId;
};

// The number in the suffix is the context found in the help map, while the box receives the id
// itself: message 100 shows [#7] but passes 100. An id that the map does not know, such as 101 or
// 300, is still passed on and only the suffix is left out.
TEST(ErrorHandlerReport, FormatsTextAndAddsHelpContext)
{
    ResourceModule resources(kStrings, kHelpMap);
    ASSERT_TRUE(resources.Loaded());
    // clang-format off
    const ReportCase cases[] = {
        {"string with help", [](ErrorHandler* p) { ReportResource(p, 100, MB_OK, "C:"); }, "Disk C: is full\n\n[#7]", 100},
        {"string without help", [](ErrorHandler* p) { ReportResource(p, 101, MB_OK, 5); }, "Plain 5", 101},
        {"no string", [](ErrorHandler* p) { ReportResource(p, 4711, MB_OK); }, "Unknown resource message 4711", 4711},
        {"text with help", [](ErrorHandler* p) { Report(p, 200, "Count %d", MB_OK, 3); }, "Count 3\n\n[#9]", 200},
        {"help id not mapped", [](ErrorHandler* p) { Report(p, 300, "Count %d", MB_OK, 4); }, "Count 4", 300},
        {"no help id", [](ErrorHandler* p) { Report(p, 0, "%s and %s", MB_OK, "this", "that"); }, "this and that", 0},
    };
    // clang-format on
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, so that entry 0 is the box of this case.
        RecordingHandler handler;
        c.report(&handler);
        ASSERT_EQ(handler.m_boxes.size(), 1u);
        EXPECT_EQ(handler.m_boxes[0].text, c.text);
        EXPECT_EQ(handler.m_boxes[0].caption, GetProductDisplayName());
        EXPECT_EQ(handler.m_boxes[0].nHelpId, c.nHelpId);
        EXPECT_EQ(handler.m_boxes[0].uStyle, static_cast<UINT>(MB_OK));
    }
}

// The program's text substitutions apply to its messages, and its display name is the
// caption.
TEST(ErrorHandlerReport, SubstitutionsAndDisplayName)
{
    ResourceModule resources(kStrings, kHelpMap);
    ASSERT_TRUE(resources.Loaded());
    // Ends with a pair of null pointers. Being static, the table stays valid for as long as it is
    // set, so the test does not depend on whether it is copied.
    static const TextSubstitution kTable[] = {{"Disk", "Volume"}, {nullptr, nullptr}};
    SetTextSubstitutions(kTable);
    SetProductDisplayName("Zorbix Gateway");
    RecordingHandler handler;
    ReportResource(&handler, 100, MB_OK, "D:");
    ReportResource(&handler, 4711, MB_OK);
    // Both settings are taken back before the first assert, because a failed ASSERT leaves the
    // function at once and later tests would then run with the changed texts.
    SetTextSubstitutions(nullptr);
    SetProductDisplayName(nullptr);
    ASSERT_EQ(handler.m_boxes.size(), 2u);
    EXPECT_EQ(handler.m_boxes[0].text, "Volume D: is full\n\n[#7]");
    EXPECT_EQ(handler.m_boxes[0].caption, "Zorbix Gateway");
    EXPECT_EQ(handler.m_boxes[1].text, "Unknown resource message 4711");
}

// The owner is looked up anew for each report: after the window is destroyed the second box must
// get no owner, not the stale handle. The recorder keeps handles as plain values, so comparing the
// destroyed one is fine.
TEST(ErrorHandlerReport, BoxesGoAboveTheThreadsLiveOwner)
{
    RecordingHandler handler;
    HWND hOwner = MakeWindow();
    ErrorHandler::SetOwnerWindow(hOwner);
    Report(&handler, 0, "one", MB_OK);
    DestroyWindow(hOwner);
    Report(&handler, 0, "two", MB_OK);
    ASSERT_EQ(handler.m_boxes.size(), 2u);
    EXPECT_EQ(handler.m_boxes[0].hOwner, hOwner);
    EXPECT_EQ(handler.m_boxes[1].hOwner, nullptr);
}

// Only a help id that the help map knows gives the box a Help button.
TEST(ErrorHandlerReport, HelpButtonOnlyForMappedHelpId)
{
    ResourceModule resources(kStrings, kHelpMap);
    ASSERT_TRUE(resources.Loaded());
    const struct {
        UINT nHelpId;
        bool bHelpButton;
    } cases[] = {{100, true}, {300, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nHelpId);
        ErrorHandler handler;
        // The lambda refers to the handler and the case, which both live until the end of the
        // round; Finish comes before that.
        BoxThread box([&] { return handler.ShowMessageBox(NULL, "Help or not", "Help box", c.nHelpId, MB_OK, 10000); });
        HWND hBox = WaitForWindow(0, box.ThreadId(), "#32770", "Help box");
        ASSERT_NE(hBox, nullptr);
        // Has to be read while the box is up, so the box is answered only afterwards.
        EXPECT_EQ(GetDlgItem(hBox, IDHELP) != NULL, c.bHelpButton);
        PostMessageA(hBox, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(box.Finish());
        EXPECT_EQ(box.m_nResult, IDOK);
    }
}

// =======================================================================================
// The Information window.

class ErrorHandlerInformation : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too. The Information window is found through a static method and
    // not through one handler, so one left open would show up in the next test.
    void TearDown() override
    {
        m_handler.CloseInformation();
        DrainQueue();
    }
    // Relies on the line controls having consecutive ids from EH_INFO_FIRST_LINE on. Without a
    // window each line reads as empty.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (int i = 0; i < EH_INFO_LINES; ++i)
            lines.push_back(ItemText(ErrorHandler::GetInformationWindow(), EH_INFO_FIRST_LINE + i));
        return lines;
    }

    RecordingHandler m_handler;
};

TEST_F(ErrorHandlerInformation, SeventhLineScrollsTheSixUp)
{
    for (int i = 1; i <= 7; ++i)
        ASSERT_TRUE(m_handler.ShowInformation("line %d", 0, 0, i));
    HWND hInfo = ErrorHandler::GetInformationWindow();
    ASSERT_NE(hInfo, nullptr);
    EXPECT_EQ(Caption(hInfo), "Information");
    EXPECT_TRUE(IsWindowVisible(hInfo));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"line 2", "line 3", "line 4", "line 5", "line 6", "line 7"}));
    // The next new line goes to the last line again.
    EXPECT_EQ(m_handler.NextLine(-1), EH_INFO_LINES - 1);
}

TEST_F(ErrorHandlerInformation, AppendOverwriteAndLineFeeds)
{
    struct Step {
        const char* text;
        UINT uFlags;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> lines;
        // clang-format off
    } cases[] = {
        {"new lines", {{"a", 0}, {"b", 0}}, {"a", "b", "", "", "", ""}},
        {"append", {{"a", 0}, {"b", SI_APPEND}, {"c", SI_APPEND}}, {"abc", "", "", "", "", ""}},
        {"overwrite", {{"a", 0}, {"b", SI_OVERWRITE}}, {"b", "", "", "", "", ""}},
        {"line feed in an append", {{"a", 0}, {"\nb", SI_APPEND}, {"c", SI_APPEND}}, {"a", "bc", "", "", "", ""}},
        {"line feeds after a new line", {{"a", 0}, {"\r\n\nb", 0}}, {"a", "", "", "b", "", ""}},
        {"empty line stays the current one", {{"", 0}, {"a", 0}}, {"a", "", "", "", "", ""}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is passed as an argument of "%s" so that it is not itself read as a format.
        for (const Step& step : c.steps)
            m_handler.ShowInformation("%s", 0, step.uFlags, step.text);
        EXPECT_EQ(Lines(), c.lines);
        // Closing the window drops its lines, so the next case starts with empty ones.
        m_handler.CloseInformation();
    }
}

TEST_F(ErrorHandlerInformation, NextLineZeroClearsTheLines)
{
    m_handler.ShowInformation("one", 0, 0);
    m_handler.ShowInformation("two", 0, 0);
    EXPECT_EQ(m_handler.NextLine(0), 0);
    EXPECT_EQ(Lines(), std::vector<std::string>(EH_INFO_LINES));
    m_handler.ShowInformation("three", 0, 0);
    EXPECT_EQ(Lines()[0], "three");
}

TEST_F(ErrorHandlerInformation, OnlyIfOpenShowsNothingWithoutWindow)
{
    // The flag turns the call into one that does nothing without a window: it returns false and
    // opens none. NextLine likewise answers 0 when there is nothing to move in.
    EXPECT_FALSE(m_handler.ShowInformation("quiet", 0, SI_ONLY_IF_OPEN));
    EXPECT_EQ(ErrorHandler::GetInformationWindow(), nullptr);
    EXPECT_EQ(m_handler.NextLine(1), 0);
}

TEST_F(ErrorHandlerInformation, ModeDecidesTheCancelButton)
{
    // The mode travels in the same argument as the SI_ flags. 7 is none of the named modes and has
    // to behave like the one without a button.
    const struct {
        UINT uMode;
        bool bVisible;
    } cases[] = {{INFO_MODE_CANCEL, true}, {INFO_MODE_CANCEL_ALT, true}, {INFO_MODE_NO_CANCEL, false}, {7, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uMode);
        m_handler.ShowInformation("mode", 0, c.uMode);
        // The button exists in each mode and is only hidden, so the handle must be valid even
        // where it is not to be seen.
        HWND hCancel = GetDlgItem(ErrorHandler::GetInformationWindow(), IDCANCEL);
        ASSERT_NE(hCancel, nullptr);
        EXPECT_EQ(IsWindowVisible(hCancel) != FALSE, c.bVisible);
        m_handler.CloseInformation();
    }
}

TEST_F(ErrorHandlerInformation, OwnerDisabledWhileOpenAndOwnerAgainAfter)
{
    // While the window is open it stands between the owner and the boxes: the owner is disabled
    // and a report goes above the Information window. Closing it must enable the owner again and
    // make it the owner of later boxes.
    HWND hOwner = MakeWindow();
    ErrorHandler::SetOwnerWindow(hOwner);
    m_handler.ShowInformation("busy", 0, 0);
    HWND hInfo = ErrorHandler::GetInformationWindow();
    ASSERT_NE(hInfo, nullptr);
    EXPECT_EQ(GetWindow(hInfo, GW_OWNER), hOwner);
    EXPECT_FALSE(IsWindowEnabled(hOwner));
    Report(&m_handler, 0, "while open", MB_OK);

    m_handler.CloseInformation();
    EXPECT_FALSE(IsWindow(hInfo));
    EXPECT_EQ(ErrorHandler::GetInformationWindow(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(hOwner));
    Report(&m_handler, 0, "after", MB_OK);
    ASSERT_EQ(m_handler.m_boxes.size(), 2u);
    EXPECT_EQ(m_handler.m_boxes[0].hOwner, hInfo);
    EXPECT_EQ(m_handler.m_boxes[1].hOwner, hOwner);
    DestroyWindow(hOwner);
}

TEST_F(ErrorHandlerInformation, CancelButtonSetsTheCancelFlag)
{
    m_handler.ShowInformation("working", 0, 0);
    HWND hInfo = ErrorHandler::GetInformationWindow();
    EXPECT_EQ(m_handler.CheckCancel(CC_QUERY, 0), 0);
    // Sent, not posted: the window belongs to this thread, so the whole click has been handled
    // when the call returns and nothing needs to be pumped before the flag is read.
    SendMessageA(GetDlgItem(hInfo, IDCANCEL), BM_CLICK, 0, 0);
    EXPECT_EQ(m_handler.CheckCancel(CC_QUERY, 0), 1);
    // A new window starts uncancelled.
    m_handler.CloseInformation();
    m_handler.ShowInformation("again", 0, 0);
    EXPECT_EQ(m_handler.CheckCancel(CC_QUERY, 0), 0);
}

// The test drives another program's Information window: it reads the lines and presses
// Cancel, which ends the program's work.
TEST(ErrorHandlerInformationChild, CancelButtonEndsTheWork)
{
    HandlerChild child("info");
    ASSERT_TRUE(child.Started());
    HWND hInfo = WaitForWindow(child.ProcessId(), 0, "#32770", "Information");
    ASSERT_NE(hInfo, nullptr);
    // The window can be visible before the child has written all its lines. The third is written
    // last, so its arrival means that the others are there. If it never comes, the loop runs out
    // and the checks below show what was found.
    for (DWORD dwStart = GetTickCount(); GetTickCount() - dwStart < kWaitMs; Sleep(20))
        if (ItemText(hInfo, EH_INFO_FIRST_LINE + 2) == "Third line")
            break;
    EXPECT_EQ(ItemText(hInfo, EH_INFO_FIRST_LINE), "First line");
    EXPECT_EQ(ItemText(hInfo, EH_INFO_FIRST_LINE + 1), "Second line 2");
    EXPECT_EQ(ItemText(hInfo, EH_INFO_FIRST_LINE + 2), "Third line");
    EXPECT_EQ(ItemText(hInfo, EH_INFO_FIRST_LINE + 3), "");
    HWND hCancel = GetDlgItem(hInfo, IDCANCEL);
    ASSERT_NE(hCancel, nullptr);
    EXPECT_EQ(Caption(hCancel), "Cancel");
    // The child has no message loop, only its CheckCancel poll every 20 ms, so the click is
    // handled during one of those calls. It gives up after 10 s, and the test has to get here
    // before that.
    SendMessageA(hCancel, BM_CLICK, 0, 0);
    // 1 says that the child saw the cancel and that its window was gone after closing; 2 and 4 are
    // its codes for the other outcomes.
    EXPECT_EQ(child.Wait(), 1);
}

// =======================================================================================
// The cancel check.

TEST(ErrorHandlerCheckCancel, RequestsReturnTheFlagAsItWas)
{
    ErrorHandler handler;
    // One sequence on one handler: each row expects the flag that the rows before it left. The
    // first CC_SET returns 0 because the flag was still clear, the second returns 1, and the first
    // CC_CLEAR still returns 1 before it takes effect.
    const struct {
        int nRequest;
        int nReturned;
    } steps[] = {{CC_QUERY, 0}, {CC_SET, 0}, {CC_QUERY, 1}, {CC_SET, 1}, {CC_CLEAR, 1}, {CC_CLEAR, 0}, {CC_QUERY, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.nRequest);
        EXPECT_EQ(handler.CheckCancel(step.nRequest, 0), step.nReturned);
    }
}

// Without an Information window the check only looks at keys (when it watches Escape)
// unless asked to pump; what it pumps it dispatches.
TEST(ErrorHandlerCheckCancel, WhichMessagesAreTakenAndDispatched)
{
    // Each case queues an Escape key and a WM_APP and looks at what became of both. Watching for
    // Escape takes the key and cancels but leaves the WM_APP. Pumping takes both, yet cancels only
    // if Escape is watched as well. CC_KEYS_ONLY wins over SetPumpAlways, and CC_NO_ESCAPE wins
    // over the switch.
    const struct {
        const char* name;
        BOOL bEscapeSwitch;
        BOOL bPumpAlways;
        UINT uFlags;
        bool bCancelled;
        bool bDispatched;  // the window's WM_APP
        bool bKeyLeft;     // the Escape key message still queued
        // clang-format off
    } cases[] = {
        {"nothing to watch", FALSE, FALSE, 0, false, false, true},
        {"escape switch", TRUE, FALSE, 0, true, false, false},
        {"escape flag", FALSE, FALSE, CC_ESCAPE, true, false, false},
        {"escape switched off for the call", TRUE, FALSE, CC_NO_ESCAPE, false, false, true},
        {"pump flag", FALSE, FALSE, CC_PUMP, false, true, false},
        {"pump flag and escape", TRUE, FALSE, CC_PUMP, true, true, false},
        {"pump always", FALSE, TRUE, 0, false, true, false},
        {"keys only despite pumping", TRUE, TRUE, CC_KEYS_ONLY, true, false, false},
    };
    // clang-format on
    HWND hWnd = MakeWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before the counter is reset, since draining dispatches messages and could itself
        // raise the count.
        DrainQueue();
        ErrorHandler handler;
        handler.SetEscapeCancels(c.bEscapeSwitch);
        handler.SetPumpAlways(c.bPumpAlways);
        // The cancel flag lives in the thread's data and not in the handler, so a cancel from the
        // case before would still be set. The two flags keep this call from taking messages
        // itself.
        handler.CheckCancel(CC_CLEAR, CC_KEYS_ONLY | CC_NO_ESCAPE);
        g_nAppMessages = 0;
        PostMessageA(hWnd, WM_KEYDOWN, VK_ESCAPE, 1);
        PostMessageA(hWnd, WM_APP, 0, 0);
        handler.CheckCancel(CC_QUERY, c.uFlags);
        // Read straight from the thread's data, because one more CheckCancel could take the very
        // messages that are checked below.
        EXPECT_EQ(GetErrorHandlerThreadData()->bCancel != FALSE, c.bCancelled);
        EXPECT_EQ(g_nAppMessages == 1, c.bDispatched);
        MSG msg;
        // These two peeks also remove what was left over, so nothing of this case reaches the
        // next.
        EXPECT_EQ(PeekMessageA(&msg, hWnd, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE) != FALSE, c.bKeyLeft);
        EXPECT_EQ(PeekMessageA(&msg, hWnd, WM_APP, WM_APP, PM_REMOVE) != FALSE, !c.bDispatched);
    }
    DestroyWindow(hWnd);
}

TEST(ErrorHandlerCheckCancel, PumpsOnlyThePumpWindow)
{
    HWND hPumped = MakeWindow();
    HWND hOther = MakeWindow();
    DrainQueue();
    ErrorHandler handler;
    // Limits pumping to one window: its WM_APP is dispatched and counted, while that of the other
    // window must still be in the queue afterwards.
    handler.SetPumpWindow(hPumped);
    g_nAppMessages = 0;
    PostMessageA(hPumped, WM_APP, 0, 0);
    PostMessageA(hOther, WM_APP, 0, 0);
    handler.CheckCancel(CC_QUERY, CC_PUMP);
    EXPECT_EQ(g_nAppMessages, 1);
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, hOther, WM_APP, WM_APP, PM_REMOVE));
    DestroyWindow(hPumped);
    DestroyWindow(hOther);
}

// Pumping must not eat the thread's WM_QUIT.
TEST(ErrorHandlerCheckCancel, QuitSurvivesThePump)
{
    HWND hWnd = MakeWindow();
    // Before the quit is posted, because DrainQueue would swallow it.
    DrainQueue();
    ErrorHandler handler;
    PostQuitMessage(5);
    handler.CheckCancel(CC_QUERY, CC_PUMP);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE));
    // The exit code has to survive as well, since the thread's own loop usually passes it on.
    EXPECT_EQ(msg.wParam, 5u);
    DestroyWindow(hWnd);
}

// =======================================================================================
// Owner windows and shared thread state.

TEST(ErrorHandlerOwner, PreviousOwnerAndFirstOwner)
{
    HWND h1 = MakeWindow();
    HWND h2 = MakeWindow();
    HWND h3 = MakeWindow();
    // No previous owner is expected even when an earlier test set one, because a window that has
    // been destroyed counts as none.
    EXPECT_EQ(ErrorHandler::SetOwnerWindow(h1), nullptr);
    EXPECT_EQ(ErrorHandler::GetMainWindow(), h1);
    EXPECT_EQ(ErrorHandler::SetOwnerWindow(h2), h1);
    EXPECT_EQ(ErrorHandler::GetMainWindow(), h1);  // the first one stays while it exists
    EXPECT_EQ(ErrorHandler::GetActiveOwner(), h2);

    DestroyWindow(h2);
    EXPECT_EQ(ErrorHandler::GetActiveOwner(), h1);  // falls back to the first owner
    DestroyWindow(h1);
    EXPECT_EQ(ErrorHandler::GetMainWindow(), nullptr);
    EXPECT_EQ(ErrorHandler::GetActiveOwner(), nullptr);
    EXPECT_EQ(ErrorHandler::SetOwnerWindow(h3), nullptr);  // the old owner is gone
    EXPECT_EQ(ErrorHandler::GetMainWindow(), h3);          // and a new first owner taken

    // Setting a window that is already gone is accepted and still reports h3, which is alive, as
    // the previous owner.
    HWND hGone = MakeWindow();
    DestroyWindow(hGone);
    EXPECT_EQ(ErrorHandler::SetOwnerWindow(hGone), h3);
    EXPECT_EQ(ErrorHandler::SetOwnerWindow(NULL), nullptr);  // a dead window counted as none
    DestroyWindow(h3);
}

TEST(ErrorHandlerOwner, AttachedThreadSharesTheState)
{
    HWND hMain = MakeWindow();
    ErrorHandler::SetOwnerWindow(hMain);
    ErrorHandler::SetHelpContext(0);
    DWORD dwMainThread = GetCurrentThreadId();
    HWND hSeen = NULL;
    // Used here only as a thread with a bounded wait; no box is shown.
    BoxThread service([&] {
        // Has to come before the two calls below, so that they work on the main thread's state.
        ErrorHandler::AttachToThreadData(dwMainThread);
        hSeen = ErrorHandler::GetMainWindow();
        ErrorHandler::SetHelpContext(42);
        return 0;
    });
    ASSERT_TRUE(service.Finish());
    EXPECT_EQ(hSeen, hMain);
    // -1 only asks for the context and leaves it as it is. Getting 42 back proves that the other
    // thread wrote into the shared state and not into a copy.
    EXPECT_EQ(ErrorHandler::SetHelpContext(-1), 42);
    // The main thread's state outlived the thread that shared it.
    EXPECT_EQ(ErrorHandler::GetMainWindow(), hMain);
    DestroyWindow(hMain);
}

// =======================================================================================
// Closing open boxes.

TEST(ErrorHandlerCloseOpenBoxes, AnswersTenOfTwelveNestedPopups)
{
    // Shown without activation, then the innermost made active: focus changes still on
    // their way from the display for earlier pop-ups would otherwise reorder the chain.
    HWND hMain = MakeWindow(NULL, WS_OVERLAPPEDWINDOW);
    ShowWindow(hMain, SW_SHOWNOACTIVATE);
    std::vector<HWND> popups;
    HWND hOwner = hMain;
    // Each pop-up is owned by the one before: popups[0] by the main window, popups[11] by
    // popups[10]. Destroying one takes along everything it owns, so the chain can be closed one by
    // one only from the innermost outwards.
    for (int i = 0; i < 12; ++i) {
        hOwner = MakeWindow(hOwner, WS_POPUP | WS_CAPTION);
        ShowWindow(hOwner, SW_SHOWNOACTIVATE);
        popups.push_back(hOwner);
    }
    DrainQueue();
    SetActiveWindow(popups.back());
    DrainQueue();
    // The starting point that the counts below depend on: the innermost pop-up must be the one
    // last active.
    ASSERT_EQ(GetLastActivePopup(hMain), popups.back());
    ErrorHandler::SetOwnerWindow(hMain);
    ErrorHandler handler;
    g_nPopupCommands = 0;
    handler.CloseOpenBoxes();
    int nOpen = 0;
    for (HWND h : popups)
        nOpen += IsWindow(h) ? 1 : 0;
    // One call closes ten boxes at most, here popups[11] down to popups[2], so the two outermost
    // remain.
    EXPECT_EQ(nOpen, 2);
    EXPECT_TRUE(IsWindow(popups[0]));
    EXPECT_TRUE(IsWindow(popups[1]));
    EXPECT_EQ(g_nPopupCommands, 10);  // IDCANCEL each; IDOK found them gone
    // The two pop-ups still open are owned by this window and go with it.
    DestroyWindow(hMain);
}

TEST(ErrorHandlerCloseOpenBoxes, LeavesAPopupThatStaysOpen)
{
    HWND hMain = MakeWindow(NULL, WS_OVERLAPPEDWINDOW);
    ShowWindow(hMain, SW_SHOWNOACTIVATE);
    HWND hPopup = MakeWindow(hMain, WS_POPUP | WS_CAPTION);
    ShowWindow(hPopup, SW_SHOWNOACTIVATE);
    // Only the presence of the property counts. The value 1 is there because GetPropA returns null
    // for a property that is not set.
    SetPropA(hPopup, "stubborn", reinterpret_cast<HANDLE>(1));
    DrainQueue();
    SetActiveWindow(hPopup);
    DrainQueue();
    ASSERT_EQ(GetLastActivePopup(hMain), hPopup);
    ErrorHandler::SetOwnerWindow(hMain);
    ErrorHandler handler;
    g_nPopupCommands = 0;
    handler.CloseOpenBoxes();
    EXPECT_TRUE(IsWindow(hPopup));
    EXPECT_EQ(g_nPopupCommands, 2);  // IDCANCEL and IDOK once, then left alone
    // Properties have to be taken off before their window is destroyed, and destroying the owner
    // below destroys this pop-up.
    RemovePropA(hPopup, "stubborn");
    DestroyWindow(hMain);
}

// =======================================================================================
// Help.

namespace {

// Makes an empty file or empties an existing one. That is enough here, because the tests depend on
// the file being there and not on its contents. A failure is silent and shows up in the checks
// that follow.
void TouchFile(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "w");
    if (f)
        fclose(f);
}

// Help files of a name unique to the test, in the program's folder, removed afterwards.
class HelpFiles {
public:
    // The parts are joined without a separator, so ProgramFolder has to end with one. The
    // extension is added later by Path, which lets one object stand for the .chm and the .hlp file
    // of the same name.
    explicit HelpFiles(const char* pszBase) : m_base(ProgramFolder() + pszBase) {}
    // Also runs when an ASSERT ends the test early. A file left behind would change which help
    // program a later run chooses.
    ~HelpFiles()
    {
        for (const std::string& path : m_made)
            DeleteFileA(path.c_str());
    }
    std::string Path(const char* pszExtension) const { return m_base + pszExtension; }
    void Make(const char* pszExtension)
    {
        TouchFile(Path(pszExtension));
        m_made.push_back(Path(pszExtension));
    }

private:
    std::string m_base;
    std::vector<std::string> m_made;
};

}  // namespace

struct HelpFileCase {
    const char* name;        // also the test's file name
    const char* pszAsked;    // extension of the help file name set
    const char* pszPresent;  // extensions of the files made: "c" .chm, "h" .hlp
    int nCall;               // 0 none, 1 WinHelp, 2 HTML Help
    const char* pszCalled;   // extension of the file that help is called with
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HelpFileCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const HelpFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class ErrorHandlerHelpFile : public ::testing::TestWithParam<HelpFileCase> {};

// Which help program is used depends on which file exists; without either help stays
// off for the rest of the process.
TEST_P(ErrorHandlerHelpFile, ChoosesHelpByFilePresent)
{
    const HelpFileCase& c = GetParam();
    HelpFiles files(c.name);
    if (strchr(c.pszPresent, 'c'))
        files.Make(".chm");
    if (strchr(c.pszPresent, 'h'))
        files.Make(".hlp");
    // The name is set without a folder, yet the recorded call must carry the full path, so the
    // handler has to look for it in the program's folder.
    ErrorHandler::SetHelpFileName((std::string(c.name) + c.pszAsked).c_str());
    RecordingHandler handler;
    handler.Help(0x10005);
    if (c.nCall == 0) {
        EXPECT_TRUE(handler.m_help.empty());
        EXPECT_TRUE(ErrorHandler::IsHelpDisabled());
        // Makes both files after help was turned off, so that the second request shows the
        // decision is kept and not taken anew.
        files.Make(".chm");
        files.Make(".hlp");
        handler.Help(5);
        EXPECT_TRUE(handler.m_help.empty());
        return;
    }
    ASSERT_EQ(handler.m_help.size(), 1u);
    EXPECT_EQ(handler.m_help[0].bWinHelp, c.nCall == 1);
    EXPECT_EQ(handler.m_help[0].file, files.Path(c.pszCalled));
    // The same request in two forms: WinHelp receives HELP_CONTEXT, HTML Help the number 15. The
    // id 0x10005 is cut to its low 16 bits, which leaves 5 for both.
    EXPECT_EQ(handler.m_help[0].uCommand, c.nCall == 1 ? static_cast<UINT>(HELP_CONTEXT) : 15u);
    EXPECT_EQ(handler.m_help[0].dwData, 5u);
    EXPECT_FALSE(ErrorHandler::IsHelpDisabled());
}

// The format asked for wins when its file exists, and the other one is the substitute in both
// directions. The last row shows that an extension which is neither goes to HTML Help under its
// own name, although no such file was made.
INSTANTIATE_TEST_SUITE_P(Files, ErrorHandlerHelpFile,
                         ::testing::Values(HelpFileCase{"eh_chm_present", ".chm", "c", 2, ".chm"},
                                           HelpFileCase{"eh_chm_both", ".chm", "ch", 2, ".chm"},
                                           HelpFileCase{"eh_chm_hlp_only", ".chm", "h", 1, ".hlp"},
                                           HelpFileCase{"eh_chm_none", ".chm", "", 0, ""},
                                           HelpFileCase{"eh_hlp_present", ".hlp", "h", 1, ".hlp"},
                                           HelpFileCase{"eh_hlp_chm_only", ".hlp", "c", 2, ".chm"},
                                           HelpFileCase{"eh_hlp_none", ".hlp", "", 0, ""},
                                           HelpFileCase{"eh_other", ".txt", "", 2, ".txt"}),
                         [](const ::testing::TestParamInfo<HelpFileCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and wants them unique, so new cases have to keep to that in
                             // their name field.
                             return std::string(info.param.name);
                         });

TEST(ErrorHandlerHelp, CommandsAsEachHelpProgramWantsThem)
{
    HelpFiles files("eh_commands");
    // Made before the first request, because the choice of help program depends on the file being
    // there.
    files.Make(".chm");
    ErrorHandler::SetHelpFileName("eh_commands.chm");
    const struct {
        const char* name;
        std::function<void(ErrorHandler&)> ask;
        UINT uCommand;
        ULONG_PTR dwData;
        // clang-format off
    } cases[] = {
        {"close", [](ErrorHandler& h) { h.Help(0); }, 18, 0},
        {"context, low 16 bits", [](ErrorHandler& h) { h.Help(0x10007); }, 15, 7},
        {"finder", [](ErrorHandler& h) { h.ShowHelp(HELP_FINDER, 0); }, 0, 0},
        {"other commands pass", [](ErrorHandler& h) { h.ShowHelp(HELP_CONTENTS, 3); }, HELP_CONTENTS, 3},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHandler handler;
        c.ask(handler);
        ASSERT_EQ(handler.m_help.size(), 1u);
        EXPECT_FALSE(handler.m_help[0].bWinHelp);
        EXPECT_EQ(handler.m_help[0].uCommand, c.uCommand);
        EXPECT_EQ(handler.m_help[0].dwData, c.dwData);
    }
    // WinHelp takes the commands unchanged.
    HelpFiles hlp("eh_commands_hlp");
    hlp.Make(".hlp");
    ErrorHandler::SetHelpFileName("eh_commands_hlp.hlp");
    RecordingHandler handler;
    handler.Help(0);
    handler.Help(0x10007);
    ASSERT_EQ(handler.m_help.size(), 2u);
    EXPECT_TRUE(handler.m_help[0].bWinHelp);
    EXPECT_EQ(handler.m_help[0].uCommand, static_cast<UINT>(HELP_QUIT));
    EXPECT_EQ(handler.m_help[1].uCommand, static_cast<UINT>(HELP_CONTEXT));
    // Only the command is passed on as it is; the id is cut for WinHelp too, from 0x10007 to 7.
    EXPECT_EQ(handler.m_help[1].dwData, 7u);
}

TEST(ErrorHandlerHelp, HelpForMapsContextAndMenuItem)
{
    ResourceModule resources(kStrings, kHelpMap);
    ASSERT_TRUE(resources.Loaded());
    HelpFiles files("eh_helpfor");
    files.Make(".chm");
    ErrorHandler::SetHelpFileName("eh_helpfor.chm");
    HMENU hMenu = CreateMenu();
    AppendMenuA(hMenu, MF_STRING, 1, "item");
    HWND hWnd = MakeWindow(NULL, WS_OVERLAPPEDWINDOW, hMenu);
    RecordingHandler handler;
    // -1 stands for "no call yet" and is none of the contexts expected below, so a request that
    // was not made fails the compare instead of reading an empty list.
    auto lastData = [&]() { return handler.m_help.empty() ? ULONG_PTR(-1) : handler.m_help.back().dwData; };

    EXPECT_EQ(ErrorHandler::SetHelpContext(100), 0);
    // Passing -1 returns the context without changing it, which the next request confirms:
    // HelpFor(-1) still finds message 100 and its context 7.
    EXPECT_EQ(ErrorHandler::SetHelpContext(-1), 100);
    handler.HelpFor(-1);
    EXPECT_EQ(lastData(), 7u);
    handler.HelpFor(200);
    EXPECT_EQ(lastData(), 9u);
    handler.HelpFor(-2);  // no menu item highlighted: the current context
    EXPECT_EQ(lastData(), 7u);
    // Item 3 of the window's own menu, base 1000, two bits of the mask among bits 0 to 4.
    EXPECT_EQ(ErrorHandler::TrackMenuHelp(hWnd, 1000, hMenu, 3, 0, 0x2A), 0);
    // 0x2A has bits 1, 3 and 5 set, of which 1 and 3 count. That makes 1000 + 3 + 2 = 1005, and
    // the map gives 11 for it. The item takes precedence over the context 100 until the menu
    // closes.
    handler.HelpFor(-2);
    EXPECT_EQ(lastData(), 11u);
    EXPECT_EQ(ErrorHandler::TrackMenuHelp(hWnd, 1000, NULL, 0, 0xFFFF, 0), -1);  // the menu closed
    handler.HelpFor(-2);
    EXPECT_EQ(lastData(), 7u);

    // Neither of the next two requests may reach a help program, so the number of calls has to
    // stay as it is.
    size_t nCalls = handler.m_help.size();
    handler.HelpFor(300);  // not in the map
    handler.HelpFor(0);    // F1 suppressed
    EXPECT_EQ(handler.m_help.size(), nCalls);
    DestroyWindow(hWnd);
}

TEST(ErrorHandlerHelp, TrackMenuHelpResults)
{
    HMENU hOwn = CreateMenu();
    AppendMenuA(hOwn, MF_STRING, 1, "own");
    HMENU hOther = CreatePopupMenu();
    HWND hWnd = MakeWindow(NULL, WS_OVERLAPPEDWINDOW, hOwn);
    // Items of a menu that is not the window's own give their id back when it is a high one such
    // as 300, and 0 when it is a low one such as 5. The rows pin down only these two values, not
    // where the border between them lies.
    const struct {
        const char* name;
        HMENU hMenu;
        UINT uItem;
        UINT uFlags;
        int nResult;
        // clang-format off
    } cases[] = {
        {"menu closed", NULL, 0, 0xFFFF, -1},
        {"other menu, command item", hOther, 300, 0, 300},
        {"other menu, low item", hOther, 5, 0, 0},
        {"own menu", hOwn, 2, 0, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorHandler::TrackMenuHelp(hWnd, 1000, c.hMenu, c.uItem, c.uFlags, 0), c.nResult);
    }
    // Takes the attached menu along; the pop-up menu was never attached and has to be destroyed
    // separately.
    DestroyWindow(hWnd);
    DestroyMenu(hOther);
}

// With the diagnostic file present every help request asks first; Cancel skips the help.
// The data folder is one of the test's own, so that no other test sees the file.
TEST(ErrorHandlerHelp, DiagnosticBoxComesFirst)
{
    TempFolder data("eh_data");
    std::string folder = data.PathWithoutSlash();
    ASSERT_NE(SetProgramFolder(GP_USER_DATA, folder.c_str()), nullptr);
    // The handler looks for exactly this name in the user data folder. An empty file is enough.
    std::string probe = folder + "\\debughlp.$$$";
    TouchFile(probe);
    HelpFiles files("eh_diagnostic");
    files.Make(".chm");
    ErrorHandler::SetHelpFileName("eh_diagnostic.chm");

    RecordingHandler handler;
    handler.m_nAnswer = IDCANCEL;
    handler.Help(0x10005);
    EXPECT_TRUE(handler.m_help.empty());
    ASSERT_EQ(handler.m_boxes.size(), 1u);
    // The text shows the request as it stands before it is translated for HTML Help: command 1 is
    // HELP_CONTEXT although a .chm file is used, and the id is already cut from 0x10005 to 5.
    EXPECT_EQ(handler.m_boxes[0].text, "WinHelp cmd=1, id=5, file=" + files.Path(".chm"));
    EXPECT_EQ(handler.m_boxes[0].uStyle, static_cast<UINT>(MB_OKCANCEL));

    handler.m_nAnswer = IDOK;
    handler.Help(0x10005);
    EXPECT_EQ(handler.m_help.size(), 1u);
    // The file is looked for at each request, so removing it ends the questions at once, with no
    // need for a new handler.
    DeleteFileA(probe.c_str());

    handler.Help(0x10005);  // without the file: no box
    // Still the two boxes from before, while the number of help calls has gone up from one to two.
    EXPECT_EQ(handler.m_boxes.size(), 2u);
    EXPECT_EQ(handler.m_help.size(), 2u);
    // Taken back before the temporary folder is deleted at the end of the test, so the library is
    // not left with a folder that is gone.
    SetProgramFolder(GP_USER_DATA, nullptr);
}

// F1 pressed in a thread with a help window posts the help request to it. The key goes
// through the real input path (the hook sees hardware keys only), so the window must be
// the foreground one; another test's window taking the focus in between means a retry.
TEST(ErrorHandlerHelp, F1PostsHelpRequestToHelpWindow)
{
    HMENU hMenu = CreateMenu();
    AppendMenuA(hMenu, MF_STRING, 1, "item");
    HWND hWnd = MakeWindow(NULL, WS_OVERLAPPEDWINDOW | WS_VISIBLE, hMenu);
    ErrorHandler::SetF1Help(TRUE);
    ErrorHandler::SetHelpWindow(hWnd);
    // The requests are the values that HelpFor accepts: -1 for the current context, 0 for nothing
    // and -2 for the highlighted menu item. The last row shows that a pending item outranks the
    // suppression.
    const struct {
        const char* name;
        bool bMenuItem;
        BOOL bSuppressed;
        WPARAM wRequest;
    } cases[] = {
        {"plain", false, FALSE, static_cast<WPARAM>(-1)},
        {"suppressed", false, TRUE, 0},
        {"menu item pending", true, TRUE, static_cast<WPARAM>(-2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorHandler::SuppressF1(c.bSuppressed);
        // The second call reports a closed menu and so clears an item left pending by an earlier
        // case.
        if (c.bMenuItem)
            ErrorHandler::TrackMenuHelp(hWnd, 1000, hMenu, 0, 0, 0);
        else
            ErrorHandler::TrackMenuHelp(hWnd, 1000, NULL, 0, 0xFFFF, 0);
        bool bSeen = false;
        WPARAM wSeen = 0;
        for (int nTry = 0; nTry < 5 && !bSeen; ++nTry) {
            SetForegroundWindow(hWnd);
            SetFocus(hWnd);
            DrainQueue();
            // Windows may refuse to bring a window to the front. The key would then go to some
            // other window, so nothing is sent and the try is used up after a short pause.
            if (GetForegroundWindow() != hWnd) {
                Sleep(100);
                continue;
            }
            INPUT input[2] = {};
            input[0].type = INPUT_KEYBOARD;
            input[0].ki.wVk = VK_F1;
            input[1] = input[0];
            // The second event releases the key. Without it F1 would stay down for the system, and
            // the next press would count as a repeat.
            input[1].ki.dwFlags = KEYEVENTF_KEYUP;
            SendInput(2, input, sizeof(INPUT));
            // SendInput returns before the key has reached this thread's queue, so the queue is
            // read for up to a second before the next try sends the key again.
            for (DWORD dwStart = GetTickCount(); !bSeen && GetTickCount() - dwStart < 1000; Sleep(10)) {
                MSG msg;
                while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
                    if (msg.message == WM_ERRORHANDLER_HELP && msg.hwnd == hWnd) {
                        bSeen = true;
                        wSeen = msg.wParam;
                        EXPECT_EQ(msg.lParam, 0);
                    }
                    // The remaining messages are still dispatched after the hit, so that the
                    // window keeps up with its activation and key messages between the tries.
                    DispatchMessageA(&msg);
                }
            }
        }
        ASSERT_TRUE(bSeen);
        EXPECT_EQ(wSeen, c.wRequest);
    }
    DestroyWindow(hWnd);
}
