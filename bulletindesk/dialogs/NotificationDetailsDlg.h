// CNotificationDetailsDlg: one record of the notification list, read only: caption, text,
// severity, options and timer, and either the delivery figures of a sent notification or
// the schedule of a scheduled one.
#pragma once

#include "NotificationRecord.h"
#include "ConsoleSkin.h"
#include "SkinDialog.h"

class CNotificationDetailsDlg : public CSkinDialog {
public:
    explicit CNotificationDetailsDlg(int recordIndex);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    HBRUSH OnCtlColor(UINT message, HDC dc, HWND control) override;
    void OnDestroy() override;

private:
    void FillDetails(const CNotificationRecord& record);

    int m_index;
    HBRUSH m_readOnly;
    DialogSkin m_skin;
};
