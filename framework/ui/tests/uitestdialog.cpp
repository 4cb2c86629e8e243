// The test program of the window layer: a dialog with a few controls and a modal child,
// or (with --sheet) a modeless property sheet of two pages. Every handler writes one line
// to the results file named first on the command line, which the tests read after
// driving the windows with the UI driver. Exit code: the main dialog's result, or 1 after
// the sheet's OK and 2 after its Cancel.
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>

#include <memory>
#include <string>

#include "Application.h"
#include "CommonControls.h"
#include "Controls.h"
#include "DeviceContext.h"
#include "Dialog.h"
#include "Handles.h"
#include "PropertySheet.h"
#include "Resources.h"
#include "SubclassedWindow.h"
#include "uitestdialog.h"

namespace {

FILE* g_results = nullptr;

void Result(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Result(const char* format, ...)
{
    if (!g_results)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(g_results, format, args);
    va_end(args);
    fputc('\n', g_results);
    // Flushed after each line, so a test reading the file while the program still runs finds the
    // lines written so far.
    fflush(g_results);
}

class ChildDialog : public ui::Dialog {
public:
    ChildDialog() : Dialog(IDD_CHILD) {}
    std::string text;

protected:
    void OnOK() override
    {
        // Copied before EndDialog, because the caller reads text after DoModal returns, when the
        // edit control no longer exists. If the dialog ends another way, text stays empty.
        text = GetItemText(IDC_CHILD_TEXT);
        EndDialog(IDOK);
    }
};

// A pane that paints itself in one colour, as the pop-up's bands do.
class ColourPane : public ui::SubclassedWindow {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Says the background is erased without drawing it. WM_PAINT fills the entire client area,
        // so nothing stale shows and the pane does not flicker.
        if (message == WM_ERASEBKGND)
            return 1;
        if (message != WM_PAINT)
            return DefaultProc(message, wParam, lParam);
        ui::PaintDC dc(m_hwnd);
        GdiObject<HBRUSH> brush(CreateSolidBrush(RGB(PANEL_RED, PANEL_GREEN, PANEL_BLUE)));
        RECT client = GetClientRect();
        FillRect(dc, &client, brush);
        return 0;
    }
};

class MainDialog : public ui::Dialog {
public:
    MainDialog() : Dialog(IDD_MAIN) {}

protected:
    bool OnInitDialog() override
    {
        SetText(ui::LoadResString(IDS_TITLE));
        m_background.Reset(CreateSolidBrush(RGB(BACK_RED, BACK_GREEN, BACK_BLUE)));
        // The pane has to be a member: the control goes on sending messages to it after
        // OnInitDialog returns.
        m_pane.Subclass(GetItem(IDC_PANEL));
        ui::ComboBox colour(GetItem(IDC_COLOUR));
        for (const char* name : {"Red", "Green", "Blue"})
            colour.AddString(name);
        ui::ListBox items(GetItem(IDC_ITEMS));
        for (const char* name : {"First", "Second", "Third"})
            items.AddString(name);
        ui::TreeView tree(GetItem(IDC_TREE));
        HTREEITEM root = tree.InsertItem(TVI_ROOT, "Servers");
        tree.InsertItem(root, "Alpha");
        tree.InsertItem(root, "Beta");
        tree.Expand(root);
        ui::ListView keys(GetItem(IDC_KEYS));
        // The check box style has to be on before SetCheckState below, since it brings the state
        // images that show a check.
        keys.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
        keys.InsertColumn(0, "Id", 40);
        keys.InsertColumn(1, "Description", 80);
        keys.InsertItem(0, "k1");
        keys.SetItemText(0, 1, "Key one");
        keys.InsertItem(1, "k2");
        keys.SetItemText(1, 1, "Key two");
        keys.SetCheckState(0, true);
        // Written last, so a test that has read this line finds the controls filled.
        Result("init");
        return true;
    }

    bool OnCommand(int id, int code, HWND control) override
    {
        if (id == IDC_NAME && code == EN_CHANGE) {
            SetItemText(IDC_GREETING, "Hello, " + GetItemText(IDC_NAME));
        } else if (id == IDC_COLOUR && code == CBN_SELCHANGE) {
            Result("colour %s", SelectedColour().c_str());
        } else if (id == IDC_ITEMS && code == LBN_SELCHANGE) {
            Result("item %s", SelectedItem().c_str());
        } else if (id == IDC_APPLY && code == BN_CLICKED) {
            int number = 0;
            // A failed GetItemInt is written as none, which keeps it apart from a real 0; 42 is
            // written as 42.
            std::string numberText = GetItemInt(IDC_NUMBER, &number) ? std::to_string(number) : "none";
            Result("apply name=%s loud=%d number=%s colour=%s item=%s", GetItemText(IDC_NAME).c_str(),
                   IsItemChecked(IDC_LOUD), numberText.c_str(), SelectedColour().c_str(), SelectedItem().c_str());
        } else if (id == IDC_OPEN_CHILD && code == BN_CLICKED) {
            ChildDialog child;
            INT_PTR result = child.DoModal(m_hwnd);
            Result("child %d %s", (int)result, child.text.c_str());
        } else if (id == IDC_DISABLED && code == BN_CLICKED) {
            Result("disabled clicked");
        } else {
            return Dialog::OnCommand(id, code, control);
        }
        return true;
    }

