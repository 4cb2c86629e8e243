// Data kept per thread. A holder with a callback is registered process-wide; each thread
// that starts or ends signals every registered holder (SignalThreadDataHolders), and the
// callback creates the thread's data on attach (storing it with Set) and on detach fetches
// it, removes it with Remove and frees it.
//
// The library gives these signals itself: a TLS callback calls SignalThreadDataHolders(1)
// as each thread of the program starts and (0) as it ends. Threads that ran before the
// holder existed can announce themselves with SignalThreadDataHolders(1).
#pragma once

#include <windows.h>

#include <map>

class ThreadDataHolder;

// attach is 1 on thread start, 0 on thread end.
typedef void (*ThreadDataCallback)(ThreadDataHolder* pHolder, int attach);

class ThreadDataHolder {
public:
    // Without a callback the holder is not registered and sees no signals.
    explicit ThreadDataHolder(ThreadDataCallback pfnCallback = nullptr);
    ~ThreadDataHolder();

    // A thread that already has data first runs the detach pass, so every holder's
    // callback drops that thread's data before the new entry goes in. A holder without
    // a callback just replaces the entry.
    void Set(void* pData);
    void Remove();
    // dwThreadId 0 means the calling thread; null when the thread has no data.
    void* Get(DWORD dwThreadId = 0);
    bool HasData(DWORD dwThreadId = 0);
    int GetCount();
    ThreadDataCallback GetCallback() const { return m_pfnCallback; }

    enum {
        MaxHolders = 20
    };

private:
    ThreadDataHolder(const ThreadDataHolder&) = delete;
    ThreadDataHolder& operator=(const ThreadDataHolder&) = delete;

    std::map<DWORD, void*> m_Data;
    CRITICAL_SECTION m_cs;
    int m_nCount;
    ThreadDataCallback m_pfnCallback;
};

// Signals every registered holder for the calling thread: with 1 each callback runs with
// attach 1; with 0 only the callbacks of holders that have data for this thread run.
void SignalThreadDataHolders(int attach);
