/*
 * Shows one record of the global notification list, chosen by its index, in controls that cannot
 * change it. OnInitDialog fills the fields before the skin is applied, and FillDetails runs again
 * whenever an option is clicked, so it must give the same result when repeated. The record is
 * looked up afresh each time and not held by pointer, so the index must keep meaning the same
 * record while the dialog is open.
 */
#include "NotificationDetailsDlg.h"

#include "DeskHelpers.h"
#include "DeskStrings.h"
#include "DialogIds.h"
#include "MessageItem.h"
#include "ScheduleText.h"

namespace {

// The position is both the precedence and the offset from IDC_DET_CRITICAL, so this order must
// match five consecutive control ids.
const int SEVERITY_BITS[] = {MF_CRITICAL, MF_ALERT, MF_TECHNICAL, MF_MESSAGE, MF_NEWS};
const int OPTION_IDS[] = {IDC_DET_CRITICAL,     IDC_DET_CRITICAL + 1, IDC_DET_CRITICAL + 2, IDC_DET_CRITICAL + 3,
                          IDC_DET_CRITICAL + 4, IDC_DET_ALWAYS_VISIBLE, IDC_DET_TIMER,      IDC_DET_AUTO_CLOSE,
                          IDC_DET_EARLY_ACK,    IDC_DET_SOUND};
// FillDetails shows one of these two groups and hides the other.
const int SENT_IDS[] = {IDC_DET_SENT, IDC_DET_RECEIVED, IDC_DET_ACKNOWLEDGED};
const int SCHEDULE_IDS[] = {IDC_DET_FREQUENCY, IDC_DET_RANGE, IDC_DET_NEXT};

}  // namespace

CNotificationDetailsDlg::CNotificationDetailsDlg(int recordIndex)
    : CSkinDialog(IDD_NOTIFICATION_DETAILS), m_index(recordIndex), m_readOnly(nullptr)
{
}

bool CNotificationDetailsDlg::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    m_readOnly = CreateSolidBrush(RGB(0xF5, 0xF5, 0xF5));
    const NotificationList& list = TheNotificationList();
    // An index outside the list leaves the fields unfilled.
    if (m_index >= 0 && (size_t)m_index < list.size())
        FillDetails(list[(size_t)m_index]);
    // After FillDetails: the panel cuts out the lines of a sent or a scheduled notification.
    m_skin.Button(this, IDOK, kOkPicture);
    // Skinned with the record's ticks already set; disabled ones show theirs greyed.
    m_skin.CheckBoxes(this, {IDC_DET_ALWAYS_VISIBLE, IDC_DET_TIMER, IDC_DET_AUTO_CLOSE, IDC_DET_EARLY_ACK, IDC_DET_SOUND});
    for (int id : {IDC_DET_PANEL_MESSAGE, IDC_DET_PANEL_OPTIONS, IDC_DET_PANEL_INFORMATION})
        m_skin.Section<CCaptionPanel>(this, id);
    // The focus on OK: every field is read-only, and the dialog manager's first tab stop
    // (the caption) would open with its text selected.
    FocusItem(IDOK);
    return false;
}

