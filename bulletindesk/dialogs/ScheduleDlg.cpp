/*
 * Runs the schedule dialog as one loop from controls to result. A change in a control leads to
 * BuildSchedule, which has ReadChoices gather the controls, turns them into m_schedule, and takes
 * both the next-occurrence line and m_canOccur from it. Which controls are visible depends on
 * m_frequency alone, and which are enabled depends on the radio buttons, so a frequency click
 * reapplies both and a radio click only the enabling. OK rebuilds once more and closes the dialog
 * only when m_canOccur is true.
 */
#include "ScheduleDlg.h"

#include <commctrl.h>

#include "CommonControls.h"
#include "Controls.h"
#include "DeskHelpers.h"
#include "DeskStrings.h"
#include "DialogIds.h"
#include "Labelpack.h"

namespace {

// The order is the numbering: a button's position plus one is its timing value, so the third entry
// is timing 3. OnInitDialog and OnCommand both convert this way, so a reordered entry would select
// the wrong frequency.
const int FREQUENCY_IDS[] = {IDC_FREQ_DAILY, IDC_FREQ_WEEKLY, IDC_FREQ_BIWEEKLY,
                             IDC_FREQ_MONTHLY, IDC_FREQ_YEARLY, IDC_FREQ_ONCE};
const int DAY_CHOICE_IDS[] = {IDC_SPECIFIC, IDC_VARIABLE, IDC_SPECIFIC_DAY, IDC_VARIABLE_OCCURRENCE,
                              IDC_VARIABLE_WEEKDAY};
// Kept apart from the day choices because a monthly schedule needs a day but no month.
const int MONTH_IDS[] = {IDC_SPECIFIC_MONTH, IDC_VARIABLE_MONTH};
const int COMBO_IDS[] = {IDC_SPECIFIC_DAY, IDC_SPECIFIC_MONTH, IDC_VARIABLE_OCCURRENCE, IDC_VARIABLE_WEEKDAY,
                         IDC_VARIABLE_MONTH};

bool IsOneOf(int id, const int* ids, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (ids[i] == id)
            return true;
    }
    return false;
}

}  // namespace

CScheduleDlg::CScheduleDlg(HWND parent, int lastUsedTiming)
    : CSkinDialog(IDD_SCHEDULE), m_parent(parent), m_schedule(), m_frequency(lastUsedTiming), m_canOccur(false)
{
    // The value later indexes FREQUENCY_IDS as m_frequency - 1, so one outside the range, such as
    // 0 when nothing was used before, falls back to daily.
    if (m_frequency < TimingDaily || m_frequency > TimingOnceOnly)
        m_frequency = TimingDaily;
}

// Loads count strings with consecutive resource ids, so entry i shows string firstString + i, and
// selects the zero-based entry given.
void CScheduleDlg::FillCombo(int id, UINT firstString, int count, int selection)
{
    ui::ComboBox combo(GetItem(id));
    combo.ResetContent();
    for (int i = 0; i < count; ++i)
        combo.AddString(DeskString(firstString + (UINT)i).c_str());
    combo.SetCurSel(selection);
}

