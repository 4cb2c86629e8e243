// The report box and the wait of a report that comes second.
#pragma once

#include <windows.h>

namespace zorbcrash {

// Shows the report in a message box (no owner, OK button). With a box time-out set
// (SetAssertBoxTimeout) the box closes itself after it. Returns the box's result.
int ShowReportBox(const char* text, const char* caption);

// Dispatches the calling thread's window messages until timeoutMs have passed since
// startTick. A quit message that arrives meanwhile is posted again at the end.
void DispatchMessagesUntil(DWORD startTick, DWORD timeoutMs);

}  // namespace zorbcrash