void CNotificationDetailsDlg::FillDetails(const CNotificationRecord& r)
{
    SetItemText(IDC_DET_CAPTION, r.caption);
    SetItemText(IDC_DET_TEXT, r.text);
    int severity = -1;
    // Counting down lets the lowest index win: flags 0x30 set severity to 1 and then to 0, which
    // is Critical. Without a severity bit it stays -1 and all five are unticked.
    for (int i = 4; i >= 0; --i) {
        if (r.flags & SEVERITY_BITS[i])
            severity = i;
    }
    for (int i = 0; i < 5; ++i)
        CheckItem(IDC_DET_CRITICAL + i, i == severity);
    CheckItem(IDC_DET_ALWAYS_VISIBLE, (r.flags & MF_ALWAYS_VISIBLE) != 0);
    CheckItem(IDC_DET_SOUND, (r.flags & MF_SOUND) != 0);
    bool timer = (r.flags & (MF_TIMER_CLOSE_ACK | MF_TIMER_CLOSE | MF_TIMER_VIEW)) != 0;
    CheckItem(IDC_DET_TIMER, timer);
    // MF_TIMER_VIEW outranks the two closing bits. Flags 0x80 tick just the timer, 0x200 the timer
    // and auto close, and 0x04 the timer, auto close and early acknowledgement.
    bool view = (r.flags & MF_TIMER_VIEW) != 0;
    CheckItem(IDC_DET_AUTO_CLOSE, timer && !view);
    CheckItem(IDC_DET_EARLY_ACK, timer && !view && !(r.flags & MF_TIMER_CLOSE));
    EnableItem(IDC_DET_AUTO_CLOSE, timer);
    EnableItem(IDC_DET_EARLY_ACK, timer);
    if (r.timeout > 0)
        SetItemText(IDC_DET_TIMEOUT, Format("%d", r.timeout));
    SetItemText(IDC_DET_USER, r.user);
    SetItemText(IDC_DET_OPERATOR, r.operatorName);

    // This goes by the counts of -1 and not by MF_SCHEDULED, so a record with that flag and real
    // counts shows its delivery figures.
    bool scheduled = r.IsScheduled();
    for (int id : SENT_IDS)
        ShowItem(id, !scheduled);
    for (int id : SCHEDULE_IDS)
        ShowItem(id, scheduled);
    if (!scheduled) {
        SetItemText(IDC_DET_SENT, FormatListTime(UtcTextToLocal(r.timeSent)));
        SetItemText(IDC_DET_RECEIVED, Format("%d", r.received));
        SetItemText(IDC_DET_ACKNOWLEDGED, Format("%d", r.acknowledged));
        return;
    }
    // The labels of the sent fields are reworded for the schedule fields shown in their place.
    SetItemText(IDC_DET_LABEL_SENT, DeskString(IDS_SCHEDULED_FOR));
    SetItemText(IDC_DET_LABEL_RECEIVED, DeskString(IDS_BETWEEN));
    SetItemText(IDC_DET_LABEL_ACKNOWLEDGED, DeskString(IDS_NEXT_OCCURRENCE_LABEL));
    SetItemText(IDC_DET_FREQUENCY, FrequencyText(r.schedule));
    SetItemText(IDC_DET_RANGE, DateRangeText(r.schedule));
    // Worked out again from the schedule, not taken from the record's stored nextOccurrence.
    SetItemText(IDC_DET_NEXT, NextOccurrenceText(NextOccurrenceLocal(r.schedule)));
}

bool CNotificationDetailsDlg::OnCommand(int id, int code, HWND control)
{
    // The option controls only show the record: a click puts their state back.
    for (int option : OPTION_IDS) {
        // Returning true ends the handling here, so the base class does not see these clicks.
        if (id == option && code == BN_CLICKED) {
            const NotificationList& list = TheNotificationList();
            if (m_index >= 0 && (size_t)m_index < list.size())
                FillDetails(list[(size_t)m_index]);
            return true;
        }
    }
    return CSkinDialog::OnCommand(id, code, control);
}

HBRUSH CNotificationDetailsDlg::OnCtlColor(UINT message, HDC dc, HWND control)
{
    // Starts empty, so if the class name can't be read the control counts as no edit box.
    char className[32] = "";
    GetClassNameA(control, className, sizeof className);
    // Read-only edit boxes ask for their colours with WM_CTLCOLORSTATIC, as labels do, so the
    // class name decides and not the message.
    if (m_readOnly && lstrcmpiA(className, "Edit") == 0) {
        // The text background must match the brush, or the letters would stand on strips of
        // another colour.
        SetBkColor(dc, RGB(0xF5, 0xF5, 0xF5));
        return m_readOnly;
    }
    return CSkinDialog::OnCtlColor(message, dc, control);
}

void CNotificationDetailsDlg::OnDestroy()
{
    if (m_readOnly)
        DeleteObject(m_readOnly);
    // Cleared so that a later colour message falls through to the base class and does not use a
    // deleted brush.
    m_readOnly = nullptr;
    CSkinDialog::OnDestroy();
}
