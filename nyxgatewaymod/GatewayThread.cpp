/*
 * Runs a routine on a thread of its own and holds the starter back until the routine reports ready
 * or ends. The object can be started again after Stop or Join, which both wait for the thread, so
 * the routine itself must call neither.
 */
#include "GatewayThread.h"

#include "ThreadDataHolder.h"
#include "zorbassert.h"

GatewayThread::~GatewayThread()
{
    ZORB_ASSERT_TEXT(!m_thread, "!m_thread");
}

bool GatewayThread::Start(const char* name, std::function<void()> routine)
{
    if (m_thread)
        return false;
    // Auto-reset and new for each start, so no earlier signal can release this wait.
    m_ready.Reset(CreateEventA(NULL, FALSE, FALSE, NULL));
    if (!m_ready.IsValid())
        return false;
    m_name = name;
    m_routine = std::move(routine);
    m_thread.reset(new zorb2::zorbthread(Run, this));
    if (m_thread->Start() != 0) {
        m_thread.reset();
        m_ready.Close();
        return false;
    }
    // The thread's own handle too: a routine that ends without signalling must not leave
    // its starter waiting for ever.
    HANDLE waits[2] = {m_ready, m_thread->GetThreadHandle()};
    WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    // Also true when the routine has already ended; IsRunning stays true until Stop or Join.
    return true;
}

int GatewayThread::Run(void* self)
{
    GatewayThread* thread = static_cast<GatewayThread*>(self);
    SignalThreadDataHolders(1);
    if (thread->m_name)
        SetThreadName(thread->m_name);
    thread->m_routine();
    SignalThreadDataHolders(0);
    return 0;
}

void GatewayThread::SignalReady()
{
    SetEvent(m_ready);
}

void GatewayThread::Stop()
{
    if (!m_thread)
        return;
    m_thread->SignalStop();
    Join();
}

void GatewayThread::Join()
{
    if (!m_thread)
        return;
    m_thread->WaitForExit();
    m_thread.reset();
    m_ready.Close();
    // Frees what the routine captured, only now that the thread can no longer be using it.
    m_routine = nullptr;
}
