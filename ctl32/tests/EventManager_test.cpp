// The event manager: dispatch to one handler and to all, reference counts of event data,
// delivery through a handler thread's queue (woken by its event, by a thread message and
// by a window message), the always-queue bit, Unregister, PurgeQueued and the assertions.
#include "EventManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReportChild.h"
#include "ScopedHandle.h"
#include "EventQueue.h"
#include "zorbassert.h"

namespace {

// An assertion in this process closes its report box by itself and ends the test.
const int g_nPreviousBoxTimeout = SetAssertBoxTimeout(1);

// Bounded waits: a fault shows as a time-out, never as a hang. The margin is for a test run
// whose wineserver is busy with many other processes.
const DWORD kArrive = 20000;
// How long to watch that something does not happen. Unlike kArrive, which a passing run rarely
// uses up, this time is spent in full on every pass.
const DWORD kQuiet = 300;

// The low parts of the ids differ from 0x101 to 0x106, so no two are confused even when a dispatch
// ignores some of the flag bits.
const DWORD EV_ONE = 0x00000101;
const DWORD EV_MANY = EV_BROADCAST | 0x00000102;
const DWORD EV_POSTABLE = EV_CANPOST | 0x00000103;
const DWORD EV_POSTABLE_MANY = EV_CANPOST | EV_BROADCAST | 0x00000104;
const DWORD EV_HELD_MANY = EV_ADDREF | EV_BROADCAST | 0x00000105;
const DWORD EV_HELD_POSTABLE = EV_ADDREF | EV_CANPOST | EV_BROADCAST | 0x00000106;

// --- event data and handlers --------------------------------------------------------

struct TrackedData : ZorbEventData {
    // The counter must outlive the object, because the destructor writes through the pointer.
    explicit TrackedData(LONG* pDestroyed, int tag = 0, HANDLE hDestroyed = nullptr)
        : m_pDestroyed(pDestroyed), m_tag(tag), m_hDestroyed(hDestroyed)
    {
    }
    ~TrackedData() override
    {
        // Interlocked because the last reference may go on a worker thread. The count rises before
        // the event is set, so whoever waits for the event finds it already updated.
        InterlockedIncrement(m_pDestroyed);
        if (m_hDestroyed)
            SetEvent(m_hDestroyed);
    }
    LONG* m_pDestroyed;
    int m_tag;
    // Borrowed, not owned: the test that passes it must keep it open until the destructor has run.
    HANDLE m_hDestroyed;
};

// A handler receives only the event, the data and its user pointer, so the manager is reached
// through this global. The fixture sets it for the length of one test.
class EventManager* g_em;  // for handlers that act on the manager

// The user data of a handler: what it saw, and what it is to do.
struct Log {
    // Manual-reset and not reset anywhere, so once a call has finished each later wait returns at
    // once. A test that must wait for a second delivery needs a second Log.
    Log() : hCalled(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

    // Counts finished calls: a handler that is still paused on hContinue has not been added yet.
    volatile LONG calls = 0;
    DWORD thread = 0;
    DWORD event = 0;
    ZorbEventData* data = nullptr;
    // Stays -1 when the handler was called without data.
    LONG refsSeen = -1;
    std::vector<int> tags;              // tags of the TrackedData seen, in order
    std::vector<int>* order = nullptr;  // shared by handlers of one dispatch
    int id = 0;
    int result = 0;
    bool releaseInHandler = false;  // give the EV_ADDREF reference back at once
    KernelHandle hEntered;          // signalled on entry...
    KernelHandle hContinue;         // ...then waits for this
    // Unregistered from inside the handler.
    DWORD unregisterEvent = 0;
    // Null means the handler unregisters nothing.
    EventHandlerProc unregisterProc = nullptr;
    DWORD unregisterAttr = 0;
    Log* unregisterUser = nullptr;
    int unregisterResult = -1;
    KernelHandle hCalled;
};

// The handler used by nearly all tests; its user data must be a Log. It records what it saw first,
// then gives back its reference, pauses, unregisters, and reports the call as finished last. Tests
// rely on that order to catch it in the middle.
int Record(DWORD dwEvent, ZorbEventData* pData, void* pUser)
{
    Log* log = static_cast<Log*>(pUser);
    log->thread = GetCurrentThreadId();
    log->event = dwEvent;
    log->data = pData;
    if (pData) {
        // Read before the release below, after which the data may already be destroyed.
        log->refsSeen = pData->GetRefCount();
        // The cast holds because the tests dispatch no other data type to this handler.
        log->tags.push_back(static_cast<TrackedData*>(pData)->m_tag);
    }
    if (log->order)
        log->order->push_back(log->id);
    // References taken for EV_ADDREF are filed under the user data, so the Log's own address is
    // the key. Nothing below may touch pData again.
    if (log->releaseInHandler && pData)
        pData->ReleaseFor(log);
    if (log->hEntered.IsValid())
        SetEvent(log->hEntered);
    // Bounded, so a test that fails before signalling hContinue does not leave this thread waiting
    // forever.
    if (log->hContinue.IsValid())
        WaitForSingleObject(log->hContinue, kArrive);
    // The Log is still written after Unregister returns, so it must outlive the call and not
    // merely the registration.
    if (log->unregisterProc)
        log->unregisterResult =
            g_em->Unregister(log->unregisterEvent, log->unregisterProc, log->unregisterAttr, log->unregisterUser);
    // Raised before hCalled is signalled, so a test woken by the event reads the new count.
    InterlockedIncrement(&log->calls);
    SetEvent(log->hCalled);
    return log->result;
}

// A time-out and a failed wait both give false.
bool WaitFor(HANDLE h, DWORD ms = kArrive)
{
    return WaitForSingleObject(h, ms) == WAIT_OBJECT_0;
}

// Runs fn on a new thread; true when it ended within ms. A thread that did not is left.
template <class Fn> bool RunOnThread(Fn fn, DWORD ms = kArrive)
{
    // The callable is copied to the heap because the thread may outlast this function when the
    // wait times out; the thread deletes it. Variables captured by reference are not copied, so
    // they must live until the thread is done with them.
    struct Ctx {
        Fn fn;
        // A static member can be passed as the plain function pointer CreateThread takes and still
        // knows the type of Fn.
        static DWORD WINAPI Run(LPVOID p)
        {
            Ctx* ctx = static_cast<Ctx*>(p);
            ctx->fn();
            delete ctx;
            return 0;
        }
    };
    KernelHandle h(CreateThread(nullptr, 0, Ctx::Run, new Ctx{fn}, 0, nullptr));
    // With ms = 0 the thread is started without waiting, and false then only means it has not
    // ended yet. Closing the handle does not stop the thread.
    return h.IsValid() && WaitFor(h, ms);
}

// --- a handler thread with its own queue --------------------------------------------

enum class Wake {
    Event,
    ThreadMessage,
    Window
};

// Becomes part of the parameterized test names, so the strings must hold only characters that
// GoogleTest accepts there.
const char* WakeName(Wake w)
{
    switch (w) {
    case Wake::Event:
        return "Event";
    case Wake::ThreadMessage:
        return "ThreadMessage";
    case Wake::Window:
        return "Window";
    }
    return "?";
}

// Owns a queue and runs a message loop that drains it whenever it is woken. Held, it
// waits for Release before it looks at its queue, so a test can see what is queued.
class HandlerThread {
public:
    // The gate is a manual-reset event that starts open unless held is set. The wake event is
    // auto-reset: one completed wait consumes the signal, and several signals set before that
    // merge into one.
    HandlerThread(EventManager& em, Wake wake, bool held)
        : m_em(em),
          m_wake(wake),
          m_hReady(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_hGate(CreateEventA(nullptr, TRUE, !held, nullptr)),
          m_hStop(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_hWakeEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr))
    {
        // Started in the body, not in the initializer list, because the new thread uses the events
        // and the other members at once.
        m_hThread.Reset(CreateThread(nullptr, 0, Main, this, 0, &m_dwThreadId));
        // Waiting here means Queue() and ThreadId() can be used as soon as the constructor
        // returns.
        m_bReady = m_hThread.IsValid() && WaitFor(m_hReady);
    }

