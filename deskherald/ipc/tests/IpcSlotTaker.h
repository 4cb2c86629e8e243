// What a client process that ends while it holds the channel's slot leaves behind (a
// pop-up ended by a logoff or from Task Manager during its report): the slot taken, the
// request area naming the process, and no request. Done from outside the channel class,
// through the block's published layout and event names.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <stdio.h>

#include "IpcChannel.h"

// Takes the slot and keeps it (the handles stay open until the process ends); whether it
// was had within 5 seconds.
inline bool TakeChannelSlot(const char* name)
{
    char object[IPC_MAX_NAME + 16];
    if (!CIpcChannel::MakeName(name, object, sizeof object))
        return false;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, object);
    IpcBlockHeader* header =
        mapping ? static_cast<IpcBlockHeader*>(MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
    if (!header)
        return false;
    uint64_t product = static_cast<uint64_t>(header->adwSlotId[0]) * header->adwSlotId[1];
    char event[IPC_MAX_NAME + 40];
    snprintf(event, sizeof event, "%s_%08lx%08lx", object, static_cast<unsigned long>(product >> 32),
             static_cast<unsigned long>(product & 0xFFFFFFFFu));
    HANDLE slot = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, event);
    if (!slot || WaitForSingleObject(slot, 5000) != WAIT_OBJECT_0)
        return false;
    IpcData* data = reinterpret_cast<IpcData*>(reinterpret_cast<BYTE*>(header) + IPC_HEADER_SIZE);
    data->dwSenderPid = GetCurrentProcessId();
    return true;
}
