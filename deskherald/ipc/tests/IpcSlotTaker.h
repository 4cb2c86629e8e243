// What a client process that ends while it holds the channel's slot leaves behind (a
// pop-up ended by a logoff or from Task Manager during its report): the slot taken, the
// request area naming the process, and the request at one of its stages. Done from outside
// the channel class, through the block's published layout and event names.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "IpcChannel.h"
#include "IpcReports.h"

enum IpcSlotStage {
    IPC_SLOT_CLAIMED,          // the slot taken, nothing written yet
    IPC_SLOT_REQUEST_WRITTEN,  // a whole receipt report written, pending, never signalled
    IPC_SLOT_REPLY_LEFT,       // answered by the server, the reply never taken
};

// The message id of the report a taker writes.
const int32_t IPC_SLOT_TAKER_REPORT_ID = 7;

inline HANDLE OpenChannelEvent(const char* object, const DWORD* pair)
{
    uint64_t product = static_cast<uint64_t>(pair[0]) * pair[1];
    char event[IPC_MAX_NAME + 40];
    snprintf(event, sizeof event, "%s_%08lx%08lx", object, static_cast<unsigned long>(product >> 32),
             static_cast<unsigned long>(product & 0xFFFFFFFFu));
    return OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, event);
}

// Takes the slot, leaves the request at the stage and keeps the slot (the handles stay open
// until the process ends); whether the slot was had within 5 seconds.
inline bool TakeChannelSlot(const char* name, IpcSlotStage stage = IPC_SLOT_CLAIMED)
{
    char object[IPC_MAX_NAME + 16];
    if (!CIpcChannel::MakeName(name, object, sizeof object))
        return false;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, object);
    IpcBlockHeader* header =
        mapping ? static_cast<IpcBlockHeader*>(MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
    if (!header)
        return false;
    HANDLE slot = OpenChannelEvent(object, header->adwSlotId);
    if (!slot || WaitForSingleObject(slot, 5000) != WAIT_OBJECT_0)
        return false;
    IpcData* data = reinterpret_cast<IpcData*>(reinterpret_cast<BYTE*>(header) + IPC_HEADER_SIZE);
    LONG self = static_cast<LONG>(GetCurrentProcessId());
    data->nTaken = self;
    data->dwSenderPid = self;
    if (stage == IPC_SLOT_CLAIMED)
        return true;

    std::string bytes = BuildReportBytes(IPC_SLOT_TAKER_REPORT_ID, 0, "ended-user");
    data->nMode = IPC_SEND;
    data->uMsg = WM_COPYDATA;
    data->wParam = 0;
    data->lParam = 0;
    data->dwData = CDS_MESSAGE_RECEIVED;
    data->cbData = static_cast<DWORD>(bytes.size());
    memcpy(data->abBytes, bytes.data(), bytes.size());
    if (stage == IPC_SLOT_REQUEST_WRITTEN) {
        data->nResult = IPC_RESULT_PENDING;
        data->nTaken = 0;
        return true;
    }
    // As the server leaves an answered request: marked, its result stored, the reply
    // signalled to a holder that is gone before it takes it.
    data->nResult = IPC_SLOT_TAKER_REPORT_ID * 10;
    data->nTaken = IPC_REQUEST_TAKEN;
    HANDLE reply = OpenChannelEvent(object, header->adwReplyId);
    return reply && SetEvent(reply);
}
