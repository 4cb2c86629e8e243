// Event queues: order by kind, removal by predicate, the three ways of waking the owner,
// and the process-wide queue thread that starts with the first queue and stops with the
// last.
#include "EventQueue.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "ReportChild.h"
#include "ScopedHandle.h"
#include "zorbassert.h"

namespace {

// An assertion in this process closes its report box by itself and ends the test.
const int g_nPreviousBoxTimeout = SetAssertBoxTimeout(1);

// --- helpers ------------------------------------------------------------------------

void* Item(INT_PTR n)
{
    return reinterpret_cast<void*>(n);
}

INT_PTR Value(void* item)
{
    return reinterpret_cast<INT_PTR>(item);
}

std::vector<INT_PTR> PopAll(EventQueue& q)
{
    std::vector<INT_PTR> items;
    while (void* item = q.Pop())
        items.push_back(Value(item));
    return items;
}

// Removes the next wake message for hWnd (null: a thread message) within ms.
bool WaitForWake(HWND hWnd, DWORD ms, MSG* pMsg = nullptr)
{
    HWND filter = hWnd ? hWnd : reinterpret_cast<HWND>(-1);
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        if (PeekMessageA(&msg, filter, WM_EVENTQUEUE_WAKE, WM_EVENTQUEUE_WAKE, PM_REMOVE)) {
            if (pMsg)
                *pMsg = msg;
            return true;
        }
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms)
            return false;
        DWORD slice = ms - elapsed < 50 ? ms - elapsed : 50;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, slice, QS_POSTMESSAGE);
    }
}

// Bounded: a fault shows as a message missing at the end of the time, never as a hang. A
// wake normally arrives within milliseconds; the margin is for a test run whose wineserver
// is busy with many other processes.
const DWORD kArrive = 20000;
const DWORD kQuiet = 300;

// The threads of this process that named themselves "Queue". A thread's name sits in its
// TIB's user pointer (SetThreadName); the TIB is read through the thread's TEB address.
struct ThreadBasicInformation {
    LONG ExitStatus;
    PVOID TebBaseAddress;
    PVOID UniqueProcess;
    PVOID UniqueThread;
    ULONG_PTR AffinityMask;
    LONG Priority;
    LONG BasePriority;
};
typedef LONG(NTAPI* NtQueryInformationThreadProc)(HANDLE, int, PVOID, ULONG, PULONG);

std::vector<DWORD> QueueThreads()
{
    std::vector<DWORD> ids;
    auto query = reinterpret_cast<NtQueryInformationThreadProc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
    KernelHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!query || !snap.IsValid())
        return ids;
    THREADENTRY32 te = {};
    te.dwSize = sizeof(te);
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
        if (te.th32OwnerProcessID != GetCurrentProcessId())
            continue;
        KernelHandle h(OpenThread(THREAD_QUERY_INFORMATION, FALSE, te.th32ThreadID));
        if (!h.IsValid())
            continue;
        ThreadBasicInformation tbi = {};
        if (query(h, 0 /* ThreadBasicInformation */, &tbi, sizeof(tbi), nullptr) == 0 && tbi.TebBaseAddress) {
            const char* name = static_cast<const char*>(static_cast<NT_TIB*>(tbi.TebBaseAddress)->ArbitraryUserPointer);
            if (name && !IsBadStringPtrA(name, 6) && strcmp(name, "Queue") == 0)
                ids.push_back(te.th32ThreadID);
        }
    }
    return ids;
}

// A thread leaves shortly after it reports done: poll for it to go.
bool WaitForNoQueueThread()
{
    for (int i = 0; i < 100; ++i) {
        if (QueueThreads().empty())
            return true;
        Sleep(50);
    }
    return false;
}

// Runs fn on a new thread and waits for it.
template <class Fn> void OnOtherThread(Fn fn)
{
    struct Ctx {
        Fn* fn;
        static DWORD WINAPI Run(LPVOID p)
        {
            (*static_cast<Ctx*>(p)->fn)();
            return 0;
        }
    } ctx = {&fn};
    KernelHandle h(CreateThread(nullptr, 0, Ctx::Run, &ctx, 0, nullptr));
    ASSERT_NE(h.Get(), nullptr);
    ASSERT_EQ(WaitForSingleObject(h, kArrive), WAIT_OBJECT_0);
}

