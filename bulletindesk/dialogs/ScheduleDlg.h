// CScheduleDlg: how often and when a notification is sent. After every change of its
// controls it builds the ScheduleInfo, shows the next occurrence (the routine the
// gateway's scheduler uses) and refuses OK for a schedule that can never fire.
#pragma once

#include "ConsoleSkin.h"
#include "ScheduleInfo.h"
#include "ScheduleText.h"
#include "SkinDialog.h"

class CScheduleDlg : public CSkinDialog {
public:
    CScheduleDlg(HWND parent, int lastUsedTiming);

    const ScheduleInfo& Schedule() const { return m_schedule; }
    int Timing() const { return m_frequency; }
    bool CanOccur() const { return m_canOccur; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnNotify(int id, NMHDR* header, LRESULT* result) override;
    void OnOK() override;

private:
    void ApplyVisibility();
    void ApplyEnabling();
    ScheduleChoices ReadChoices() const;
    void BuildSchedule();
    void FillCombo(int id, UINT firstString, int count, int selection);

    HWND m_parent;
    ScheduleInfo m_schedule;
    int m_frequency;
    bool m_canOccur;
    DialogSkin m_skin;
};
