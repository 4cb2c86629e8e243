// What every page of the configuration sheet does alike: it tells the sheet when it has
// initialised, marks itself changed on edits only once its fields are filled, applies only
// with unsaved changes, reads number fields the way the pages read them, and shows its
// message boxes with the captions the utility uses.
#pragma once

#include <windows.h>

#include <string>

#include "PropertySheet.h"

// Sent by every page to the sheet from its dialog initialisation.
const UINT UM_PAGE_INITIALIZED = WM_USER + 100;

// The product display name: the caption of questions and confirmations.
std::string ProductDisplayName();
// The text of a string resource formatted with printf arguments.
std::string FormatResString(UINT id, ...);

// Error: the error icon and the system's default caption; warning: the warning icon and
// the default caption; question and information: the product name as caption.
void ShowError(HWND owner, const std::string& text);
void ShowWarning(HWND owner, const std::string& text);
bool AskYesNo(HWND owner, const std::string& text);
void ShowInformation(HWND owner, const std::string& text);

// An address that a listen row or the primary gateway may hold: not empty, not "0.0.0.0".
bool IsUsableAddress(const std::string& address);

// Opens the help at the context id: twl.chm or zorb32.chm of the program folder with
// HTML Help; when more files may be tried, zorb32.hlp with WinHelp. Nothing when none exists.
void ShowHelpTopic(HWND window, DWORD contextId, bool tryMoreFiles);

class CSetupPage : public ui::PropertyPage {
public:
    CSetupPage(UINT templateId, const char* caption, DWORD helpContext, bool moreHelpFiles, int index);

    bool IsChanged() const { return m_changed; }
    bool IsInitialized() const { return m_initialized; }

protected:
    // Prepares the controls and loads the page's values into them.
    virtual void InitPage() = 0;
    // Saves the page's values; false refuses (after the page has said why).
    virtual bool SavePage() = 0;
    // The edits whose EN_CHANGE marks the page changed, ended by 0.
    virtual const int* WatchedEdits() const = 0;

    void MarkChanged();
    // Asks the sheet to show this page (a page that refuses its apply).
    void SelectSelf();
    // Reads the number fields one after another: once a field cannot be read the computer
    // beeps, the focus moves there, its value becomes 0 and the later fields are not read.
    class FieldReader {
    public:
        explicit FieldReader(CSetupPage& page) : m_page(page) {}
        void Int(int id, int* value);
        void Text(int id, std::string* value);
        bool Failed() const { return m_failed; }

    private:
        CSetupPage& m_page;
        bool m_failed = false;
    };

    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnApply() override;
    void OnHelp() override;

private:
    DWORD m_helpContext;
    bool m_moreHelpFiles;
    int m_index;
    bool m_changed = false;
    bool m_initialized = false;
};