    // The thread works on this object's members to its end, so it is told to stop and waited for
    // before they are destroyed.
    ~HandlerThread()
    {
        SetEvent(m_hStop);
        if (m_hThread.IsValid())
            WaitFor(m_hThread);
    }

    // False also when the thread started but could not create its window, because the queue is
    // then null.
    bool Ready() const { return m_bReady && m_queue; }
    // The thread deletes the queue when it ends, so handlers registered with it must be
    // unregistered before this object goes.
    EventQueue* Queue() const { return m_queue; }
    DWORD ThreadId() const { return m_dwThreadId; }
    LONG Wakes() const { return m_nWakes; }
    // Opens the gate for good, since nothing resets it.
    void Release() { SetEvent(m_hGate); }

private:
    static DWORD WINAPI Main(LPVOID pv)
    {
        static_cast<HandlerThread*>(pv)->Run();
        return 0;
    }

    static LRESULT CALLBACK WndProc(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp)
    {
        if (msg == WM_EVENTQUEUE_WAKE) {
            // The pointer is stored in the window before the queue learns of the window, so a wake
            // sent by the queue finds it set.
            reinterpret_cast<HandlerThread*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA))->Drain();
            return 0;
        }
        return DefWindowProcA(hWnd, msg, wp, lp);
    }

    void Drain()
    {
        // Counted before dispatching, so a test that has seen the handler run finds Wakes() at 1
        // or more. The final dispatch in Run goes round this method and is not counted.
        InterlockedIncrement(&m_nWakes);
        m_em.DispatchQueuedEvents(m_queue);
    }

