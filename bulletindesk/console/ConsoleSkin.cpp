/*
 * Creates skinned controls for a dialog, attaches them to its items and holds them in m_controls.
 * Panels are also listed in m_panels, so UpdatePanels can refresh them together.
 */
#include "ConsoleSkin.h"

const char kOkPicture[] = "OKBUTTON_PNG";
const char kCancelPicture[] = "CANCELBUTTON_PNG";
const char kSearchPicture[] = "SEARCHBUTTON_PNG";
const char kReusePicture[] = "REUSEBUTTON_PNG";
const char kExportPicture[] = "EXPORTBUTTON_PNG";

CSkinButton* DialogSkin::Button(CSkinDialog* dialog, int id, const char* picture, COLORREF background)
{
    CSkinButton* button = new CSkinButton;
    // Stored for as long as the skin keeps its list; the returned pointer is only for further
    // set-up by the caller.
    m_controls.emplace_back(button);
    button->SubclassDlgItem(id, dialog->Handle());
    // A null picture leaves the button without an image.
    if (picture)
        button->SetImage(picture);
    button->SetBackgroundColour(background);
    return button;
}

void DialogSkin::Buttons(CSkinDialog* dialog, std::initializer_list<SkinButtonSpec> buttons)
{
    for (const SkinButtonSpec& spec : buttons)
        Button(dialog, spec.id, spec.picture);
}

CSkinCheckBox* DialogSkin::CheckBox(CSkinDialog* dialog, int id)
{
    CSkinCheckBox* box = new CSkinCheckBox;
    m_controls.emplace_back(box);
    box->SubclassDlgItem(id, dialog->Handle());
    return box;
}

void DialogSkin::CheckBoxes(CSkinDialog* dialog, std::initializer_list<int> ids)
{
    for (int id : ids)
        CheckBox(dialog, id);
}

CNyxPanel* DialogSkin::Band(CSkinDialog* dialog, int id, COLORREF fill)
{
    CNyxPanel* panel = new CNyxPanel;
    m_controls.emplace_back(panel);
    panel->SubclassDlgItem(id, dialog->Handle());
    panel->SetColours(fill, PANEL_GREY);
    panel->SetBottomBand(true);
    // The panel joins the dialog before its clip region is computed, as the main dialog does with
    // its header.
    dialog->AddPanel(panel);
    panel->UpdateClipRegion();
    m_panels.push_back(panel);
    return panel;
}

void DialogSkin::UpdatePanels()
{
    for (CNyxPanel* panel : m_panels) {
        // The region is brought up to date first, so the repaint uses the new one.
        panel->UpdateClipRegion();
        panel->Invalidate(false);
    }
}
