// CHistoryListBox: the owner-drawn list box (variable items, no strings) that shows the
// notification list in the history and the scheduled-list dialogs: item i draws record i,
// 48 pixels high, with a severity bar, the caption, the text, the sender and the time, and
// the counts of a sent notification. A tooltip says that a double click gives details.
#pragma once

#include <windows.h>

#include <memory>

#include "GdiPlus.h"
#include "NotificationRecord.h"

class CHistoryListBox {
public:
    CHistoryListBox();
    ~CHistoryListBox();

    // The dialog's list box; the tooltip is made then.
    void Attach(HWND listBox);
    HWND Handle() const { return m_listBox; }
    // One item per record of the list.
    void Refill(const NotificationList& list);
    int GetCurSel() const;

    // WM_MEASUREITEM and WM_DRAWITEM of the owning dialog for this box.
    void Measure(MEASUREITEMSTRUCT* measure) const;
    void Draw(const DRAWITEMSTRUCT* draw, const NotificationList& list) const;
    // The dialog's message when it is one of those two for the box of the id; false otherwise.
    bool HandleOwnerDraw(UINT message, WPARAM wParam, LPARAM lParam, int id, INT_PTR* result) const;

private:
    CHistoryListBox(const CHistoryListBox&) = delete;
    CHistoryListBox& operator=(const CHistoryListBox&) = delete;

    void DrawRecord(Gdiplus::Graphics& graphics, const CNotificationRecord& record, int w, int h, bool selected) const;

    HWND m_listBox;
    HWND m_tooltip;
    std::unique_ptr<Gdiplus::FontFamily> m_family;
    std::unique_ptr<Gdiplus::Font> m_bold;
    std::unique_ptr<Gdiplus::Font> m_regular;
};
