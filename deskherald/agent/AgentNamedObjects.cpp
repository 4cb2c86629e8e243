#include "AgentNamedObjects.h"

#include "SharedSecurity.h"

const char AGENT_MESSAGE_MUTEX[] = "Global\\MessageMutex";
const char AGENT_MESSAGE_MAPPING[] = "Global\\D9287E19-MESSAGE-MAPPING-D392F73A0324";

void AgentNamedObjects::Create()
{
    Close();
    SECURITY_ATTRIBUTES* security = SharedObjectSecurity();
    m_mutex.Reset(CreateMutexA(security, FALSE, AGENT_MESSAGE_MUTEX));
    m_mapping.Reset(CreateFileMappingA(INVALID_HANDLE_VALUE, security, PAGE_READWRITE, 0, AGENT_MESSAGE_MAPPING_SIZE,
                                       AGENT_MESSAGE_MAPPING));
    if (m_mapping.IsValid())
        m_view = MapViewOfFile(m_mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
}

void AgentNamedObjects::Close()
{
    if (m_view)
        UnmapViewOfFile(m_view);
    m_view = nullptr;
    m_mapping.Close();
    m_mutex.Close();
}