    void Run()
    {
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // a message queue for thread wakes
        // Created on this thread, not in the constructor, so that the queue belongs to the thread
        // that drains it. The tests expect a postable event to be called directly on the queue's
        // own thread and queued from any other.
        m_queue = new EventQueue(EVQ_FIFO, m_wake == Wake::Event ? m_hWakeEvent : EVQ_WAKE_BY_MESSAGE);
        HWND hWnd = nullptr;
        if (m_wake == Wake::Window) {
            WNDCLASSA wc = {};
            wc.lpfnWndProc = WndProc;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = "EventManagerTestWindow";
            // The result is ignored on purpose: when a second worker runs in the same process the
            // class already exists, and creating the window works with the earlier registration.
            RegisterClassA(&wc);
            hWnd =
                CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
            SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            m_queue->SetWindow(hWnd);
            // A null queue is how the failure reaches the constructor's caller, through Ready().
            if (!hWnd) {
                delete m_queue;
                m_queue = nullptr;
            }
        }
        // Signalled on failure too; otherwise the constructor would sit out the full kArrive
        // before reporting it.
        SetEvent(m_hReady);
        if (!m_queue)
            return;

        // Stop comes first because the lowest signalled index wins: with both set, the loop is
        // skipped and only the final dispatch runs.
        HANDLE gate[2] = {m_hStop, m_hGate};
        bool stop = WaitForMultipleObjects(2, gate, FALSE, INFINITE) == WAIT_OBJECT_0;
        while (!stop) {
            HANDLE handles[2] = {m_hStop, m_hWakeEvent};
            // Only the Event mode waits on the wake event. Pending messages are reported as index
            // n, so WAIT_OBJECT_0 + 1 means the wake event when n is 2 but a message when n is 1.
            // The check below therefore tests n as well.
            DWORD n = m_wake == Wake::Event ? 2 : 1;
            // MWMO_INPUTAVAILABLE also returns for messages that were already in the queue, such
            // as wakes posted while the gate was closed. Without it the wait could sleep although
            // input is pending.
            DWORD r = MsgWaitForMultipleObjectsEx(n, handles, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            if (r == WAIT_OBJECT_0)
                break;
            if (r == WAIT_OBJECT_0 + 1 && n == 2) {
                Drain();
                continue;
            }
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                // A thread message has no window, so DispatchMessage would not deliver it to any
                // procedure and it must be handled here. A wake sent to the window reaches Drain
                // through WndProc.
                if (msg.message == WM_EVENTQUEUE_WAKE && !msg.hwnd)
                    Drain();
                else
                    DispatchMessageA(&msg);
            }
        }
        // The queue must be empty before it goes.
        m_em.DispatchQueuedEvents(m_queue);
        // The queue lets go of the window before the window is destroyed, so that it does not keep
        // a dead handle.
        m_queue->SetWindow(nullptr);
        if (hWnd)
            DestroyWindow(hWnd);
        delete m_queue;
    }

    EventManager& m_em;
    Wake m_wake;
    KernelHandle m_hReady, m_hGate, m_hStop, m_hWakeEvent;
    KernelHandle m_hThread;
    DWORD m_dwThreadId = 0;
    bool m_bReady = false;
    // Written by the worker and read by the test thread. The wait for m_hReady ensures it is set
    // before the first outside use.
    EventQueue* volatile m_queue = nullptr;
    volatile LONG m_nWakes = 0;
};

// GoogleTest builds a new fixture for each test, so every test starts with an empty manager and a
// destroyed count of 0. Tests that loop over cases reset the count themselves.
class EventManagerTest : public ::testing::Test {
protected:
    void SetUp() override { g_em = &em; }
    void TearDown() override { g_em = nullptr; }

    // Fresh data: nobody holds it yet.
    TrackedData* NewData(int tag = 0, HANDLE hDestroyed = nullptr)
    {
        // The reference count starts at 0. Post therefore destroys the data on return unless
        // someone took a reference, while data given to Send must be deleted or released by the
        // test.
        return new TrackedData(&destroyed, tag, hDestroyed);
    }

    EventManager em;
    LONG destroyed = 0;
};

// --- dispatch -----------------------------------------------------------------------

TEST_F(EventManagerTest, SendToOneHandlerReturnsItsValue)
{
    Log log;
    log.result = 7;
    EXPECT_EQ(em.Register(EV_ONE, Record, 0, nullptr, &log), 0);
    EXPECT_TRUE(em.IsRegistered(EV_ONE));
    TrackedData* data = NewData();
    // Starts at -1, here and in the tests below, so that a dispatch which leaves the count
    // unwritten is told apart from one that reports 0.
    int count = -1;
    EXPECT_EQ(em.Send(EV_ONE, data, &count), 7);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.event, EV_ONE);
    EXPECT_EQ(log.data, data);
    EXPECT_EQ(log.thread, GetCurrentThreadId());
    // Sent data stays with the sender, even when nobody holds it.
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(data->GetRefCount(), 0);
    // Deleting directly is right only because the count is 0; with references outstanding the last
    // release would destroy it.
    delete data;
    EXPECT_EQ(em.Unregister(EV_ONE, Record, 0, &log), 1);
    EXPECT_FALSE(em.IsRegistered(EV_ONE));
    EXPECT_EQ(em.Send(EV_ONE, nullptr, &count), 0);
    EXPECT_EQ(count, 0);
}

// A broadcast returns the EV_BROADCAST value itself, whatever the handlers return. The results 40,
// 41 and 42 are there to show that none of them comes through.
TEST_F(EventManagerTest, BroadcastReachesEveryHandlerInRegistrationOrder)
{
    std::vector<int> order;
    Log logs[3];
    for (int i = 0; i < 3; ++i) {
        logs[i].id = i + 1;
        logs[i].order = &order;
        logs[i].result = 40 + i;
        em.Register(EV_MANY, Record, 0, nullptr, &logs[i]);
    }
    int count = -1;
    EXPECT_EQ(em.Send(EV_MANY, nullptr, &count), static_cast<int>(EV_BROADCAST));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    for (Log& log : logs)
        EXPECT_EQ(log.event, EV_MANY);
}

