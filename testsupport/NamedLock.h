// A named mutex held for the holder's life (or not at all when the time-out passed): tests
// that change what the whole machine shares (registrations, services, shared settings) take
// turns under one.
#pragma once

#include <windows.h>

#include "Handles.h"

class NamedLock {
public:
    explicit NamedLock(const char* name, DWORD timeoutMs = 300000) : m_mutex(CreateMutexA(NULL, FALSE, name))
    {
        if (m_mutex.IsValid() && WaitForSingleObject(m_mutex, timeoutMs) == WAIT_TIMEOUT)
            m_mutex.Close();
    }
    ~NamedLock()
    {
        if (m_mutex.IsValid())
            ReleaseMutex(m_mutex);
    }
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    bool Held() const { return m_mutex.IsValid(); }

private:
    KernelHandle m_mutex;
};
