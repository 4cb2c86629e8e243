// This build has none of the other dialogs: their commands are greyed in the main dialog.
#include "OtherDialogs.h"

bool OtherDialogsAvailable()
{
    return false;
}

bool RunScheduleDialog(HWND, int, ScheduleInfo*)
{
    return false;
}

bool RunHistoryDialog(HWND, const ServerList&, MessageItem*)
{
    return false;
}

void RunScheduledListDialog(HWND, const ServerList&) {}

void RunRecipientStatusDialog(HWND, const ServerList&, const std::string&, const std::string&) {}

bool RunCustomiseDialog(HWND, const ServerList&, CustomisationValues*)
{
    return false;
}

void RunAboutDialog(HWND) {}
