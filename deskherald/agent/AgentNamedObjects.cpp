/*
 * Sets up the mutex, semaphore and mapping through which the service hands a message record to its
 * pop-ups, and changes which users may reach them. Create comes first, since granting and revoking
 * work on the handles it stored; Close undoes it and may be repeated. A process that gets no full
 * access falls back to narrower rights, and then its view is read-only.
 */
#include "AgentNamedObjects.h"

#include "ObjectAccess.h"
#include "SharedSecurity.h"

// The Global prefix puts the names in the namespace all sessions share, so a pop-up in a user
// session finds the service's objects.
const char AGENT_MESSAGE_MUTEX[] = "Global\\MessageMutex";
const char AGENT_MESSAGE_MAPPING[] = "Global\\D9287E19-MESSAGE-MAPPING-D392F73A0324";
const char AGENT_MESSAGE_READ[] = "Global\\D9287E19-MESSAGE-READ-D392F73A0324";

namespace {

// More pop-ups than sessions ever start for one record.
const LONG kMaxReads = 0x10000;

}  // namespace

void AgentNamedObjects::Create()
{
    Close();
    SECURITY_ATTRIBUTES* security = SharedObjectSecurity();
    m_mutex.Reset(CreateMutexA(security, FALSE, AGENT_MESSAGE_MUTEX));
    if (!m_mutex.IsValid())
        m_mutex.Reset(OpenMutexA(AGENT_MUTEX_USER_RIGHTS, FALSE, AGENT_MESSAGE_MUTEX));
    m_read.Reset(CreateSemaphoreA(security, 0, kMaxReads, AGENT_MESSAGE_READ));
    if (!m_read.IsValid())
        m_read.Reset(OpenSemaphoreA(AGENT_READ_USER_RIGHTS, FALSE, AGENT_MESSAGE_READ));
    m_mapping.Reset(CreateFileMappingA(INVALID_HANDLE_VALUE, security, PAGE_READWRITE, 0, AGENT_MESSAGE_MAPPING_SIZE,
                                       AGENT_MESSAGE_MAPPING));
    // Creating a mapping that exists still succeeds; only the last error tells the two cases
    // apart, so it must be read before another call changes it.
    m_madeMapping = m_mapping.IsValid() && GetLastError() != ERROR_ALREADY_EXISTS;
    if (m_mapping.IsValid()) {
        m_view = MapViewOfFile(m_mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
        m_writable = m_view != nullptr;
        return;
    }
    // A pop-up running as the session user may only read the service's record.
    m_mapping.Reset(OpenFileMappingA(AGENT_MAPPING_USER_RIGHTS, FALSE, AGENT_MESSAGE_MAPPING));
    if (m_mapping.IsValid())
        m_view = MapViewOfFile(m_mapping, FILE_MAP_READ, 0, 0, 0);
}

void AgentNamedObjects::Close()
{
    if (m_view)
        UnmapViewOfFile(m_view);
    m_view = nullptr;
    m_writable = false;
    m_madeMapping = false;
    m_mapping.Close();
    m_read.Close();
    m_mutex.Close();
}

bool AgentNamedObjects::GrantUser(const std::vector<BYTE>& sid)
{
    // Each result is stored before they are combined, so one failure does not skip the other
    // objects.
    bool mutex = GrantObjectAccess(m_mutex, sid, AGENT_MUTEX_USER_RIGHTS);
    bool mapping = GrantObjectAccess(m_mapping, sid, AGENT_MAPPING_USER_RIGHTS);
    bool read = GrantObjectAccess(m_read, sid, AGENT_READ_USER_RIGHTS);
    return mutex && mapping && read;
}

bool AgentNamedObjects::RevokeUser(const std::vector<BYTE>& sid)
{
    bool mutex = RevokeObjectAccess(m_mutex, sid);
    bool mapping = RevokeObjectAccess(m_mapping, sid);
    bool read = RevokeObjectAccess(m_read, sid);
    return mutex && mapping && read;
}
