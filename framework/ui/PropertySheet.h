// PropertySheet and PropertyPage: a modeless property sheet of pages made from dialog
// templates. A page is a Dialog whose window the sheet creates when the page is first
// shown; the sheet's own window is subclassed so that a derived sheet sees its messages
// (OK, Cancel, Apply Now, messages from its pages) before the sheet does.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <string>
#include <vector>

#include "Dialog.h"

// prsht.h names the ANSI call PropertySheetA through this macro; the class takes the name.
#undef PropertySheet

namespace ui {

class PropertyPage : public Dialog {
public:
    // caption: the tab's text; null takes the template's caption.
    explicit PropertyPage(UINT templateId, const char* caption = nullptr, HINSTANCE instance = nullptr);

    // The page as the sheet takes it (the sheet owns and frees it).
    HPROPSHEETPAGE CreatePage();
    // True once the sheet created the page's window.
    bool IsCreated() const { return m_hwnd != nullptr; }
    HWND GetSheet() const { return ::GetParent(m_hwnd); }
    // PSP_ flags added to the page's description (PSP_HASHELP...), before CreatePage.
    void AddPageFlags(DWORD flags) { m_flags |= flags; }
    // Tells the sheet that the page has unsaved changes (PSM_CHANGED) or has none any
    // more (PSM_UNCHANGED).
    void SetModified(bool changed);

protected:
    // PSN_APPLY: true accepts; false refuses and the sheet stays on this page.
    virtual bool OnApply() { return true; }
    // PSN_HELP.
    virtual void OnHelp() {}
    // PSN_SETACTIVE: the page is about to be shown.
    virtual void OnSetActive() {}

    // Handles the sheet's PSN_ notifications (only when they come from this page's own
    // sheet); a page that overrides it passes on what it does not handle itself.
    bool OnNotify(int id, NMHDR* header, LRESULT* result) override;

private:
    static INT_PTR CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    std::string m_caption;
    DWORD m_flags = 0;
};

class PropertySheet {
public:
    // flags: PSH_ flags added to the modeless header (PSH_HASHELP, PSH_NOCONTEXTHELP...).
    explicit PropertySheet(const char* caption, DWORD flags = 0);
    virtual ~PropertySheet();

    // The page is not owned; it must outlive the sheet's window.
    void AddPage(PropertyPage* page) { m_pages.push_back(page); }
    int PageCount() const { return (int)m_pages.size(); }
    PropertyPage* Page(int index) const { return m_pages[index]; }

    // Creates the sheet's window, modeless, on the start page; false when it failed.
    bool Create(HWND owner = nullptr, int startPage = 0);
    HWND Handle() const { return m_hwnd; }
    // PSM_APPLY: every created page gets PSN_APPLY; true when every one accepted.
    bool Apply();
    // PSM_SETCURSEL: shows the page with the index.
    void SetCurrentPage(int index);
    void Destroy();

protected:
    // A message of the sheet's window, before the sheet's own procedure; true when
    // handled, with the result in *result.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) { return false; }

private:
    PropertySheet(const PropertySheet&) = delete;
    PropertySheet& operator=(const PropertySheet&) = delete;

    static int CALLBACK SheetCallback(HWND hwnd, UINT message, LPARAM lParam);
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR data);
    void Bind(HWND hwnd);

    std::string m_caption;
    DWORD m_flags;
    HWND m_hwnd;
    std::vector<PropertyPage*> m_pages;
};

}  // namespace ui
