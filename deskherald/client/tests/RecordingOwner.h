// The test's owner of a gateway client: records every event it hears, lets a test wait
// for them, and can report receipt from inside the callback as the service does.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "GatewayClient.h"

struct HeardMessage {
    std::string text;
    std::string caption;
    int flags = 0;
    int timeout = 0;
    int id = 0;
    int gateway = 0;
};

struct HeardFileInfo {
    std::string link, fileName, subfolder, server;
    unsigned long long size = 0, time = 0;
};

class RecordingOwner : public IGatewayClientCallback {
public:
    void OnLinkStatus(int first, int second) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        CountIfClosed();
        links.emplace_back(first, second);
        m_changed.notify_all();
    }

    void OnMessage(const char* text, const char* caption, int flags, int timeout, int messageId,
                   int secondValue) override
    {
        InterlockedIncrement(&inside);
        if (onMessage)
            onMessage(messageId);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            CountIfClosed();
            messages.push_back(HeardMessage{text, caption, flags, timeout, messageId, secondValue});
            m_changed.notify_all();
        }
        InterlockedDecrement(&inside);
    }

    void OnFileInfo(const char* linkName, const char* fileName, const char* subfolder, DWORD sizeLow, DWORD sizeHigh,
                    DWORD timeLow, DWORD timeHigh, const char* server) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        CountIfClosed();
        HeardFileInfo info{linkName, fileName, subfolder, server};
        info.size = ((unsigned long long)sizeHigh << 32) | sizeLow;
        info.time = ((unsigned long long)timeHigh << 32) | timeLow;
        files.push_back(info);
        m_changed.notify_all();
    }

    // Waits until the condition over the records holds; false after timeoutMs.
    bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), condition);
    }

    // Waits for the count-th (0, 0) link report, counting from the first.
    bool WaitForLinkUp(size_t count, DWORD timeoutMs)
    {
        return WaitFor([&] { return LinkUps() >= count; }, timeoutMs);
    }

    // Waits for a message with that text; a copy of it, or an empty one with id 0.
    HeardMessage WaitForMessage(const std::string& text, DWORD timeoutMs)
    {
        HeardMessage found;
        WaitFor(
            [&] {
                for (const HeardMessage& message : messages)
                    if (message.text == text) {
                        found = message;
                        return true;
                    }
                return false;
            },
            timeoutMs);
        return found;
    }

    size_t LinkUps() const
    {
        size_t count = 0;
        for (const auto& link : links)
            count += link.first == 0 && link.second == 0;
        return count;
    }

    std::vector<HeardMessage> Messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return messages;
    }

    // From now on every event counts as one after the close.
    void MarkClosed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    int EventsAfterClose()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_afterClose;
    }

    std::vector<std::pair<int, int>> links;
    std::vector<HeardMessage> messages;
    std::vector<HeardFileInfo> files;
    // Run inside OnMessage before it is recorded, with the message id.
    std::function<void(int)> onMessage;
    volatile LONG inside = 0;  // callbacks of OnMessage in progress

private:
    void CountIfClosed()
    {
        if (m_closed)
            ++m_afterClose;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    int m_afterClose = 0;
};
