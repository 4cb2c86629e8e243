// The named objects every role of the agent creates or opens first: the mutex
// "Global\MessageMutex" and the 2048-byte mapping
// "Global\D9287E19-MESSAGE-MAPPING-D392F73A0324" of the shared message record, both
// admitting only the local System account and the Administrators group. A role that
// cannot make them carries on without them.
#pragma once

#include <windows.h>

#include "Handles.h"

extern const char AGENT_MESSAGE_MUTEX[];
extern const char AGENT_MESSAGE_MAPPING[];
const DWORD AGENT_MESSAGE_MAPPING_SIZE = 2048;

class AgentNamedObjects {
public:
    AgentNamedObjects() : m_view(nullptr) {}
    ~AgentNamedObjects() { Close(); }

    void Create();
    // Unmaps the view and closes both.
    void Close();

    HANDLE Mutex() const { return m_mutex; }
    // The whole mapping, or null.
    void* View() const { return m_view; }

private:
    AgentNamedObjects(const AgentNamedObjects&) = delete;
    AgentNamedObjects& operator=(const AgentNamedObjects&) = delete;

    KernelHandle m_mutex;
    KernelHandle m_mapping;
    void* m_view;
};
