// The console under the test display, started and driven through the UI driver as an
// operator would work it, beside the gateway (and whatever else) of the fixture it is built
// on. The console has one settings file in the Windows directory: tests using this take turns.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <string.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AgentClient.h"
#include "ChildProcess.h"
#include "ConsoleText.h"
#include "ServerListFile.h"
#include "UiDriver.h"
#include "resource.h"

// Generous: on a loaded machine a program under Wine may take many seconds to show a window.
const DWORD kConsoleWaitMs = 30000;

template <class F> bool WaitUntil(F condition, DWORD timeoutMs = kConsoleWaitMs)
{
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    do {
        if (condition())
            return true;
        Sleep(50);
    } while (GetTickCount64() < deadline);
    return condition();
}

inline std::vector<std::string> ItemsOf(HWND control)
{
    std::vector<std::string> items;
    uidriver::GetItems(control, &items);
    return items;
}

inline int IndexOf(const std::vector<std::string>& items, const std::string& item)
{
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == item)
            return (int)i;
    }
    return -1;
}

// Where the tests save the console's pictures: the folder ZORB_DOCS_PICTURES names (the
// source tree's docs folder, to remake the README's pictures), else one in %TEMP%, so an
// ordinary run leaves the source tree as it found it.
inline std::string DocsFolder()
{
    char folder[MAX_PATH] = "";
    DWORD length = GetEnvironmentVariableA("ZORB_DOCS_PICTURES", folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) {
        GetTempPathA(sizeof folder, folder);
        strncat(folder, "bulletindesk-pictures", sizeof folder - strlen(folder) - 1);
    }
    std::string path = folder;
    if (path.back() != '\\' && path.back() != '/')
        path += '\\';
    CreateDirectoryA(path.c_str(), nullptr);
    return path;
}

template <class Base> class ConsoleFixture : public Base {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_EQ(S_OK, RegisterAgentOnce());
        m_settingsFile = ConsoleProductName() + ".ini";
        DeleteFileA(SettingsFilePath(m_settingsFile).c_str());
        Base::SetUp();
    }
    void TearDown() override
    {
        if (m_console.IsRunning()) {
            HWND main = MainWindow(0);
            if (main)
                PostMessageA(main, WM_CLOSE, 0, 0);
            if (!m_console.WaitForEnd(10000))
                m_console.Terminate();
        }
        DeleteFileA(SettingsFilePath(m_settingsFile).c_str());
        Base::TearDown();
        CoUninitialize();
    }

    std::string Address() const { return "127.0.0.1:" + std::to_string(this->m_port); }

    void StartConsole()
    {
        ASSERT_TRUE(
            m_console.Start("\"" + ProgramFolder() + "bulletindesk.exe\"", ChildOptions{"", ChildOutput::None}));
        ASSERT_TRUE(MainWindow(kConsoleWaitMs)) << "no main dialog";
    }

    HWND Window(const std::string& title, DWORD timeoutMs = kConsoleWaitMs) const
    {
        uidriver::WindowQuery query;
        query.className = "#32770";
        query.title = title;
        query.processId = m_console.Id();
        return uidriver::WaitForWindow(query, timeoutMs);
    }
    HWND MainWindow(DWORD timeoutMs = kConsoleWaitMs) const
    {
        return Window(ConsoleProductName() + " Console", timeoutMs);
    }
    bool Gone(const std::string& title) const
    {
        uidriver::WindowQuery query;
        query.className = "#32770";
        query.title = title;
        query.processId = m_console.Id();
        return uidriver::WaitUntilGone(query, kConsoleWaitMs);
    }

    static HWND Item(HWND window, int id) { return uidriver::FindControl(window, id); }
    static std::string TextOf(HWND window, int id) { return uidriver::GetText(Item(window, id)); }
    static void Type(HWND window, int id, const std::string& text)
    {
        ASSERT_TRUE(uidriver::SetText(Item(window, id), text)) << id;
    }
    static void Press(HWND window, int id, uidriver::ClickMode mode = uidriver::ClickMode::Post)
    {
        ASSERT_EQ(uidriver::ClickResult::Done, uidriver::Click(Item(window, id), mode)) << id;
    }
    static bool IsChecked(HWND window, int id) { return uidriver::GetState(Item(window, id)).checked == BST_CHECKED; }
    static bool IsEnabled(HWND window, int id) { return uidriver::GetState(Item(window, id)).enabled; }

    // The message box the console shows (titled with the product name, as the startup check
    // is: the box is the one with a message text), its text, and a press of its button.
    std::string AnswerBox(int button)
    {
        HWND box = nullptr;
        WaitUntil([&] {
            uidriver::WindowQuery query;
            query.className = "#32770";
            query.title = ConsoleProductName();
            query.processId = m_console.Id();
            for (HWND window : uidriver::FindWindows(query)) {
                if (Item(window, 0xFFFF))
                    box = window;
            }
            return box != nullptr;
        });
        if (!box)
            return "<no message box>";
        std::string text;
        EXPECT_TRUE(uidriver::AnswerMessageBox(box, button, &text, kConsoleWaitMs))
            << "button " << button << " of " << text;
        return text;
    }

    // The startup check (the recipients dialog in server-check mode, titled with the product
    // name) comes and goes by itself when every gateway answers.
    void WaitForStartupCheck()
    {
        Window(ConsoleProductName(), 15000);
        ASSERT_TRUE(Gone(ConsoleProductName()));
    }

    void WriteServer(const std::string& name, const std::string& address, const std::string& key)
    {
        SaveServerListFile(m_settingsFile, {CServerEntry(1, name, address, key)});
    }

    // Fills the Add/Edit dialog and presses OK.
    void FillServer(HWND edit, const std::string& name, const std::string& port, const std::string& key)
    {
        Type(edit, IDC_SERVER_NAME, name);
        Type(edit, IDC_SERVER_HOST, "127.0.0.1");
        Type(edit, IDC_SERVER_PORT, port);
        Type(edit, IDC_SERVER_KEY, key);
        Press(edit, IDOK);
    }

    // A notification written in the main dialog, until Send Now may be pressed.
    void Compose(HWND main, const std::string& caption, const std::string& text)
    {
        Type(main, IDC_CAPTION, caption);
        Type(main, IDC_TEXT, text);
        ASSERT_TRUE(WaitUntil([&] { return IsEnabled(main, IDC_SEND_NOW); }));
    }
    HWND OpenRecipients(HWND main)
    {
        Press(main, IDC_SEND_NOW);
        return Window("Notification Recipients");
    }
    // Ticks the item of the recipients dialog once it is listed, and sends with OK.
    void SendTo(HWND recipients, const std::string& item)
    {
        ASSERT_TRUE(recipients);
        HWND tree = Item(recipients, IDC_RECIPIENTS_TREE);
        ASSERT_TRUE(WaitUntil([&] { return IndexOf(ItemsOf(tree), item) >= 0; })) << ItemsOf(tree).size();
        ASSERT_TRUE(uidriver::ClickTreeCheckBox(tree, IndexOf(ItemsOf(tree), item)));
        ASSERT_TRUE(WaitUntil([&] { return IsEnabled(recipients, IDOK); }));
        Press(recipients, IDOK);
        ASSERT_TRUE(Gone("Notification Recipients"));
    }

    ChildProcess m_console;
    std::string m_settingsFile;
};
