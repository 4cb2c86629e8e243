// How the console's dialogs put on the kit's look: section panels in white and F5F5F5
// framed in HeadingColour, giving their brush to the controls on them; skinned push buttons
// on white with their pictures; picture check boxes. A dialog holds one DialogSkin, which
// subclasses its resource controls at start and keeps them for the dialog's life.
#pragma once

#include <memory>
#include <vector>

#include "ConsoleColours.h"
#include "FramePanel.h"
#include "SkinButton.h"
#include "SkinCheckBox.h"
#include "SkinDialog.h"

// The pictures of the dialogs' buttons (a normal picture above its greyed one).
extern const char kOkPicture[];
extern const char kCancelPicture[];
extern const char kSearchPicture[];
extern const char kReusePicture[];
extern const char kExportPicture[];

template <class Panel> void SetUpSectionPanel(CSkinDialog* dialog, Panel* panel, int id)
{
    panel->SubclassDlgItem(id, dialog->Handle());
    panel->SetColours(PANEL_WHITE, PANEL_GREY);
    panel->SetBorderColour(HeadingColour());
    dialog->AddPanel(panel);
    panel->UpdateClipRegion();
}

// One skinned button of a dialog: its id and its picture (null: none).
struct SkinButtonSpec {
    int id;
    const char* picture;
};

class DialogSkin {
public:
    static constexpr COLORREF kBeneath = (COLORREF)-1;

    // A skinned button on the background colour; by default on what lies beneath it (the
    // white of the panel it sits on, else the dialog's grey), so no white corners show.
    CSkinButton* Button(CSkinDialog* dialog, int id, const char* picture, COLORREF background = kBeneath);
    void Buttons(CSkinDialog* dialog, std::initializer_list<SkinButtonSpec> buttons);
    CSkinCheckBox* CheckBox(CSkinDialog* dialog, int id);
    void CheckBoxes(CSkinDialog* dialog, std::initializer_list<int> ids);
    // A section panel of that class (CCaptionPanel, CFramePanel).
    template <class Panel> Panel* Section(CSkinDialog* dialog, int id)
    {
        Panel* panel = new Panel;
        m_controls.emplace_back(panel);
        SetUpSectionPanel(dialog, panel, id);
        m_panels.push_back(panel);
        return panel;
    }
    // A plain panel filled with the colour, its bottom band fading into the dialog's grey.
    CNyxPanel* Band(CSkinDialog* dialog, int id, COLORREF fill);
    // After controls were shown, hidden or moved: every panel cuts them out anew and repaints.
    void UpdatePanels();

private:
    std::vector<std::unique_ptr<CSkinControl>> m_controls;
    std::vector<CNyxPanel*> m_panels;
};
