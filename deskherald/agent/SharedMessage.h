// The one notification record that the service writes for the pop-ups of every session:
// 780 bytes at offset 0 of the message mapping, guarded by the message mutex. A record
// written before the pop-ups of the previous one read it replaces it.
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

// Each waits for the mutex without time limit and copies the record in or out; false when
// the mapping is missing.
bool WriteSharedMessage(const AgentNamedObjects& objects, const SharedMessage& message);
bool ReadSharedMessage(const AgentNamedObjects& objects, SharedMessage* pMessage);
