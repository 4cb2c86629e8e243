// The console's other dialogs as the main dialog opens them: schedule, history, scheduled
// notifications, recipient status, customise and about.
#pragma once

#include <windows.h>

#include <string>

#include "Customisation.h"
#include "MessageItem.h"
#include "ScheduleInfo.h"
#include "ServerEntry.h"

// False when none of these dialogs is part of this build (their commands are greyed).
bool OtherDialogsAvailable();

// OK: the schedule chosen (its timing becomes the last used one).
bool RunScheduleDialog(HWND owner, int lastTiming, ScheduleInfo* schedule);
// True when the operator chose to reuse a notification, which *message then holds.
bool RunHistoryDialog(HWND owner, const ServerList& servers, MessageItem* message);
void RunScheduledListDialog(HWND owner, const ServerList& servers);
void RunRecipientStatusDialog(HWND owner, const ServerList& servers, const std::string& uniqueId,
                              const std::string& caption);
// OK: *values holds the dialog's eight values.
bool RunCustomiseDialog(HWND owner, const ServerList& servers, CustomisationValues* values);
void RunAboutDialog(HWND owner);
