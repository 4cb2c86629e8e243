// gatehubsetup.exe under the test display, driven as an administrator would drive it: its
// sheet, the page windows inside it, the small dialogs and message boxes it opens.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestFiles.h"
#include "UiDriver.h"
#include "product.h"

// Generous: on a loaded machine a program under Wine may take many seconds to show a window.
const DWORD kSetupWaitMs = 30000;

inline std::string SetupProduct()
{
    return GetProductString(1);
}

inline std::string SetupTitle()
{
    return SetupProduct() + " Gateway Configuration Utility";
}

struct PageSearch {
    std::string caption;
    HWND found;
};

inline BOOL CALLBACK MatchPage(HWND child, LPARAM param)
{
    PageSearch* search = reinterpret_cast<PageSearch*>(param);
    if (uidriver::GetClass(child) == "#32770" && uidriver::GetText(child) == search->caption) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

// The page of the sheet whose caption is the text (pages are dialogs inside the sheet).
inline HWND FindPage(HWND sheet, const std::string& caption)
{
    PageSearch search = {caption, nullptr};
    EnumChildWindows(sheet, MatchPage, (LPARAM)&search);
    return search.found;
}

class SetupProgram {
public:
    // The environment is this process's (GATEHUB_INSTANCE...); the program is the build's
    // gatehubsetup.exe unless another copy's path is given.
    explicit SetupProgram(const std::string& arguments = "", const std::string& program = "")
    {
        ChildOptions options;
        options.output = ChildOutput::Stdout;
        std::string path = program.empty() ? ProgramFolder() + "gatehubsetup.exe" : program;
        m_started = m_program.Start("\"" + path + "\" " + arguments, options);
        if (!m_started)
            ADD_FAILURE() << path << " did not start: error " << GetLastError();
    }
    ~SetupProgram()
    {
        if (m_program.IsRunning() && m_sheet)
            PostMessageA(m_sheet, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        m_program.Finish(kSetupWaitMs);
    }

    DWORD Id() const { return m_program.Id(); }
    // The sheet, once it shows the start page; null when it did not come up.
    HWND Sheet()
    {
        if (!m_sheet && m_started) {
            uidriver::WindowQuery query;
            query.title = SetupTitle();
            query.processId = m_program.Id();
            m_sheet = uidriver::WaitForWindow(query, kSetupWaitMs);
        }
        return m_sheet;
    }
    // Shows the page (PSM_SETCURSEL) and returns its window.
    HWND ShowPage(int index, const char* caption)
    {
        SendMessageA(Sheet(), PSM_SETCURSEL, index, 0);
        HWND page = FindPage(Sheet(), caption);
        EXPECT_NE(nullptr, page) << caption;
        return page;
    }
    std::string CurrentPage() { return uidriver::GetText((HWND)SendMessageA(Sheet(), PSM_GETCURRENTPAGEHWND, 0, 0)); }

    // A top-level window of the program with the title (dialogs and message boxes).
    HWND Window(const std::string& title, DWORD timeoutMs = kSetupWaitMs) const
    {
        uidriver::WindowQuery query;
        query.className = "#32770";
        query.title = title;
        query.processId = m_program.Id();
        return uidriver::WaitForWindow(query, timeoutMs);
    }
    bool Gone(HWND window) const
    {
        for (int waited = 0; waited < (int)kSetupWaitMs && IsWindow(window) && IsWindowVisible(window); waited += 20)
            Sleep(20);
        return !IsWindow(window) || !IsWindowVisible(window);
    }
    // The message box with the caption: its text, after which it is answered with the button.
    // Empty when none came up.
    std::string AnswerBox(const std::string& caption, int button, DWORD timeoutMs = kSetupWaitMs)
    {
        HWND box = Window(caption, timeoutMs);
        if (!box)
            return std::string();
        std::string text;
        EXPECT_TRUE(uidriver::AnswerMessageBox(box, button, &text, kSetupWaitMs))
            << "button " << button << " of " << text;
        return text;
    }
    // The system's default caption of error and warning boxes.
    std::string AnswerError() { return AnswerBox("Error", IDOK); }

    HWND Control(HWND window, int id) const
    {
        HWND control = uidriver::FindControl(window, id);
        EXPECT_NE(nullptr, control) << "control " << id;
        return control;
    }
    void Type(HWND window, int id, const std::string& text) { uidriver::SetText(Control(window, id), text); }
    // A click that may open a modal dialog or a message box.
    void Press(HWND window, int id)
    {
        HWND control = Control(window, id);
        if (control) {
            EXPECT_EQ(uidriver::ClickResult::Done, uidriver::Click(control, uidriver::ClickMode::Post)) << id;
        }
    }
    // A check box or radio button ticked by a sent click (its handler has run on return).
    void Tick(HWND window, int id)
    {
        HWND control = Control(window, id);
        if (control)
            uidriver::Click(control, uidriver::ClickMode::Send);
    }
    std::vector<std::string> Items(HWND window, int id)
    {
        std::vector<std::string> items;
        EXPECT_TRUE(uidriver::GetItems(Control(window, id), &items)) << id;
        return items;
    }
    // An IP address control set as typing would (its fields notify the page).
    void SetAddress(HWND window, int id, BYTE a, BYTE b, BYTE c, BYTE d)
    {
        SendMessageA(Control(window, id), IPM_SETADDRESS, 0, MAKEIPADDRESS(a, b, c, d));
    }

    // Through the password dialog (captioned with the item name) with the text twice.
    void EnterTwice(const std::string& caption, const std::string& first, const std::string& second)
    {
        HWND dialog = Window(caption);
        ASSERT_NE(nullptr, dialog) << caption;
        Type(dialog, 1023, first);
        Type(dialog, 1024, second);
        Press(dialog, IDOK);
    }
    // The secret through the dialog's Set... button and the password dialog it opens.
    void SetSecret(HWND dialog, int setButton, const std::string& caption, const std::string& text)
    {
        Press(dialog, setButton);
        EnterTwice(caption, text, text);
        HWND password = Window(caption, 2000);
        if (password) {
            ASSERT_TRUE(Gone(password));
        }
    }
    // Keys page, Add..., the description and the key text, OK: the warning the page gave
    // (after which the dialog is open again with what was typed), empty when none came in
    // the time given.
    std::string TryAddKey(const std::string& description, const std::string& key, DWORD warningMs = kSetupWaitMs)
    {
        HWND page = ShowPage(1, "Keys");
        Press(page, 1011);
        HWND dialog = Window("Add Gateway Key");
        EXPECT_NE(nullptr, dialog);
        if (!dialog)
            return "<no dialog>";
        Type(dialog, 1010, description);
        SetSecret(dialog, 1015, "Gateway Key", key);
        Press(dialog, IDOK);
        EXPECT_TRUE(Gone(dialog));
        return AnswerBox("Error", IDOK, warningMs);
    }
    void AddKey(const std::string& description, const std::string& key)
    {
        EXPECT_EQ("", TryAddKey(description, key, 300)) << description;
    }
    // The program's dialog of the title, closed with Cancel.
    void CancelWindow(const std::string& title)
    {
        HWND dialog = Window(title);
        ASSERT_NE(nullptr, dialog) << title;
        Press(dialog, IDCANCEL);
        ASSERT_TRUE(Gone(dialog)) << title;
    }
    // Operators page: the operator's "Add Operators" box switched in Permissions..., OK.
    void SwitchAddOperators(const std::string& name)
    {
        HWND page = ShowPage(2, "Operators");
        ASSERT_LE(0, SelectRow(page, 1013, name)) << name;
        Press(page, 1016);
        HWND permissions = Window("Permissions");
        ASSERT_NE(nullptr, permissions);
        EXPECT_EQ("Set permissions for operator " + name, uidriver::GetText(Control(permissions, 1041)));
        Tick(permissions, 1040);
        Press(permissions, IDOK);
        ASSERT_TRUE(Gone(permissions));
    }
    // Operators page, Add..., name, full name and password, OK.
    void AddOperator(const std::string& name, const std::string& fullName, const std::string& password)
    {
        HWND page = ShowPage(2, "Operators");
        Press(page, 1011);
        HWND dialog = Window("Add Operator");
        ASSERT_NE(nullptr, dialog);
        Type(dialog, 1027, name);
        Type(dialog, 1011, fullName);
        SetSecret(dialog, 1026, "Password", password);
        Press(dialog, IDOK);
        ASSERT_TRUE(Gone(dialog));
    }
    // A click at the header of a list view, x pixels from its left.
    void ClickHeader(HWND page, int listId, int x)
    {
        ASSERT_TRUE(uidriver::ClickListViewHeader(Control(page, listId), x));
    }
    // A click with Ctrl held at a row of a report list view: the row joins the selection.
    void CtrlClickRow(HWND page, int listId, int row)
    {
        ASSERT_TRUE(uidriver::ClickListViewRow(Control(page, listId), row, MK_CONTROL));
    }
    // The rows of a list view whose first column is the text, in order.
    std::vector<std::string> FirstColumns(HWND page, int listId)
    {
        std::vector<std::string> columns;
        for (const std::string& item : Items(page, listId))
            columns.push_back(item.substr(0, item.find('\t')));
        return columns;
    }

    // The row whose first column is the text, selected; -1 when there is none.
    int SelectRow(HWND page, int listId, const std::string& firstColumn)
    {
        std::vector<std::string> items = Items(page, listId);
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].substr(0, items[i].find('\t')) == firstColumn)
                return uidriver::SelectIndex(Control(page, listId), (int)i) ? (int)i : -1;
        }
        return -1;
    }
    // Selects the row and presses the page's delete button, answering its question with Yes.
    void DeleteRow(HWND page, int listId, const std::string& firstColumn, int deleteId)
    {
        ASSERT_LE(0, SelectRow(page, listId, firstColumn)) << firstColumn;
        Press(page, deleteId);
        EXPECT_EQ("Are you sure you want to delete '" + firstColumn + "'?", AnswerBox(SetupProduct(), IDYES));
    }

    void ApplyNow() { Press(Sheet(), 12321); }
    void Ok() { Press(Sheet(), IDOK); }
    void Cancel() { Press(Sheet(), IDCANCEL); }
    DWORD Finish() { return m_program.Finish(kSetupWaitMs); }
    std::string Output() { return m_program.Output(); }

    // Saves the picture of the sheet (or of the program's window given) as docs/<name>.png
    // when GATEHUBSETUP_PICTURES names the docs folder (the pictures of the documentation
    // are made that way).
    void Picture(const std::string& name, HWND window = nullptr)
    {
        char folder[MAX_PATH];
        DWORD length = GetEnvironmentVariableA("GATEHUBSETUP_PICTURES", folder, sizeof folder);
        if (length == 0 || length >= sizeof folder)
            return;
        Sleep(300);  // let the page finish painting
        EXPECT_TRUE(uidriver::SavePicture(window ? window : Sheet(), std::string(folder) + "\\" + name + ".png"))
            << name;
    }

private:
    ChildProcess m_program;
    bool m_started = false;
    HWND m_sheet = nullptr;
};
