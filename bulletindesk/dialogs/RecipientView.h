// The recipients list view of the history and the recipient-status dialogs: the 16x16
// state images (0 acknowledged, 1 not acknowledged, 2 timed out), the five columns, and one
// row per recipient record with its index as item data.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "CommonControls.h"
#include "GatewayLogin.h"
#include "GatewayQueries.h"
#include "NotificationRecord.h"

// A 16x16 image list (32-bit colour with mask) from a bitmap resource, magenta transparent.
HIMAGELIST LoadMaskedImageList(UINT bitmapId, int initial, int grow);

// The columns with the machine and received columns' widths; the last takes the rest.
void SetUpRecipientColumns(ui::ListView& view, HIMAGELIST images, int machineWidth, int receivedWidth);
// Empties the view and the list, asks every gateway (only validated ones when told) for
// the recipients of the notification, and shows them in arrival order. The gateways asked
// that did not answer go to *failures when it is given.
void FillRecipientView(ui::ListView& view, RecipientList& list, const GatewayLoginList& gateways,
                       const std::string& uniqueId, bool validatedOnly, GatewayFailureList* failures = nullptr);
// Sorts the rows by the column, with direction 1 or -1.
void SortRecipientView(ui::ListView& view, const RecipientList& list, int column, int direction, bool machineByName);
