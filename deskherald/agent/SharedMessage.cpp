#include "SharedMessage.h"

#include <string.h>

namespace {

void CopyWhenItFits(char* pszField, size_t cbField, const char* pszValue)
{
    size_t cch = pszValue ? strlen(pszValue) : 0;
    if (cch < cbField)
        memcpy(pszField, pszValue, cch);
}

// The mutex for the copy: an abandoned one is ours too, and without a mutex the copy runs
// unguarded.
class MessageLock {
public:
    explicit MessageLock(HANDLE hMutex) : m_hMutex(hMutex)
    {
        DWORD wait = m_hMutex ? WaitForSingleObject(m_hMutex, INFINITE) : WAIT_FAILED;
        m_bHeld = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }
    ~MessageLock()
    {
        if (m_bHeld)
            ReleaseMutex(m_hMutex);
    }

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

bool WriteSharedMessage(const AgentNamedObjects& objects, const SharedMessage& message)
{
    if (!objects.View() || !objects.IsWritable())
        return false;
    MessageLock lock(objects.Mutex());
    memcpy(objects.View(), &message, sizeof message);
    return true;
}

bool ReadSharedMessage(const AgentNamedObjects& objects, SharedMessage* pMessage)
{
    if (!objects.View())
        return false;
    MessageLock lock(objects.Mutex());
    memcpy(pMessage, objects.View(), sizeof *pMessage);
    // The texts end inside their fields whatever another process left there.
    pMessage->szText[sizeof pMessage->szText - 1] = '\0';
    pMessage->szCaption[sizeof pMessage->szCaption - 1] = '\0';
    return true;
}
