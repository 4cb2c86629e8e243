// The skin's test dialog: one of each skinned control on a CSkinDialog, as the console's
// dialogs set them up. The tests create it in their own process and look at its members;
// skintestdialog.exe shows it for pictures.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "FramePanel.h"
#include "HeaderPanel.h"
#include "PassThroughControls.h"
#include "PictureControls.h"
#include "SkinButton.h"
#include "SkinCheckBox.h"
#include "SkinDialog.h"
#include "StatusButton.h"

class SkinTestDialog : public CSkinDialog {
public:
    SkinTestDialog();
    ~SkinTestDialog() override;

    CHeaderPanel header;
    CCaptionPanel messagePanel;
    CFramePanel buttonsPanel;
    CSkinComboBox combo;
    CSkinCheckBox always, sound;
    CSkinButton send, schedule, cancel;
    CStatusButton status;
    CIconLabel icons;
    CCaptionPreview preview;
    CBitmapStatic banner;
    CGroupFrameButton group;
    CTransparentEdit text;

    // The last command the dialog got (0: none).
    int lastCommand;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;

private:
    HIMAGELIST m_images;
};
