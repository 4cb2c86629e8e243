/*
 * Carries one notification record between processes through a mapped view, with a mutex held for
 * the length of the copy and no longer. The writer copies a built record in and reports why when
 * it cannot; the reader copies it out and then raises a semaphore by one, so that finished reads
 * can be counted.
 */
#include "SharedMessage.h"

#include <string.h>

namespace {

// Copies no terminator, so the field must be zeroed beforehand. The strict comparison keeps one
// byte for it: 511 characters fit szText, 512 leave it empty.
void CopyWhenItFits(char* pszField, size_t cbField, const char* pszValue)
{
    size_t cch = pszValue ? strlen(pszValue) : 0;
    if (cch < cbField)
        memcpy(pszField, pszValue, cch);
}

// The mutex for the copy: an abandoned one is ours too.
class MessageLock {
public:
    MessageLock(HANDLE hMutex, DWORD timeoutMs, HANDLE cancel) : m_hMutex(hMutex)
    {
        // The mutex comes first because the lowest signalled index is reported: a free mutex wins
        // over a set cancel, and cancel alone gives index 1, which counts as not held.
        HANDLE handles[2] = {hMutex, cancel};
        DWORD wait = m_hMutex ? WaitForMultipleObjects(cancel ? 2 : 1, handles, FALSE, timeoutMs) : WAIT_FAILED;
        m_bHeld = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED_0;
    }
    ~MessageLock()
    {
        if (m_bHeld)
            ReleaseMutex(m_hMutex);
    }
    bool Held() const { return m_bHeld; }
    // Without a mutex the copy runs unguarded.
    bool MayCopy() const { return m_bHeld || !m_hMutex; }

private:
    HANDLE m_hMutex;
    bool m_bHeld;
};

}  // namespace

SharedMessage BuildSharedMessage(int nMessageId, const char* pszText, const char* pszCaption, int nFlags,
                                 int nTimeout)
{
    SharedMessage message;
    memset(&message, 0, sizeof message);
    message.nMessageId = nMessageId;
    CopyWhenItFits(message.szText, sizeof message.szText, pszText);
    CopyWhenItFits(message.szCaption, sizeof message.szCaption, pszCaption);
    message.dwFlags = (uint32_t)nFlags;
    message.dwTimeout = (uint32_t)nTimeout;
    return message;
}

SharedWrite WriteSharedMessage(const AgentNamedObjects& objects, const SharedMessage& message, DWORD timeoutMs,
                               HANDLE cancel)
{
    if (!objects.View() || !objects.IsWritable())
        return SHARED_NO_MAPPING;
    MessageLock lock(objects.Mutex(), timeoutMs, cancel);
    if (!lock.MayCopy())
        return SHARED_BUSY;
    memcpy(objects.View(), &message, sizeof message);
    return SHARED_WRITTEN;
}

bool ReadSharedMessage(const AgentNamedObjects& objects, SharedMessage* pMessage)
{
    if (!objects.View())
        return false;
    {
        // The inner block releases the mutex before the semaphore is raised, so a writer woken by
        // it is not held up by this reader.
        MessageLock lock(objects.Mutex(), INFINITE, NULL);
        memcpy(pMessage, objects.View(), sizeof *pMessage);
    }
    if (objects.ReadSemaphore())
        ReleaseSemaphore(objects.ReadSemaphore(), 1, NULL);
    // The texts end inside their fields whatever another process left there.
    pMessage->szText[sizeof pMessage->szText - 1] = '\0';
    pMessage->szCaption[sizeof pMessage->szCaption - 1] = '\0';
    return true;
}
