// The named objects every role of the agent creates or opens first: the mutex
// "Global\MessageMutex" and the 2048-byte mapping
// "Global\D9287E19-MESSAGE-MAPPING-D392F73A0324" of the shared message record, and the
// semaphore "Global\D9287E19-MESSAGE-READ-D392F73A0324" each pop-up raises once it has
// copied the record, all admitting the local System account and the Administrators group, and the session user
// a pop-up runs as with the least rights it needs (GrantUser). A role that cannot make
// them opens them with those rights, or carries on without them.
#pragma once

#include <windows.h>

#include <vector>

#include "Handles.h"

extern const char AGENT_MESSAGE_MUTEX[];
extern const char AGENT_MESSAGE_MAPPING[];
extern const char AGENT_MESSAGE_READ[];
const DWORD AGENT_MESSAGE_MAPPING_SIZE = 2048;

// What a pop-up running as the session user may do with them: wait for and release the
// mutex, read the mapping.
const DWORD AGENT_MUTEX_USER_RIGHTS = SYNCHRONIZE | MUTEX_MODIFY_STATE;
const DWORD AGENT_MAPPING_USER_RIGHTS = FILE_MAP_READ;
const DWORD AGENT_READ_USER_RIGHTS = SEMAPHORE_MODIFY_STATE;

class AgentNamedObjects {
public:
    AgentNamedObjects() : m_view(nullptr), m_writable(false), m_madeMapping(false) {}
    ~AgentNamedObjects() { Close(); }

    void Create();
    // Unmaps the view and closes both.
    void Close();

    HANDLE Mutex() const { return m_mutex; }
    // Raised by one for each pop-up that has copied the record; null when it is missing.
    HANDLE ReadSemaphore() const { return m_read; }
    // The whole mapping, or null.
    void* View() const { return m_view; }
    // False when only a read view could be had.
    bool IsWritable() const { return m_writable; }
    // True when this process made the mapping: no service holds it, so it holds no record.
    bool MadeTheMapping() const { return m_madeMapping; }
    // Admits the user (SID bytes) to all three with the rights above; false when one failed.
    bool GrantUser(const std::vector<BYTE>& sid);
    // Takes those rights away again; false when one failed.
    bool RevokeUser(const std::vector<BYTE>& sid);

private:
    AgentNamedObjects(const AgentNamedObjects&) = delete;
    AgentNamedObjects& operator=(const AgentNamedObjects&) = delete;

    KernelHandle m_mutex;
    KernelHandle m_mapping;
    KernelHandle m_read;
    void* m_view;
    bool m_writable;
    bool m_madeMapping;
};
