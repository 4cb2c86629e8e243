// The one notification record that the service writes for the pop-ups of every session:
// 780 bytes at offset 0 of the message mapping, guarded by the message mutex. The service
// writes the next record only once the pop-ups started for the last one have copied it
// (PopupQueue), so no notification replaces another unseen.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "AgentNamedObjects.h"

#pragma pack(push, 1)
struct SharedMessage {
    int32_t nMessageId;  // -1 when the gateway gave none
    char szText[512];    // NUL-ended, zero-filled after the terminator
    char szCaption[256];
    uint32_t dwFlags;    // the notification's MessageFlags
    uint32_t dwTimeout;  // display time-out in seconds
};
#pragma pack(pop)
static_assert(sizeof(SharedMessage) == 780, "the shared record is 780 bytes");

// A zero-filled record; a text or caption too long for its field is left empty, not cut.
SharedMessage BuildSharedMessage(int nMessageId, const char* pszText, const char* pszCaption, int nFlags,
                                 int nTimeout);

enum SharedWrite {
    SHARED_WRITTEN,
    SHARED_BUSY,        // the mutex did not come free in time (or the wait was cancelled)
    SHARED_NO_MAPPING,  // no writable mapping: there is no record to write
};
// Waits for the mutex at most timeoutMs, ending early when cancel (if any) is set, and
// copies the record in.
SharedWrite WriteSharedMessage(const AgentNamedObjects& objects, const SharedMessage& message, DWORD timeoutMs,
                               HANDLE cancel = NULL);
// Waits for the mutex, copies the record out and raises the read semaphore: the writer
// may go on. False when the mapping is missing.
bool ReadSharedMessage(const AgentNamedObjects& objects, SharedMessage* pMessage);