    void OnOK() override
    {
        Result("ok");
        EndDialog(IDOK);
    }
    void OnCancel() override
    {
        Result("cancel");
        EndDialog(IDCANCEL);
    }
    bool OnClose(WPARAM, LPARAM) override
    {
        Result("close");
        return false;  // the dialog manager turns it into IDCANCEL
    }
    HBRUSH OnCtlColor(UINT message, HDC dc, HWND control) override
    {
        // The system uses the returned brush but does not free it, so m_background owns it for as
        // long as the dialog object lives.
        return message == WM_CTLCOLORDLG ? m_background.Get() : nullptr;
    }
    void OnDestroy() override { Result("destroy"); }

private:
    // Asks the control at each call instead of keeping the choice. With nothing selected the index
    // is CB_ERR, which GetItemText has to accept.
    std::string SelectedColour() const
    {
        ui::ComboBox colour(GetItem(IDC_COLOUR));
        return colour.GetItemText(colour.GetCurSel());
    }
    std::string SelectedItem() const
    {
        ui::ListBox items(GetItem(IDC_ITEMS));
        return items.GetItemText(items.GetCurSel());
    }

    GdiObject<HBRUSH> m_background;
    ColourPane m_pane;
};

class FirstPage : public ui::PropertyPage {
public:
    FirstPage() : PropertyPage(IDD_FIRST_PAGE) {}

protected:
    bool OnInitDialog() override
    {
        ::SendMessageA(GetSheet(), UM_PAGE_INITIALIZED, 0, 0);
        // Set last, so an EN_CHANGE raised while the page is being set up does not mark it
        // modified.
        m_initialized = true;
        return true;
    }
    bool OnCommand(int id, int code, HWND control) override
    {
        if (id == IDC_FIRST_TEXT && code == EN_CHANGE && m_initialized)
            SetModified(true);
        return false;
    }
    bool OnApply() override
    {
        // An empty text refuses the apply: false goes back through the sheet's Apply, and the page
        // keeps its modified mark and takes the focus.
        std::string text = GetItemText(IDC_FIRST_TEXT);
        if (text.empty()) {
            Result("refused first");
            FocusItem(IDC_FIRST_TEXT);
            return false;
        }
        Result("apply first text=%s", text.c_str());
        SetModified(false);
        return true;
    }

private:
    bool m_initialized = false;
};

class SecondPage : public ui::PropertyPage {
public:
    SecondPage() : PropertyPage(IDD_SECOND_PAGE) {}

protected:
    bool OnInitDialog() override
    {
        ::SendMessageA(GetSheet(), UM_PAGE_INITIALIZED, 0, 0);
        return true;
    }
    bool OnCommand(int id, int code, HWND control) override
    {
        if (id == IDC_SECOND_LOUD && code == BN_CLICKED)
            SetModified(true);
        return false;
    }
    bool OnApply() override
    {
        Result("apply second loud=%d", IsItemChecked(IDC_SECOND_LOUD));
        return true;
    }
};

class TestSheet : public ui::PropertySheet {
public:
    TestSheet(const std::string& caption) : PropertySheet(caption.c_str(), PSH_NOCONTEXTHELP)
    {
        // The order fixes the page indexes: m_first is 0, the page OnMessage returns to after a
        // refused apply. The pages are members, so they last as long as the sheet that points to
        // them.
        AddPage(&m_first);
        AddPage(&m_second);
    }

protected:
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        if (message == UM_PAGE_INITIALIZED) {
            // Counts before printing, so the first page to report gives 1 and the next 2.
            // SendMessage makes the page wait until the line is written.
            Result("page initialized %d", ++m_pagesInitialized);
            return true;
        }
        if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
            return false;
        if (LOWORD(wParam) == IDOK) {
            // Of the two pages only FirstPage refuses, so page 0 is the one to show. The sheet
            // stays open, and true marks the click as handled.
            if (!Apply()) {
                SetCurrentPage(0);
                return true;
            }
            Result("sheet ok");
            Destroy();
            PostQuitMessage(1);
            return true;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            Result("sheet cancel");
            Destroy();
            PostQuitMessage(2);
            return true;
        }
        return false;
    }

private:
    FirstPage m_first;
    SecondPage m_second;
    int m_pagesInitialized = 0;
};

class TestApp : public ui::Application {
protected:
    bool InitInstance() override
    {
        // Registers the tree and list view classes before a dialog is made, as a template naming
        // an unregistered class fails to create.
        ui::InitControlClasses(ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES);
        std::string arguments = CommandLine();
        if (arguments.empty())
            return false;
        bool sheet = arguments.find("--sheet") != std::string::npos;
        // The results file comes first, in quotes when it holds blanks.
        std::string path = arguments[0] == '"' ? arguments.substr(1, arguments.find('"', 1) - 1)
                                               : arguments.substr(0, arguments.find(' '));
        // For "a b.txt" --sheet the closing quote is at 8, so 7 characters from index 1 give a
        // b.txt. Unquoted, the path ends at the first blank or, with none, takes the whole line.
        // Mode w empties an earlier file.
        g_results = fopen(path.c_str(), "w");
        if (!g_results)
            return false;
        if (sheet) {
            // Held by the application because Create returns at once and the sheet must outlive
            // this method.
            m_sheet.reset(new TestSheet(ui::LoadResString(IDS_SHEET_TITLE)));
            if (!m_sheet->Create()) {
                Result("sheet not created");
                return false;
            }
            return true;  // the message loop runs until the sheet posts its quit code
        }
        MainDialog dialog;
        // DoModal runs its own message loop, so the dialog is finished when it returns and no
        // further loop is wanted, hence the false below.
        SetExitCode((int)dialog.DoModal());
        return false;
    }
    int ExitInstance() override
    {
        // Must precede fclose: lines written while the sheet is torn down still need the open
        // file.
        m_sheet.reset();
        if (g_results)
            fclose(g_results);
        return ExitCode();
    }

private:
    std::unique_ptr<TestSheet> m_sheet;
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand)
{
    TestApp app;
    return app.Main(instance, commandLine, showCommand);
}
