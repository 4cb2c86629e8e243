// What a client process that ends or stops while it holds the channel's slot leaves behind
// (a pop-up ended by a logoff or from Task Manager during its report): the slot taken, the
// request area naming the process (its id and creation time), and the request at one of
// its stages. Done from outside the channel class, through the block's published layout and
// event names.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "IpcChannel.h"
#include "IpcReports.h"

enum IpcSlotStage {
    IPC_SLOT_CLAIMED,            // the slot taken, nothing written yet
    IPC_SLOT_REQUEST_WRITTEN,    // a whole receipt report written, pending, never signalled
    IPC_SLOT_REPLY_LEFT,         // answered by the server, the reply never taken
    IPC_SLOT_REQUEST_SIGNALLED,  // a whole receipt report written and signalled to the server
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

// A process's creation time as the request area holds it; 0 when it cannot be read.
inline LONGLONG ProcessCreationTime(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return static_cast<LONGLONG>(static_cast<ULONGLONG>(created.dwHighDateTime) << 32 | created.dwLowDateTime);
}

inline LONGLONG ProcessCreationTime(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return 0;
    LONGLONG created = ProcessCreationTime(process);
    CloseHandle(process);
    return created;
}

// The channel's slot, taken from outside and left in the name of a process.
class IpcSlotTaker {
public:
    IpcSlotTaker() {}
    ~IpcSlotTaker()
    {
        if (m_header)
            UnmapViewOfFile(m_header);
        for (HANDLE h : {m_mapping, m_slot, m_request, m_reply})
            if (h)
                CloseHandle(h);
    }
    IpcSlotTaker(const IpcSlotTaker&) = delete;
    IpcSlotTaker& operator=(const IpcSlotTaker&) = delete;

    bool Open(const char* name)
    {
        if (!CIpcChannel::MakeName(name, m_object, sizeof m_object))
            return false;
        m_mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, m_object);
        m_header = m_mapping ? static_cast<IpcBlockHeader*>(MapViewOfFile(m_mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0))
                             : nullptr;
        if (!m_header)
            return false;
        m_slot = OpenChannelEvent(m_object, m_header->adwSlotId);
        m_request = OpenChannelEvent(m_object, m_header->adwRequestId);
        m_reply = OpenChannelEvent(m_object, m_header->adwReplyId);
        return m_slot && m_request && m_reply;
    }

    // Waits for the slot (at most 5 s) and holds it in this process's name, as a client does.
    bool Take()
    {
        if (!m_slot || WaitForSingleObject(m_slot, 5000) != WAIT_OBJECT_0)
            return false;
        DWORD self = GetCurrentProcessId();
        Name(self, ProcessCreationTime(GetCurrentProcess()));
        Data()->nTaken = static_cast<LONG>(self);
        return true;
    }

    // The slot, taken, left in the name of the process created at that time (0: no time,
    // as an older build leaves the area) with the request at the stage. A written request
    // is a receipt of reportId for "ended-user".
    bool Leave(DWORD holder, LONGLONG created, IpcSlotStage stage, int32_t reportId = IPC_SLOT_TAKER_REPORT_ID)
    {
        IpcData* data = Data();
        Name(holder, created);
        if (stage == IPC_SLOT_CLAIMED) {
            data->nTaken = static_cast<LONG>(holder);
            return true;
        }
        data->nTaken = static_cast<LONG>(holder);
        std::string bytes = BuildReportBytes(reportId, 0, "ended-user");
        data->nMode = IPC_SEND;
        data->uMsg = WM_COPYDATA;
        data->wParam = 0;
        data->lParam = 0;
        data->dwData = CDS_MESSAGE_RECEIVED;
        data->cbData = static_cast<DWORD>(bytes.size());
        memcpy(data->abBytes, bytes.data(), bytes.size());
        if (stage == IPC_SLOT_REPLY_LEFT) {
            // As the server leaves an answered request: marked, its result stored, the reply
            // signalled to a holder that is gone before it takes it.
            data->nResult = reportId * 10;
            data->nTaken = IPC_REQUEST_TAKEN;
            return SetEvent(m_reply) != FALSE;
        }
        data->nResult = IPC_RESULT_PENDING;
        data->nTaken = 0;
        return stage == IPC_SLOT_REQUEST_WRITTEN || SetEvent(m_request);
    }

private:
    IpcData* Data() const { return reinterpret_cast<IpcData*>(reinterpret_cast<BYTE*>(m_header) + IPC_HEADER_SIZE); }
    void Name(DWORD holder, LONGLONG created)
    {
        Data()->nHolderCreated = created;
        Data()->dwSenderPid = holder;
    }

    char m_object[IPC_MAX_NAME + 16] = "";
    HANDLE m_mapping = NULL;
    IpcBlockHeader* m_header = nullptr;
    HANDLE m_slot = NULL;
    HANDLE m_request = NULL;
    HANDLE m_reply = NULL;
};

// Takes the slot and leaves it in this process's name with the request at the stage, as a
// process that then ends holding it does; whether the slot was had within 5 seconds.
inline bool TakeChannelSlot(const char* name, IpcSlotStage stage = IPC_SLOT_CLAIMED)
{
    IpcSlotTaker taker;
    return taker.Open(name) && taker.Take() &&
           taker.Leave(GetCurrentProcessId(), ProcessCreationTime(GetCurrentProcess()), stage);
}