// --- order and removal --------------------------------------------------------------

TEST(EventQueue, PopOrderFollowsKind)
{
    struct Case {
        const char* name;
        int kind;
        std::vector<INT_PTR> popped;
    } cases[] = {
        {"fifo", EVQ_FIFO, {1, 2, 3}},
        {"lifo", EVQ_LIFO, {3, 2, 1}},
        {"any non-zero kind is fifo", 7, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventQueue q(c.kind, EVQ_NEVER_WAKE);
        EXPECT_EQ(q.Pop(), nullptr);
        for (INT_PTR i = 1; i <= 3; ++i)
            EXPECT_EQ(q.Push(Item(i)), i);
        EXPECT_EQ(q.Count(), 3);
        EXPECT_EQ(Value(q.Peek()), c.popped[0]);
        EXPECT_EQ(q.Count(), 3);
        EXPECT_EQ(PopAll(q), c.popped);
        EXPECT_EQ(q.Peek(), nullptr);
        EXPECT_EQ(q.Count(), 0);
    }
}

struct MatchLog {
    std::vector<std::pair<void*, void*>> calls;  // (first, second) argument of each call
    INT_PTR wanted;
};

int MatchEven(void* first, void* second, void* item)
{
    static_cast<MatchLog*>(first)->calls.push_back({first, second});
    return Value(item) % 2 == 0;
}

int MatchWanted(void* first, void* second, void* item)
{
    MatchLog* log = static_cast<MatchLog*>(first);
    log->calls.push_back({first, second});
    return Value(item) == log->wanted;
}

TEST(EventQueue, RemoveFirstMatchTakesOneItemAndPassesTheContextsSwapped)
{
    EventQueue q(EVQ_FIFO, EVQ_NEVER_WAKE);
    for (INT_PTR i : {1, 2, 3, 2})
        q.Push(Item(i));
    MatchLog log{{}, 2};
    int other = 0;
    // RemoveFirstMatch (a, b, predicate) calls predicate (b, a, item).
    EXPECT_EQ(Value(q.RemoveFirstMatch(&other, &log, MatchWanted)), 2);
    ASSERT_EQ(log.calls.size(), 2u);  // stopped at the first match
    EXPECT_EQ(log.calls[0].first, &log);
    EXPECT_EQ(log.calls[0].second, &other);
    log.wanted = 9;
    EXPECT_EQ(q.RemoveFirstMatch(&other, &log, MatchWanted), nullptr);
    EXPECT_EQ(PopAll(q), (std::vector<INT_PTR>{1, 3, 2}));
}

TEST(EventQueue, RemoveAllMatchingCountsAndKeepsTheOrderOfTheRest)
{
    EventQueue q(EVQ_FIFO, EVQ_NEVER_WAKE);
    for (INT_PTR i = 1; i <= 6; ++i)
        q.Push(Item(i));
    MatchLog log{{}, 0};
    int argument = 0;
    EXPECT_EQ(q.RemoveAllMatching(&log, &argument, MatchEven), 3);
    ASSERT_EQ(log.calls.size(), 6u);
    EXPECT_EQ(log.calls[0].second, &argument);
    EXPECT_EQ(q.Count(), 3);
    EXPECT_EQ(q.RemoveAllMatching(&log, &argument, MatchEven), 0);
    EXPECT_EQ(PopAll(q), (std::vector<INT_PTR>{1, 3, 5}));
}

TEST(EventQueue, OwnerIsTheCreatingThread)
{
    EXPECT_EQ(EventQueue(EVQ_FIFO, EVQ_NEVER_WAKE).GetOwnerThreadId(), GetCurrentThreadId());
    std::unique_ptr<EventQueue> q;
    DWORD creator = 0;
    OnOtherThread([&] {
        creator = GetCurrentThreadId();
        q.reset(new EventQueue(EVQ_FIFO, EVQ_NEVER_WAKE));
    });
    ASSERT_TRUE(q);
    EXPECT_EQ(q->GetOwnerThreadId(), creator);
    EXPECT_NE(creator, GetCurrentThreadId());
}

TEST(EventQueue, DestroyingAQueueWithItemsIsAnAssertion)
{
    ChildRun run = RunChild("EventQueue_child", "destroy-with-item", 20000);
    ASSERT_NE(run.exitCode, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_NE(run.output.find("reached"), std::string::npos) << run.output;
    EXPECT_EQ(run.exitCode, 3u) << run.output;
}

// --- waking the owner ---------------------------------------------------------------

TEST(EventQueue, PushSignalsTheWakeEvent)
{
    KernelHandle hWake(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    ASSERT_NE(hWake.Get(), nullptr);
    {
        EventQueue q(EVQ_FIFO, hWake);
        EXPECT_EQ(WaitForSingleObject(hWake, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        OnOtherThread([&] { EXPECT_EQ(q.Push(Item(1)), 1); });
        EXPECT_EQ(WaitForSingleObject(hWake, 0), WAIT_OBJECT_0);
        EXPECT_EQ(q.Push(Item(2)), 2);
        EXPECT_EQ(WaitForSingleObject(hWake, 0), WAIT_OBJECT_0);
        PopAll(q);
    }
}

// The test thread owns the queues and has a message queue for the wake messages.
class EventQueueWake : public ::testing::Test {
protected:
    void SetUp() override
    {
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
    void TearDown() override
    {
        if (m_hWnd)
            DestroyWindow(m_hWnd);
    }

    HWND CreateMessageWindow()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "EventQueueTestWindow";
        RegisterClassA(&wc);
        m_hWnd = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        return m_hWnd;
    }

    HWND m_hWnd = nullptr;
};

TEST_F(EventQueueWake, EveryPushFromAnyThreadPostsAThreadMessage)
{
    EventQueue q(EVQ_FIFO, EVQ_WAKE_BY_MESSAGE);
    OnOtherThread([&] {
        q.Push(Item(1));
        q.Push(Item(2));
    });
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        MSG msg = {};
        ASSERT_TRUE(WaitForWake(nullptr, kArrive, &msg));
        EXPECT_EQ(msg.hwnd, nullptr);
        EXPECT_EQ(msg.wParam, 0u);
        EXPECT_EQ(msg.lParam, 0);
    }
    EXPECT_EQ(PopAll(q), (std::vector<INT_PTR>{1, 2}));
}

TEST_F(EventQueueWake, NeverWakeQueueWakesNobody)
{
    EventQueue silent(EVQ_FIFO, EVQ_NEVER_WAKE);
    for (INT_PTR i = 1; i <= 3; ++i)
        EXPECT_EQ(silent.Push(Item(i)), i);
    EXPECT_FALSE(WaitForWake(nullptr, kQuiet));
    // The queue thread is alive: a message queue beside it is woken.
    EventQueue woken(EVQ_FIFO, EVQ_WAKE_BY_MESSAGE);
    woken.Push(Item(4));
    EXPECT_TRUE(WaitForWake(nullptr, kArrive));
    EXPECT_FALSE(WaitForWake(nullptr, kQuiet));
    PopAll(silent);
    PopAll(woken);
}

TEST_F(EventQueueWake, WindowHasOneWakePendingUntilTheQueueIsEmptied)
{
    HWND hWnd = CreateMessageWindow();
    ASSERT_NE(hWnd, nullptr);
    EventQueue q(EVQ_FIFO, EVQ_WAKE_BY_MESSAGE);
    EXPECT_EQ(q.SetWindow(hWnd), nullptr);
    q.Push(Item(1));
    MSG msg = {};
    ASSERT_TRUE(WaitForWake(hWnd, kArrive, &msg));
    EXPECT_EQ(msg.hwnd, hWnd);
    // Not answered yet (the queue still has its item): further pushes post nothing.
    OnOtherThread([&] {
        for (INT_PTR i = 2; i <= 5; ++i)
            q.Push(Item(i));
    });
    EXPECT_FALSE(WaitForWake(hWnd, kQuiet));
    EXPECT_FALSE(WaitForWake(nullptr, 0));  // nor to the owner thread
    // Emptying the queue answers the wake; the next push posts again.
    EXPECT_EQ(PopAll(q).size(), 5u);
    q.Push(Item(6));
    EXPECT_TRUE(WaitForWake(hWnd, kArrive));
    EXPECT_EQ(q.Pop(), Item(6));
    // Back to the thread.
    EXPECT_EQ(q.SetWindow(nullptr), hWnd);
    q.Push(Item(7));
    EXPECT_TRUE(WaitForWake(nullptr, kArrive));
    EXPECT_FALSE(WaitForWake(hWnd, 0));
    PopAll(q);
}

TEST_F(EventQueueWake, PendingWakeOfOneWindowQueueDoesNotHoldBackAnother)
{
    HWND hWnd = CreateMessageWindow();
    ASSERT_NE(hWnd, nullptr);
    EventQueue a(EVQ_FIFO, EVQ_WAKE_BY_MESSAGE), b(EVQ_FIFO, EVQ_WAKE_BY_MESSAGE);
    a.SetWindow(hWnd);
    b.SetWindow(hWnd);
    a.Push(Item(1));
    ASSERT_TRUE(WaitForWake(hWnd, kArrive));
    b.Push(Item(2));
    EXPECT_TRUE(WaitForWake(hWnd, kArrive));
    PopAll(a);
    PopAll(b);
}

// --- the queue thread ---------------------------------------------------------------

TEST_F(EventQueueWake, QueueThreadRunsWhileAnyQueueExists)
{
    ASSERT_TRUE(QueueThreads().empty());
    DWORD firstThread = 0;
    {
        EventQueue first(EVQ_FIFO, EVQ_NEVER_WAKE);
        std::vector<DWORD> threads = QueueThreads();
        ASSERT_EQ(threads.size(), 1u);
        firstThread = threads[0];
        EXPECT_NE(firstThread, GetCurrentThreadId());
        {
            EventQueue second(EVQ_LIFO, EVQ_WAKE_BY_MESSAGE);
            EXPECT_EQ(QueueThreads(), threads);
        }
        // Still running for the first queue.
        EXPECT_EQ(QueueThreads(), threads);
        EventQueue third(EVQ_FIFO, EVQ_WAKE_BY_MESSAGE);
        third.Push(Item(1));
        EXPECT_TRUE(WaitForWake(nullptr, kArrive));
        third.Pop();
    }
    EXPECT_TRUE(WaitForNoQueueThread());
    // A new queue starts the machinery again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EventQueue again(EVQ_FIFO, EVQ_WAKE_BY_MESSAGE);
        EXPECT_EQ(QueueThreads().size(), 1u);
        again.Push(Item(1));
        EXPECT_TRUE(WaitForWake(nullptr, kArrive));
        again.Pop();
    }
    EXPECT_TRUE(WaitForNoQueueThread());
}

TEST_F(EventQueueWake, LastQueueGoesWhileWakesAreStillOnTheirWay)
{
    // Destroying the last queue right after pushes must not leave wake records behind.
    for (int round = 0; round < 20; ++round) {
        EventQueue q(EVQ_FIFO, EVQ_WAKE_BY_MESSAGE);
        for (INT_PTR i = 1; i <= 5; ++i)
            q.Push(Item(i));
        PopAll(q);
    }
    // With no record left the queue thread ends, and after the wakes already on their way
    // a new queue is woken as usual.
    EXPECT_TRUE(WaitForNoQueueThread());
    MSG msg;
    while (PeekMessageA(&msg, reinterpret_cast<HWND>(-1), WM_EVENTQUEUE_WAKE, WM_EVENTQUEUE_WAKE, PM_REMOVE)) {
    }
    EventQueue next(EVQ_FIFO, EVQ_WAKE_BY_MESSAGE);
    next.Push(Item(6));
    EXPECT_TRUE(WaitForWake(nullptr, kArrive));
    EXPECT_EQ(PopAll(next), (std::vector<INT_PTR>{6}));
}

}  // namespace
