// The main dialog's calls of the console's other dialogs. They take the gateways as their
// connection texts and validated flags, and the customisation values by their own names.
#include "OtherDialogs.h"

#include "AboutDlg.h"
#include "CustomiseDlg.h"
#include "HistoryDlg.h"
#include "RecipientStatusDlg.h"
#include "ScheduleDlg.h"
#include "ScheduledListDlg.h"

namespace {

// The dialog that ends with this result asks for a notification to be reused.
const INT_PTR kReuseResult = 1083;

// Each gateway is a copy, so nothing a dialog does to its list reaches the caller's servers. The
// entry's m_id is not carried over.
GatewayLoginList GatewaysOf(const ServerList& servers)
{
    GatewayLoginList gateways;
    for (const CServerEntry& entry : servers) {
        GatewayLogin gateway;
        gateway.name = entry.m_name;
        gateway.address = entry.m_address;
        gateway.key = entry.m_key;
        gateway.operatorName = entry.m_operatorName;
        gateway.password = entry.m_password;
        gateway.validated = entry.m_validated;
        gateways.push_back(gateway);
    }
    return gateways;
}

}  // namespace

bool OtherDialogsAvailable()
{
    return true;
}

// *schedule is written on OK alone; after any other result the caller keeps what it had.
bool RunScheduleDialog(HWND owner, int lastTiming, ScheduleInfo* schedule)
{
    CScheduleDlg dialog(owner, lastTiming);
    if (dialog.DoModal(owner) != IDOK)
        return false;
    *schedule = dialog.Schedule();
    return true;
}

// Copies the notification out while the dialog object still lives. *message is written just for
// the reuse result, and its uniqueId is not touched, so it keeps whatever the caller had there.
bool RunHistoryDialog(HWND owner, const ServerList& servers, MessageItem* message)
{
    CHistoryDlg dialog(GatewaysOf(servers));
    if (dialog.DoModal(owner) != kReuseResult)
        return false;
    message->caption = dialog.ReuseCaption();
    message->text = dialog.ReuseText();
    message->flags = (uint32_t)dialog.ReuseFlags();
    message->timeout = dialog.ReuseTimeout();
    return true;
}

// The dialog's result is dropped: it hands nothing back to the caller.
void RunScheduledListDialog(HWND owner, const ServerList& servers)
{
    CScheduledListDlg dialog(GatewaysOf(servers));
    dialog.DoModal(owner);
}

void RunRecipientStatusDialog(HWND owner, const ServerList& servers, const std::string& uniqueId,
                              const std::string& caption)
{
    CRecipientStatusDlg dialog(GatewaysOf(servers), uniqueId, caption);
    dialog.DoModal(owner);
}

// Translates the values to the dialog's own field names and back: logoFile is logoPath, logoColour
// is backColour and captionColour is textColour. The two assignment blocks must stay in step, or a
// value is lost or lands in another field. Without OK *values stays untouched.
bool RunCustomiseDialog(HWND owner, const ServerList& servers, CustomisationValues* values)
{
    CustomiseValues given;
    given.logoPath = values->logoFile;
    given.backColour = values->logoColour;
    given.textColour = values->captionColour;
    for (int i = 0; i < SEVERITY_COUNT; ++i)
        given.sounds[i] = values->sounds[i];
    CCustomiseDlg dialog(GatewaysOf(servers), given);
    if (dialog.DoModal(owner) != IDOK)
        return false;
    const CustomiseValues& taken = dialog.Values();
    values->logoFile = taken.logoPath;
    values->logoColour = taken.backColour;
    values->captionColour = taken.textColour;
    for (int i = 0; i < SEVERITY_COUNT; ++i)
        values->sounds[i] = taken.sounds[i];
    return true;
}

void RunAboutDialog(HWND owner)
{
    CAboutDlg dialog;
    dialog.DoModal(owner);
}
