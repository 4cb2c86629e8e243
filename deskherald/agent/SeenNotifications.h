// The notifications the service has already taken for showing, by delivering gateway and
// id: a notification delivered again is shown once. The two gateways number their
// notifications apart, so the key is both; a notification without an id (0 or -1) cannot
// be told apart from another and is taken every time. Safe to call from any thread.
#pragma once

#include <mutex>
#include <set>
#include <utility>

class SeenNotifications {
public:
    // True when the notification is to be shown: the first time for its gateway and id.
    bool Take(int gateway, int messageId);

private:
    std::set<std::pair<int, int>> m_seen;
    std::mutex m_lock;
};
