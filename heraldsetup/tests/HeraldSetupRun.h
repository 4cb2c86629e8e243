// One run of heraldsetup.exe from a folder of the test's (the tool writes config.dat beside
// itself), driven through the UI driver as an administrator would use it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "ChildProcess.h"
#include "TestFiles.h"
#include "UiDriver.h"
#include "../resource.h"

const char kToolCaption[] = "Notification Agent Configuration";
// Generous: on a loaded machine a program under Wine may take many seconds to show its window.
const DWORD kToolWaitMs = 30000;

class HeraldSetupRun {
public:
    // Copies the tool into the folder and starts it there; the dialog once it is up.
    HWND Start(const std::string& folder)
    {
        std::string program = folder + "heraldsetup.exe";
        if (!CopyFileA((ProgramFolder() + "heraldsetup.exe").c_str(), program.c_str(), FALSE))
            return nullptr;
        if (!m_process.Start("\"" + program + "\"", ChildOptions{folder, ChildOutput::None}))
            return nullptr;
        m_dialog = Window(kToolCaption);
        return m_dialog;
    }

    HWND Dialog() const { return m_dialog; }
    HWND Control(int id) const { return uidriver::FindControl(m_dialog, id); }
    std::string Text(int id) const { return uidriver::GetText(Control(id)); }
    bool Enabled(int id) const { return uidriver::GetState(Control(id)).enabled; }

    // As typed, one character at a time: the box's limits apply.
    void Type(int id, const std::string& text)
    {
        HWND box = Control(id);
        for (unsigned char c : text)
            SendMessageA(box, WM_CHAR, c, 0);
    }
    void Set(int id, const std::string& text) { EXPECT_TRUE(uidriver::SetText(Control(id), text)) << id; }

    // Presses Save (it opens a question, so the click is posted).
    void Save()
    {
        EXPECT_EQ(uidriver::ClickResult::Done, uidriver::Click(Control(IDC_SAVE), uidriver::ClickMode::Post));
    }

    // The message box of the tool that comes up next: its text, after pressing the button.
    std::string Answer(int button, DWORD timeoutMs = kToolWaitMs)
    {
        uidriver::WindowQuery query;
        query.className = "#32770";
        query.title = kToolCaption;
        query.processId = m_process.Id();
        HWND box = nullptr;
        for (ULONGLONG deadline = GetTickCount64() + timeoutMs; !box && GetTickCount64() < deadline; Sleep(50)) {
            for (HWND window : uidriver::FindWindows(query))
                if (window != m_dialog)
                    box = window;
        }
        if (!box)
            return "<no message box>";
        std::string text;
        EXPECT_TRUE(uidriver::AnswerMessageBox(box, button, &text, kToolWaitMs))
            << "button " << button << " of " << text;
        return text;
    }

    // A window of the tool's other than its dialog (a message box), or none.
    HWND OtherWindow() const
    {
        uidriver::WindowQuery query;
        query.className = "#32770";
        query.processId = m_process.Id();
        for (HWND window : uidriver::FindWindows(query))
            if (window != m_dialog)
                return window;
        return nullptr;
    }

    // The exit code once the tool has ended.
    DWORD Finish(DWORD timeoutMs = 90000) { return m_process.Finish(timeoutMs); }
    bool Running() { return m_process.IsRunning(); }
    DWORD ProcessId() const { return m_process.Id(); }

private:
    HWND Window(const char* title) const
    {
        uidriver::WindowQuery query;
        query.title = title;
        query.processId = m_process.Id();
        return uidriver::WaitForWindow(query, kToolWaitMs);
    }

    ChildProcess m_process;
    HWND m_dialog = nullptr;
};
