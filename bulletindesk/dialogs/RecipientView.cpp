/*
 * Fills and sorts the recipient list view for the dialogs that show one. FillRecipientView gathers
 * the recipients from the gateways and gives each row the index of its record, which
 * SortRecipientView later uses to find the records to compare. The caller owns the list and must
 * keep it unchanged between the two calls.
 */
#include "RecipientView.h"

#include "DeskHelpers.h"
#include "DeskStrings.h"
#include "DialogIds.h"

// The caller owns the result and must destroy it. It may be null, or hold no images if the bitmap
// did not load.
HIMAGELIST LoadMaskedImageList(UINT bitmapId, int initial, int grow)
{
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, initial, grow);
    HBITMAP bitmap = (HBITMAP)LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(bitmapId), IMAGE_BITMAP, 0, 0,
                                         LR_CREATEDIBSECTION);
    // Magenta pixels become transparent. The image list copies the pixels, so the bitmap can be
    // deleted afterwards.
    if (images && bitmap)
        ImageList_AddMasked(images, bitmap, RGB(0xFF, 0x00, 0xFF));
    if (bitmap)
        DeleteObject(bitmap);
    return images;
}

void SetUpRecipientColumns(ui::ListView& view, HIMAGELIST images, int machineWidth, int receivedWidth)
{
    view.SetExtendedStyle(LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    view.SetImageList(images, LVSIL_SMALL);
    RECT client = view.GetClientRect();
    // The last column takes what is left beside a scroll bar. With widths 85 and 75, a 17-pixel
    // bar and a client width of 420, that is 93. At 380 it is 53, too narrow, so 100 is used and
    // the view scrolls sideways.
    int rest = client.right - machineWidth - 75 - 75 - receivedWidth - GetSystemMetrics(SM_CXVSCROLL);
    view.InsertColumn(0, DeskString(IDS_MACHINE).c_str(), machineWidth);
    view.InsertColumn(1, DeskString(IDS_USER).c_str(), 75);
    view.InsertColumn(2, DeskString(IDS_DEPARTMENT).c_str(), 75);
    view.InsertColumn(3, DeskString(IDS_RECEIVED).c_str(), receivedWidth);
    view.InsertColumn(4, DeskString(IDS_ACKNOWLEDGED).c_str(), rest > 60 ? rest : 100);
}

void FillRecipientView(ui::ListView& view, RecipientList& list, const GatewayLoginList& gateways,
                       const std::string& uniqueId, bool validatedOnly, GatewayFailureList* failures)
{
    list.clear();
    view.DeleteAllItems();
    view.Send(WM_SETREDRAW, FALSE);
    if (failures)
        failures->clear();
    for (const GatewayLogin& gateway : gateways) {
        if (validatedOnly && !gateway.IsValidated())
            continue;
        GatewayAnswer answer = QueryRecipients(gateway, uniqueId, &list);
        // A gateway that gave no answer is noted and the loop goes on, so the others' recipients
        // still appear.
        if (failures && !answer.Answered())
            failures->push_back({gateway.name, answer});
    }
    for (size_t i = 0; i < list.size(); ++i) {
        const CRecipientRecord& recipient = list[i];
        // The index goes in as the row's lParam for CompareRows, and the state picks the row's
        // image.
        int row = view.InsertItem((int)i, recipient.machine.c_str(), (LPARAM)i, recipient.state);
        view.SetItemText(row, 1, recipient.user.c_str());
        view.SetItemText(row, 2, recipient.department.c_str());
        view.SetItemText(row, 3, FormatListTime(UtcTextToLocal(recipient.received)).c_str());
        view.SetItemText(row, 4, FormatListTime(UtcTextToLocal(recipient.acknowledged)).c_str());
    }
    view.Send(WM_SETREDRAW, TRUE);
    InvalidateRect(view, nullptr, TRUE);
}

namespace {

struct SortContext {
    const RecipientList* list;
    int column;
    int direction;
    bool machineByName;
};

int CALLBACK CompareRows(LPARAM a, LPARAM b, LPARAM context)
{
    const SortContext* sort = reinterpret_cast<const SortContext*>(context);
    // A row whose index lies outside the list compares as equal, which avoids a read past the end.
    if ((size_t)a >= sort->list->size() || (size_t)b >= sort->list->size())
        return 0;
    // A direction of -1 swaps the signs and so reverses the order.
    return sort->direction *
           CompareRecipients((*sort->list)[(size_t)a], (*sort->list)[(size_t)b], sort->column, sort->machineByName);
}

}  // namespace

void SortRecipientView(ui::ListView& view, const RecipientList& list, int column, int direction, bool machineByName)
{
    // May live on the stack because the sort is finished when Send returns. The rows move but the
    // list does not, so their indexes stay right.
    SortContext context = {&list, column, direction, machineByName};
    view.Send(LVM_SORTITEMS, (WPARAM)&context, (LPARAM)CompareRows);
}