TEST_F(EventManagerTest, DispatchWithoutHandlerDoesNothing)
{
    struct Case {
        DWORD event;
        int result;
    } cases[] = {{EV_ONE, 0}, {EV_MANY, static_cast<int>(EV_BROADCAST)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        int count = -1;
        EXPECT_EQ(em.Send(c.event, nullptr, &count), c.result);
        EXPECT_EQ(count, 0);
        // Post gives the same result as Send when nobody is registered.
        EXPECT_EQ(em.Post(c.event, nullptr), c.result);
        EXPECT_FALSE(em.IsRegistered(c.event));
    }
}

// The flag bits are part of the id: adding EV_ADDREF, EV_CANPOST or EV_BROADCAST names another
// event. The auto-ref bit is ignored when handlers are looked up; the always-queue bit is covered
// by the direct-or-queued test further down.
TEST_F(EventManagerTest, MatchingIgnoresOnlyTheAlwaysQueueAndAutoRefBits)
{
    Log log;
    log.result = 3;
    em.Register(EV_ONE, Record, 0, nullptr, &log);
    struct Case {
        DWORD dispatched;
        int reached;
        // clang-format off
    } cases[] = {
        {EV_ONE, 1},
        {EV_ONE | EV_INTERNAL_AUTOREF, 1},
        {EV_ONE | EV_ADDREF, 0},
        {EV_ONE | EV_CANPOST, 0},
        {EV_ONE | EV_BROADCAST, 0},
        {EV_ONE + 1, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dispatched);
        int count = -1;
        // Cleared for each case, so that an event left from the previous one cannot pass for a new
        // call.
        log.event = 0;
        em.Send(c.dispatched, nullptr, &count);
        EXPECT_EQ(count, c.reached);
        // The handler learns the id it registered.
        EXPECT_EQ(log.event, c.reached ? EV_ONE : 0u);
    }
    EXPECT_FALSE(em.IsRegistered(EV_ONE | EV_INTERNAL_AUTOREF));  // exact ids only
}

TEST_F(EventManagerTest, OverloadsPassTheUserDataUnchanged)
{
    Log log;
    EventQueue queue(EVQ_FIFO, EVQ_NEVER_WAKE);
    // User data may be given as a pointer or as an integer; both must arrive as the same value, or
    // Record would write through a wrong address.
    em.Register(EV_MANY, Record, 0, nullptr, reinterpret_cast<INT_PTR>(&log));
    em.Send(EV_MANY, nullptr);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(em.Unregister(EV_MANY, Record, 0, reinterpret_cast<INT_PTR>(&log)), 1);

    em.Register(EV_POSTABLE, Record, EV_CANPOST, queue, &log);
    // Raised on another thread because the queue belongs to this one, where the handler would be
    // called directly and the queue stay empty.
    bool ran = RunOnThread([&] { em.Send(EV_POSTABLE, nullptr); });
    ASSERT_TRUE(ran);
    EXPECT_EQ(queue.Count(), 1);  // the queue given by reference is the handler's
    // Unregister runs the delivery still in the queue, which takes the calls from 1 to 2 and
    // empties the queue.
    EXPECT_EQ(em.Unregister(EV_POSTABLE, Record, EV_CANPOST, queue, &log), 1);
    EXPECT_EQ(log.calls, 2);
    EXPECT_EQ(queue.Count(), 0);
}

// --- reference counts ---------------------------------------------------------------

TEST_F(EventManagerTest, PostedDataNobodyHoldsIsDestroyedWhenPostReturns)
{
    struct Case {
        const char* name;
        DWORD event;
        bool handler;
        bool releaseInHandler;
    } cases[] = {
        {"no handler", EV_MANY, false, false},
        {"one handler", EV_MANY, true, false},
        {"addref handler that gives it back", EV_HELD_MANY, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter belongs to the fixture, so it is reset to let each case expect exactly 1.
        destroyed = 0;
        Log log;
        // With EV_ADDREF the handler owns a reference of its own. It has to give it back during
        // the call for the data to go when Post returns.
        log.releaseInHandler = c.releaseInHandler;
        if (c.handler)
            em.Register(c.event, Record, 0, nullptr, &log);
        TrackedData* data = NewData();
        em.Post(c.event, data);
        EXPECT_EQ(destroyed, 1);
        if (c.handler) {
            EXPECT_EQ(log.calls, 1);
            EXPECT_GE(log.refsSeen, 1);  // alive while the handler ran
            em.Unregister(c.event, Record, 0, &log);
        }
    }
}

TEST_F(EventManagerTest, AddRefGivesEachHandlerOneReference)
{
    // Post holds one reference for the dispatch and takes one for each handler: 1 + 3 = 4 during
    // the calls, 3 afterwards. The map files the handlers' references under their user data.
    Log logs[3];
    for (Log& log : logs)
        em.Register(EV_HELD_MANY, Record, 0, nullptr, &log);
    TrackedData* data = NewData();
    int count = 0;
    em.Post(EV_HELD_MANY, data, &count);
    EXPECT_EQ(count, 3);
    // Kept by the handlers after the dispatch's own reference is gone.
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(data->GetRefCount(), 3);
    ASSERT_EQ(data->m_RefMap.size(), 3u);
    for (Log& log : logs) {
        EXPECT_EQ(data->m_RefMap.count(&log), 1u);
        EXPECT_EQ(log.refsSeen, 4);  // every reference is taken before the first call
    }
    // The third release destroys the data, so the pointer must not be used after this loop.
    for (Log& log : logs)
        data->ReleaseFor(&log);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(EventManagerTest, SentDataWithAddRefHandlerKeepsTheHandlersReference)
{
    Log log;
    em.Register(EV_HELD_MANY, Record, 0, nullptr, &log);
    TrackedData* data = NewData();
    // Send neither takes over nor drops the sender's reference. The count is 1 for the sender plus
    // 1 for the handler, and without this one ReleaseFor below would already destroy the data.
    data->AddRef();  // the sender's own
    em.Send(EV_HELD_MANY, data);
    EXPECT_EQ(data->GetRefCount(), 2);
    data->ReleaseFor(&log);
    EXPECT_EQ(destroyed, 0);
    data->Release();
    EXPECT_EQ(destroyed, 1);
    // Without data there is nothing to hold, and the handler is still reached.
    int count = 0;
    em.Send(EV_HELD_MANY, nullptr, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(log.calls, 2);
}

// --- where a handler is reached -----------------------------------------------------

TEST_F(EventManagerTest, HandlerIsCalledDirectlyOrThroughItsQueue)
{
    // A call is queued in two cases: the id and the handler's attribute both have EV_CANPOST and
    // the sender is another thread, or the dispatch carries EV_ALWAYSQUEUE and the handler has a
    // queue. Otherwise it is direct, on the sender's thread. In the last row the bit is set but
    // there is no queue, so the call is direct.
    struct Case {
        const char* name;
        DWORD registered;
        DWORD attr;
        bool withQueue;
        DWORD dispatched;
        bool fromOtherThread;
        bool queued;
        // clang-format off
    } cases[] = {
        {"canpost raised on the handler's thread", EV_POSTABLE, EV_CANPOST, true, EV_POSTABLE, false, false},
        {"canpost raised on another thread", EV_POSTABLE, EV_CANPOST, true, EV_POSTABLE, true, true},
        {"handler registered without canpost", EV_POSTABLE, 0, true, EV_POSTABLE, true, false},
        {"plain id from another thread", EV_ONE, 0, true, EV_ONE, true, false},
        {"always-queue on the handler's thread", EV_ONE, 0, true, EV_ONE | EV_ALWAYSQUEUE, false, true},
        {"always-queue on a canpost id", EV_POSTABLE, EV_CANPOST, true, EV_POSTABLE | EV_ALWAYSQUEUE, false, true},
        {"always-queue without a queue", EV_ONE, 0, false, EV_ONE | EV_ALWAYSQUEUE, true, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventQueue queue(EVQ_FIFO, EVQ_NEVER_WAKE);  // owned by this thread
        Log log;
        log.result = 5;
        em.Register(c.registered, Record, c.attr, c.withQueue ? &queue : nullptr, &log);
        int result = -1, count = -1;
        DWORD sender = GetCurrentThreadId();
        // Notes the thread it runs on, so the direct cases can check that the handler ran on the
        // sender's thread, whichever that was.
        auto raise = [&] {
            sender = GetCurrentThreadId();
            result = em.Send(c.dispatched, nullptr, &count);
        };
        if (c.fromOtherThread)
            ASSERT_TRUE(RunOnThread(raise));
        else
            raise();
        EXPECT_EQ(count, 1);
        if (c.queued) {
            // A queued handler is counted as reached, but its value of 5 cannot be returned
            // because it has not run yet.
            EXPECT_EQ(result, 0);
            EXPECT_EQ(log.calls, 0);
            EXPECT_EQ(queue.Count(), 1);
            EXPECT_EQ(em.DispatchQueuedEvents(&queue), 1);
            EXPECT_EQ(log.thread, GetCurrentThreadId());  // the draining thread
        } else {
            EXPECT_EQ(result, 5);
            EXPECT_EQ(queue.Count(), 0);
            EXPECT_EQ(log.thread, sender);
        }
        EXPECT_EQ(log.calls, 1);
        EXPECT_EQ(log.event, c.registered);
        // The queue and the Log end with each pass, so the manager must let go of them first.
        em.Unregister(c.registered, Record, c.attr, &log);
    }
}

// --- queued delivery across threads -------------------------------------------------

class EventManagerQueued : public EventManagerTest, public ::testing::WithParamInterface<Wake> {};

TEST_P(EventManagerQueued, PostedDataLivesUntilTheHandlerThreadHasRunIt)
{
    Log log, second;  // outlive the worker, whose last drain may still reach them
    // Held, so the worker cannot drain the queue before the reference count and the queue length
    // have been checked.
    HandlerThread worker(em, GetParam(), true);
    ASSERT_TRUE(worker.Ready());
    em.Register(EV_POSTABLE, Record, EV_CANPOST, worker.Queue(), &log);
    KernelHandle hDestroyed(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    TrackedData* data = NewData(1, hDestroyed);
    int count = -1;
    EXPECT_EQ(em.Post(EV_POSTABLE, data, &count), 0);
    EXPECT_EQ(count, 1);
    // Held by the queued delivery alone.
    EXPECT_EQ(log.calls, 0);
    EXPECT_EQ(destroyed, 0);
    // Post has dropped its own reference by now; the 1 that remains belongs to the delivery
    // waiting in the queue.
    EXPECT_EQ(data->GetRefCount(), 1);
    EXPECT_EQ(worker.Queue()->Count(), 1);

    worker.Release();
    EXPECT_TRUE(WaitFor(log.hCalled));
    // Waited for separately, because the delivery gives up its reference only after the handler
    // has returned, and so after hCalled was signalled.
    EXPECT_TRUE(WaitFor(hDestroyed));
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.thread, worker.ThreadId());
    EXPECT_EQ(log.refsSeen, 1);
    EXPECT_EQ(log.event, EV_POSTABLE);
    EXPECT_GE(worker.Wakes(), 1);
    hDestroyed.Close();

    // The same through a broadcast id, raised from yet another thread.
    em.Register(EV_POSTABLE_MANY, Record, EV_CANPOST, worker.Queue(), &second);
    ASSERT_TRUE(RunOnThread([&] { em.Post(EV_POSTABLE_MANY, NewData(2)); }));
    EXPECT_TRUE(WaitFor(second.hCalled));
    EXPECT_EQ(second.thread, worker.ThreadId());
    EXPECT_EQ(second.tags, (std::vector<int>{2}));
    em.Unregister(EV_POSTABLE, Record, EV_CANPOST, &log);
    em.Unregister(EV_POSTABLE_MANY, Record, EV_CANPOST, &second);
}

TEST_P(EventManagerQueued, AlwaysQueueGoesThroughTheQueueOnTheHandlersOwnThread)
{
    Log log;
    log.result = 9;
    HandlerThread worker(em, GetParam(), false);
    ASSERT_TRUE(worker.Ready());
    em.Register(EV_ONE, Record, 0, worker.Queue(), &log);
    // Raised on the worker's thread, where a direct call would be possible.
    int result = -1;
    KernelHandle hRaised(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // A local struct because a handler is a plain function pointer and cannot be a capturing
    // lambda; what it needs comes in through the user data.
    struct Raise {
        static int Run(DWORD, ZorbEventData*, void* pv)
        {
            auto* ctx = static_cast<std::pair<int*, HANDLE>*>(pv);
            *ctx->first = g_em->Post(EV_ONE | EV_ALWAYSQUEUE, nullptr);
            // Set after the result is stored, so the test reads result only once it has been
            // written.
            SetEvent(ctx->second);
            return 0;
        }
    };
    std::pair<int*, HANDLE> ctx(&result, hRaised.Get());
    em.Register(EV_POSTABLE, Raise::Run, EV_CANPOST, worker.Queue(), &ctx);
    // Posted from the test thread, so it goes into the worker's queue and is run there.
    em.Post(EV_POSTABLE, nullptr);  // runs Raise::Run on the worker
    EXPECT_TRUE(WaitFor(hRaised));
    EXPECT_TRUE(WaitFor(log.hCalled));
    // The handler returns 9, so a 0 here shows that Post came back without having called it.
    EXPECT_EQ(result, 0);  // not called directly
    EXPECT_EQ(log.thread, worker.ThreadId());
    EXPECT_EQ(log.event, EV_ONE);
    hRaised.Close();
    em.Unregister(EV_POSTABLE, Raise::Run, EV_CANPOST, &ctx);
    em.Unregister(EV_ONE, Record, 0, &log);
}

INSTANTIATE_TEST_SUITE_P(Wakes, EventManagerQueued, ::testing::Values(Wake::Event, Wake::ThreadMessage, Wake::Window),
                         [](const ::testing::TestParamInfo<Wake>& info) { return std::string(WakeName(info.param)); });

TEST_F(EventManagerTest, AddRefHandlerOnAnotherThreadKeepsTheData)
{
    Log remote, local;
    HandlerThread worker(em, Wake::Event, false);
    ASSERT_TRUE(worker.Ready());
    // The local handler is called directly within Post and returns its reference there, so the one
    // left at the end can only be the remote handler's.
    local.releaseInHandler = true;
    em.Register(EV_HELD_POSTABLE, Record, EV_CANPOST, worker.Queue(), &remote);
    em.Register(EV_HELD_POSTABLE, Record, 0, nullptr, &local);
    TrackedData* data = NewData();
    int count = 0;
    em.Post(EV_HELD_POSTABLE, data, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(local.calls, 1);
    ASSERT_TRUE(WaitFor(remote.hCalled));
    // The delivery's reference goes right after the call; the worker's handler kept its own.
    for (int i = 0; i < 100 && data->GetRefCount() != 1; ++i)
        Sleep(10);
    // Reading the count here is allowed because the remote handler's reference keeps the data
    // alive.
    EXPECT_EQ(data->GetRefCount(), 1);
    EXPECT_EQ(destroyed, 0);
    data->ReleaseFor(&remote);
    EXPECT_EQ(destroyed, 1);
    em.Unregister(EV_HELD_POSTABLE, Record, EV_CANPOST, &remote);
    em.Unregister(EV_HELD_POSTABLE, Record, 0, &local);
}

// --- Unregister ---------------------------------------------------------------------

DWORD WINAPI SendOne(LPVOID)
{
    // Used with CreateThread directly, not through RunOnThread, because the tests keep the
    // thread's handle and wait for its end later.
    return g_em->Send(EV_ONE, nullptr);
}

TEST_F(EventManagerTest, UnregisterRunsWhatIsQueuedForTheHandler)
{
    EventQueue queue(EVQ_FIFO, EVQ_NEVER_WAKE);
    Log log;
    em.Register(EV_POSTABLE_MANY, Record, EV_CANPOST, &queue, &log);
    // Posted from another thread so that both deliveries stay in the queue owned by the test
    // thread.
    ASSERT_TRUE(RunOnThread([&] {
        em.Post(EV_POSTABLE_MANY, NewData(1));
        em.Post(EV_POSTABLE_MANY, NewData(2));
    }));
    EXPECT_EQ(queue.Count(), 2);
    EXPECT_EQ(log.calls, 0);
    EXPECT_EQ(destroyed, 0);
    // Unregister itself runs the two pending deliveries on the calling thread, oldest first, and
    // each then drops its data. Nothing is left that could call the handler later.
    EXPECT_EQ(em.Unregister(EV_POSTABLE_MANY, Record, EV_CANPOST, &log), 1);
    EXPECT_EQ(log.tags, (std::vector<int>{1, 2}));
    EXPECT_EQ(log.thread, GetCurrentThreadId());
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_EQ(destroyed, 2);
    EXPECT_FALSE(em.IsRegistered(EV_POSTABLE_MANY));
    int count = -1;
    em.Post(EV_POSTABLE_MANY, nullptr, &count);
    EXPECT_EQ(count, 0);
}

TEST_F(EventManagerTest, UnregisterWaitsForACallRunningOnAnotherThread)
{
    Log log;
    log.hEntered.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    log.hContinue.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    em.Register(EV_ONE, Record, 0, nullptr, &log);
    KernelHandle hSender(CreateThread(nullptr, 0, SendOne, nullptr, 0, nullptr));
    ASSERT_TRUE(WaitFor(log.hEntered));

    volatile LONG unregistered = 0;
    KernelHandle hDone(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // A wait of 0 lets the test go on while Unregister blocks on the other thread. hDone, not the
    // return value, tells when it has finished.
    RunOnThread(
        [&] {
            em.Unregister(EV_ONE, Record, 0, &log);
            InterlockedExchange(&unregistered, 1);
            SetEvent(hDone);
        },
        0);
    // The handler is held inside Record by hContinue, so Unregister must not have returned after
    // kQuiet.
    EXPECT_FALSE(WaitFor(hDone, kQuiet));  // the handler is still running
    EXPECT_EQ(unregistered, 0);
    SetEvent(log.hContinue);
    EXPECT_TRUE(WaitFor(hDone));
    EXPECT_TRUE(WaitFor(hSender));
    EXPECT_EQ(log.calls, 1);
}

TEST_F(EventManagerTest, UnregisterWaitIsBoundedBySetUnregisterWait)
{
    Log log;
    log.hEntered.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    log.hContinue.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    em.Register(EV_ONE, Record, 0, nullptr, &log);
    // Limits the wait to 50 ms, while the handler stays inside until hContinue is signalled much
    // later.
    em.SetUnregisterWait(50);
    KernelHandle hSender(CreateThread(nullptr, 0, SendOne, nullptr, 0, nullptr));
    ASSERT_TRUE(WaitFor(log.hEntered));
    EXPECT_TRUE(RunOnThread([&] { EXPECT_EQ(em.Unregister(EV_ONE, Record, 0, &log), 1); }));
    // Still 0 because Record counts a call only after its pause, which shows that Unregister
    // returned while the handler was running.
    EXPECT_EQ(log.calls, 0);
    // The call that outlived its registration still ends cleanly.
    SetEvent(log.hContinue);
    // The Log is still in use by the running call, so the sender must end before the Log goes out
    // of scope.
    EXPECT_TRUE(WaitFor(hSender));
    EXPECT_EQ(log.calls, 1);
}

// If Unregister waited for the very call it is made from, it would wait for itself. Both cases run
// on a separate thread so that such a hang shows as a time-out.
TEST_F(EventManagerTest, HandlerMayUnregisterItself)
{
    struct Case {
        const char* name;
        bool queued;
    } cases[] = {{"called directly", false}, {"called from its queue", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventQueue queue(EVQ_FIFO, EVQ_NEVER_WAKE);
        Log* log = new Log;  // left behind if the handler hangs
        const DWORD event = c.queued ? EV_POSTABLE : EV_ONE;
        const DWORD attr = c.queued ? EV_CANPOST : 0;
        log->unregisterEvent = event;
        log->unregisterProc = Record;
        log->unregisterAttr = attr;
        log->unregisterUser = log;
        em.Register(event, Record, attr, c.queued ? &queue : nullptr, log);
        bool ended = RunOnThread([&] {
            if (c.queued) {
                // The bit forces the call into the queue whichever thread raises it; the same
                // thread then drains the queue, and the handler unregisters from within that
                // delivery.
                em.Post(event | EV_ALWAYSQUEUE, nullptr);
                em.DispatchQueuedEvents(&queue);
            } else {
                em.Send(event, nullptr);
            }
        });
        // Must come before the Log is read or deleted, since a thread that has not ended may still
        // be using it.
        ASSERT_TRUE(ended);
        EXPECT_EQ(log->calls, 1);
        EXPECT_EQ(log->unregisterResult, 1);
        EXPECT_FALSE(em.IsRegistered(event));
        EXPECT_EQ(queue.Count(), 0);
        delete log;
    }
}

TEST_F(EventManagerTest, HandlerMayUnregisterALaterHandlerOfTheSameDispatch)
{
    Log first, second;
    // The attribute left at 0 matches the registration of the second handler, so Unregister finds
    // it.
    first.unregisterEvent = EV_MANY;
    first.unregisterProc = Record;
    first.unregisterUser = &second;
    em.Register(EV_MANY, Record, 0, nullptr, &first);
    em.Register(EV_MANY, Record, 0, nullptr, &second);
    int count = -1;
    ASSERT_TRUE(RunOnThread([&] { em.Send(EV_MANY, nullptr, &count); }));
    EXPECT_EQ(first.unregisterResult, 1);
    // The count covers the handlers picked when the dispatch began, so it stays 2 although the
    // second one was removed before its turn.
    EXPECT_EQ(count, 2);
    // Unregistered before its turn came: never called afterwards.
    EXPECT_EQ(second.calls, 0);
    // Stops the first handler from unregistering the second again, which would be reported as an
    // unknown handler.
    first.unregisterProc = nullptr;
    em.Send(EV_MANY, nullptr, &count);
    EXPECT_EQ(count, 1);
}

// --- PurgeQueued --------------------------------------------------------------------

struct PurgeArgs {
    int tag;
    // The id handed over at each call, which also shows how many deliveries were examined.
    std::vector<DWORD> events;
};

// Called for queued deliveries; a nonzero result drops the delivery. The data must be a
// TrackedData and not null.
int PurgeTagged(DWORD dwEvent, ZorbEventData* pData, void* pUser)
{
    PurgeArgs* args = static_cast<PurgeArgs*>(pUser);
    args->events.push_back(dwEvent);
    return static_cast<TrackedData*>(pData)->m_tag == args->tag;
}

TEST_F(EventManagerTest, PurgeQueuedDropsMatchingDeliveriesWithTheirReferences)
{
    // The second id has EV_ADDREF, so its deliveries also carry a reference for the handler, which
    // the purge has to give back as well.
    for (DWORD event : {EV_POSTABLE_MANY, EV_HELD_POSTABLE}) {
        SCOPED_TRACE(event);
        destroyed = 0;
        EventQueue queue(EVQ_FIFO, EVQ_NEVER_WAKE);
        Log log;
        em.Register(event, Record, EV_CANPOST, &queue, &log);
        ASSERT_TRUE(RunOnThread([&] {
            for (int tag : {1, 2, 1})
                em.Post(event, NewData(tag));
        }));
        EXPECT_EQ(queue.Count(), 3);
        PurgeArgs args{1, {}};
        // The tags are queued as 1, 2, 1. Purging tag 1 removes two deliveries, and the one with
        // tag 2 stays for the dispatch below.
        EXPECT_EQ(em.PurgeQueued(&queue, 0, &args, PurgeTagged), 2);
        EXPECT_EQ(args.events, (std::vector<DWORD>{event, event, event}));
        // Nobody else held the purged data, the handler's reference included.
        EXPECT_EQ(destroyed, 2);
        EXPECT_EQ(em.DispatchQueuedEvents(&queue), 1);
        EXPECT_EQ(log.tags, (std::vector<int>{2}));
        // With EV_ADDREF the handler still holds the data of tag 2 after the delivery, so the
        // third destruction needs this release. Without the bit it happened when the queue was
        // drained.
        if (event & EV_ADDREF)
            log.data->ReleaseFor(&log);
        EXPECT_EQ(destroyed, 3);
        em.Unregister(event, Record, EV_CANPOST, &log);
    }
}

// --- programming errors -------------------------------------------------------------

TEST(EventManagerMisuse, IsReportedAsAnAssertion)
{
    struct Case {
        const char* step;
        // Part of the assertion's source expression as the report prints it, so rewording the
        // condition in the manager means changing it here too.
        const char* text;
        // clang-format off
    } cases[] = {
        {"register-twice", "bOk"},
        {"canpost-attribute-on-plain-id", "!((dwAttr & EV_CANPOST) && !(dwEvent & EV_CANPOST))"},
        {"canpost-without-queue", "queue"},
        {"autoref-in-register", "!(dwEvent & EV_INTERNAL_AUTOREF)"},
        {"unregister-unknown", "bFound"},
        {"handler-without-callback", "m_pfnEvHandler"},
        {"too-many-direct-calls", "iEventsToCall < ARRAYSIZE(pEventsToCall)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // Run in a child process because a failed assertion ends the process, which would take the
        // remaining tests with it.
        ChildRun run = RunChild("EventManager_child", c.step, 20000);
        EXPECT_EQ(run.exitCode, 3u) << run.text;
        // Shows that the setup passed and that the report came from the call under test.
        EXPECT_NE(run.text.find("reached"), std::string::npos) << run.text;
        EXPECT_NE(run.text.find(c.text), std::string::npos) << run.text;
        EXPECT_EQ(run.text.find("returned"), std::string::npos) << run.text;
    }
}

// The counterpart of too-many-direct-calls: 1280 handlers are all called and the child ends
// normally, while 1281 end it with the report.
TEST(EventManagerMisuse, DispatchMayCallUpTo1280Handlers)
{
    ChildRun run = RunChild("EventManager_child", "1280-direct-calls", 20000);
    EXPECT_EQ(run.exitCode, 0u) << run.text;
    EXPECT_NE(run.text.find("count 1280"), std::string::npos) << run.text;
}

}  // namespace
