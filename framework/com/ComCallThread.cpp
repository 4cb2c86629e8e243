/*
 * Runs posted functions on a worker thread through a queue that owner and worker each hold by a
 * shared pointer, so either may let go first. Start creates both, Post appends and wakes the
 * worker, and Stop marks the end and gives up the owner's share. A null m_queue means not running,
 * so Start may follow Stop. That pointer is read without a lock, so callers must not run these
 * methods at the same time.
 */
#include "ComCallThread.h"

#include <objbase.h>

#include <condition_variable>
#include <deque>
#include <mutex>

struct ComCallThread::Queue {
    std::mutex lock;
    std::condition_variable posted;
    std::deque<std::function<void()>> calls;
    bool ending = false;
};

ComCallThread::~ComCallThread()
{
    Stop(0);
}

bool ComCallThread::Start()
{
    if (m_queue)
        return true;
    std::shared_ptr<Queue> queue = std::make_shared<Queue>();
    // The thread's own reference, handed over at its start.
    std::shared_ptr<Queue>* threadQueue = new std::shared_ptr<Queue>(queue);
    HANDLE thread = CreateThread(NULL, 0, Run, threadQueue, 0, NULL);
    if (!thread) {
        // The worker never ran, so its reference is still owned here.
        delete threadQueue;
        return false;
    }
    m_thread.Reset(thread);
    m_queue = queue;
    return true;
}

bool ComCallThread::Post(std::function<void()> call)
{
    if (!m_queue)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_queue->lock);
        if (m_queue->ending)
            return false;
        m_queue->calls.push_back(std::move(call));
    }
    m_queue->posted.notify_one();
    return true;
}

bool ComCallThread::Stop(DWORD timeoutMs)
{
    if (!m_queue)
        return true;
    {
        std::lock_guard<std::mutex> lock(m_queue->lock);
        m_queue->ending = true;
    }
    m_queue->posted.notify_one();
    m_queue.reset();
    // In a single-threaded apartment this serves its incoming calls while it waits: a call
    // being made may call back into it.
    HANDLE thread = m_thread.Get();
    DWORD index = 0;
    // A timeout comes back as RPC_S_CALLPENDING, so S_OK alone means the thread ended. A caller
    // without COM gets CO_E_NOTINITIALIZED and falls back to a plain wait.
    HRESULT hr = CoWaitForMultipleHandles(0, timeoutMs, 1, &thread, &index);
    if (hr == CO_E_NOTINITIALIZED)
        hr = WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0 ? S_OK : RPC_S_CALLPENDING;
    m_thread.Close();
    return hr == S_OK;
}

DWORD WINAPI ComCallThread::Run(void* arg)
{
    std::shared_ptr<Queue> queue = std::move(*static_cast<std::shared_ptr<Queue>*>(arg));
    delete static_cast<std::shared_ptr<Queue>*>(arg);
    HRESULT initialized = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    for (;;) {
        std::function<void()> call;
        {
            std::unique_lock<std::mutex> lock(queue->lock);
            queue->posted.wait(lock, [&] { return queue->ending || !queue->calls.empty(); });
            // Tested instead of the ending flag, so calls queued before Stop are still made.
            if (queue->calls.empty())
                break;
            // Moved out so that the call runs without the lock and may itself post.
            call = std::move(queue->calls.front());
            queue->calls.pop_front();
        }
        // The call and what it holds go here, in this apartment.
        call();
    }
    if (SUCCEEDED(initialized))
        CoUninitialize();
    return 0;
}
