// How the console's dialogs set up a section panel: white and F5F5F5, framed in
// HeadingColour, giving its brush to the controls on it.
#pragma once

#include "ConsoleColours.h"
#include "SkinDialog.h"

template <class Panel> void SetUpSectionPanel(CSkinDialog* dialog, Panel* panel, int id)
{
    panel->SubclassDlgItem(id, dialog->Handle());
    panel->SetColours(PANEL_WHITE, PANEL_GREY);
    panel->SetBorderColour(HeadingColour());
    dialog->AddPanel(panel);
    panel->UpdateClipRegion();
}
