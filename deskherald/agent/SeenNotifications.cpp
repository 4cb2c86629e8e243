/*
 * Each pair goes into a set under a lock; a failed insertion marks a repeat.
 */
#include "SeenNotifications.h"

bool SeenNotifications::Take(int gateway, int messageId)
{
    if (messageId == 0 || messageId == -1)
        return true;
    std::lock_guard<std::mutex> lock(m_lock);
    return m_seen.insert(std::make_pair(gateway, messageId)).second;
}