bool CScheduleDlg::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    // These three ticks come before ApplyEnabling, which reads the radio buttons to decide which
    // fields can be edited.
    CheckItem(IDC_START_NOW, true);
    CheckItem(IDC_FOREVER, true);
    CheckItem(IDC_SPECIFIC, true);

    // The proposal is five minutes from now, which may be tomorrow.
    SYSTEMTIME now;
    GetLocalTime(&now);
    SYSTEMTIME proposal;
    // FILETIME counts 100 ns units, so five minutes is 3,000,000,000, more than a signed 32-bit
    // int holds; the ULL keeps the product in 64 bits. Adding to the 64-bit time carries over day
    // and month: 23:58 on 31 January becomes 00:03 on 1 February, and the combos below then
    // propose the 1st and February.
    UInt64ToSystemTime(SystemTimeToUInt64(now) + 5ULL * 60 * 10000000, &proposal);
    FillCombo(IDC_SPECIFIC_DAY, IDS_ORDINAL_BASE + 1, 31, proposal.wDay - 1);
    FillCombo(IDC_SPECIFIC_MONTH, IDS_MONTH_BASE + 1, 12, proposal.wMonth - 1);
    FillCombo(IDC_VARIABLE_MONTH, IDS_MONTH_BASE + 1, 12, proposal.wMonth - 1);
    FillCombo(IDC_VARIABLE_OCCURRENCE, IDS_OCCURRENCE_FIRST, 5, 0);
    FillCombo(IDC_VARIABLE_WEEKDAY, IDS_WEEKDAY_MONDAY, 7, 0);
    SendItemMessage(IDC_SCHED_TIME, DTM_SETFORMATA, 0, (LPARAM) "HH:mm");
    ui::DateTimePicker(GetItem(IDC_SCHED_TIME)).SetTime(proposal);

    // Relies on the constructor having brought m_frequency into range.
    CheckItem(FREQUENCY_IDS[m_frequency - 1], true);
    ApplyVisibility();
    ApplyEnabling();
    m_skin.Buttons(this, {{IDOK, kOkPicture}, {IDCANCEL, kCancelPicture}});
    // The week-day boxes keep their own ticks once skinned, and answer for them as before.
    for (int i = 0; i < 7; ++i)
        m_skin.CheckBoxes(this, {IDC_WEEKDAY_FIRST + i, IDC_WEEKDAY_SECOND + i});
    for (int id : {IDC_PANEL_FREQUENCY, IDC_PANEL_OCCURRENCE, IDC_PANEL_DURATION})
        m_skin.Section<CCaptionPanel>(this, id);
    m_skin.Section<CFramePanel>(this, IDC_PANEL_FRAME);
    // Comes last because it reads the controls filled above. It also gives the line and m_canOccur
    // their first values; a weekly dialog opens with no day ticked and so starts as unable to
    // occur.
    BuildSchedule();
    return true;
}

void CScheduleDlg::ApplyVisibility()
{
    bool weekly = m_frequency == TimingWeekly || m_frequency == TimingBiweekly;
    // Depends on monthly, yearly and once only being the three highest timing values.
    bool dayChoice = m_frequency >= TimingMonthly;
    bool month = m_frequency == TimingYearly || m_frequency == TimingOnceOnly;
    for (int i = 0; i < 7; ++i) {
        ShowItem(IDC_WEEKDAY_FIRST + i, weekly);
        ShowItem(IDC_WEEKDAY_SECOND + i, m_frequency == TimingBiweekly);
    }
    for (int id : DAY_CHOICE_IDS)
        ShowItem(id, dayChoice);
    for (int id : MONTH_IDS)
        ShowItem(id, month);
    // The occurrence panel cuts out the controls of this frequency only.
    m_skin.UpdatePanels();
}

// Works from the radio buttons without looking at the frequency, so a month combo may be enabled
// while ApplyVisibility keeps it hidden.
void CScheduleDlg::ApplyEnabling()
{
    bool specific = IsItemChecked(IDC_SPECIFIC);
    EnableItem(IDC_SPECIFIC_DAY, specific);
    EnableItem(IDC_SPECIFIC_MONTH, specific);
    EnableItem(IDC_VARIABLE_OCCURRENCE, !specific);
    EnableItem(IDC_VARIABLE_WEEKDAY, !specific);
    EnableItem(IDC_VARIABLE_MONTH, !specific);
    EnableItem(IDC_START_DATE, IsItemChecked(IDC_START_FROM));
    EnableItem(IDC_END_DATE, IsItemChecked(IDC_FINISH_ON));
}

// Reads all the controls, hidden and disabled ones included, and leaves it to BuildScheduleInfo to
// use what the frequency needs. Choices thus survive a switch to another frequency and back.
ScheduleChoices CScheduleDlg::ReadChoices() const
{
    ScheduleChoices c;
    c.timing = m_frequency;
    SYSTEMTIME time = {};
    ui::DateTimePicker(GetItem(IDC_SCHED_TIME)).GetTime(&time);
    c.hour = time.wHour;
    c.minute = time.wMinute;
    // Taken from the same button that enables the start date, so that date counts exactly when its
    // picker can be edited; the end date works alike.
    c.startNow = !IsItemChecked(IDC_START_FROM);
    ui::DateTimePicker(GetItem(IDC_START_DATE)).GetTime(&c.startDate);
    c.forever = !IsItemChecked(IDC_FINISH_ON);
    ui::DateTimePicker(GetItem(IDC_END_DATE)).GetTime(&c.endDate);
    for (int i = 0; i < 7; ++i) {
        c.firstColumn[i] = IsItemChecked(IDC_WEEKDAY_FIRST + i);
        c.secondColumn[i] = IsItemChecked(IDC_WEEKDAY_SECOND + i);
    }
    c.specific = IsItemChecked(IDC_SPECIFIC);
    // FillCombo gave each combo a selection, so these are zero-based indexes; BuildScheduleInfo
    // converts them to the record's numbering.
    c.dayIndex = (int)SendItemMessage(IDC_SPECIFIC_DAY, CB_GETCURSEL);
    c.specificMonthIndex = (int)SendItemMessage(IDC_SPECIFIC_MONTH, CB_GETCURSEL);
    c.occurrenceIndex = (int)SendItemMessage(IDC_VARIABLE_OCCURRENCE, CB_GETCURSEL);
    c.weekDayIndex = (int)SendItemMessage(IDC_VARIABLE_WEEKDAY, CB_GETCURSEL);
    c.variableMonthIndex = (int)SendItemMessage(IDC_VARIABLE_MONTH, CB_GETCURSEL);
    return c;
}

// The one place, after construction, that sets m_schedule and m_canOccur, which keeps them in step
// with each other and with the line on screen.
void CScheduleDlg::BuildSchedule()
{
    SYSTEMTIME today;
    GetLocalTime(&today);
    m_schedule = BuildScheduleInfo(ReadChoices(), today, CurrentTimeZoneBias());
    uint64_t next = NextOccurrenceLocal(m_schedule);
    m_canOccur = next != 0;
    SetItemText(IDC_NEXT_OCCURRENCE, NextOccurrenceLine(next));
}

bool CScheduleDlg::OnCommand(int id, int code, HWND control)
{
    for (int i = 0; i < 6; ++i) {
        if (id == FREQUENCY_IDS[i] && code == BN_CLICKED) {
            m_frequency = i + 1;
            ApplyVisibility();
            ApplyEnabling();
            BuildSchedule();
            return true;
        }
    }
    bool button = code == BN_CLICKED &&
                  (id == IDC_SPECIFIC || id == IDC_VARIABLE || id == IDC_START_NOW || id == IDC_START_FROM ||
                   id == IDC_FOREVER || id == IDC_FINISH_ON);
    if (button) {
        ApplyEnabling();
        BuildSchedule();
        return true;
    }
    // One range covers both columns because their ids follow on: Monday of the first is 1022 and
    // Monday of the second 1029, so the fourteen boxes run from 1022 to 1035.
    bool weekDay = id >= IDC_WEEKDAY_FIRST && id < IDC_WEEKDAY_SECOND + 7 && code == BN_CLICKED;
    bool combo = code == CBN_SELCHANGE && IsOneOf(id, COMBO_IDS, sizeof COMBO_IDS / sizeof COMBO_IDS[0]);
    if (weekDay || combo) {
        BuildSchedule();
        return true;
    }
    return CSkinDialog::OnCommand(id, code, control);
}

bool CScheduleDlg::OnNotify(int id, NMHDR* header, LRESULT* result)
{
    if (header->code == DTN_DATETIMECHANGE &&
        (id == IDC_SCHED_TIME || id == IDC_START_DATE || id == IDC_END_DATE)) {
        BuildSchedule();
        return true;
    }
    return false;
}

void CScheduleDlg::OnOK()
{
    // The answer depends on the current time, which has moved on since the last change of a
    // control, so it is worked out again before the dialog may close.
    BuildSchedule();
    if (m_canOccur) {
        EndDialog(IDOK);
        return;
    }
    ShowMessageBox(DeskString(IDS_CANNOT_OCCUR_BOX).c_str(), LoadLabelString(LABEL_PRODUCT_NAME),
                   MB_OK | MB_ICONINFORMATION);
}
