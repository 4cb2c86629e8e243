// The thread object, the lock classes under contention, CSingleLock's rules and the
// debugger-output diagnostics.
#include "zorbthread.h"
#include "ReportChild.h"
#include "ScopedHandle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// --- debugger output ------------------------------------------------------------------

// OutputDebugString raises DBG_PRINTEXCEPTION_C: a vectored handler sees each text first.
class DebugOutputCapture {
public:
    // The lock and the empty text must exist before the handler is registered, because from then
    // on a debugger text from another thread can enter the handler.
    DebugOutputCapture()
    {
        InitializeCriticalSection(&s_cs);
        s_text.clear();
        m_handler = AddVectoredExceptionHandler(1, Handler);
    }
    ~DebugOutputCapture()
    {
        // The handler goes first: it enters the critical section, which must not be deleted while
        // a call can still come in.
        RemoveVectoredExceptionHandler(m_handler);
        DeleteCriticalSection(&s_cs);
    }
    std::string Text()
    {
        EnterCriticalSection(&s_cs);
        std::string text = s_text;
        LeaveCriticalSection(&s_cs);
        return text;
    }

private:
    // Runs on whichever thread printed, hence the lock. For this exception the second parameter is
    // the address of the ANSI text. Continuing the search leaves the exception to its normal
    // handling, so printing goes on as if nobody listened.
    static LONG CALLBACK Handler(PEXCEPTION_POINTERS ep)
    {
        const EXCEPTION_RECORD* rec = ep->ExceptionRecord;
        if (rec->ExceptionCode == DBG_PRINTEXCEPTION_C && rec->NumberParameters >= 2) {
            EnterCriticalSection(&s_cs);
            s_text += reinterpret_cast<const char*>(rec->ExceptionInformation[1]);
            LeaveCriticalSection(&s_cs);
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // Static because the handler callback gets no context pointer. All captures therefore share
    // one lock and one text, so only one may be alive at a time.
    static CRITICAL_SECTION s_cs;
    static std::string s_text;
    PVOID m_handler;
};
CRITICAL_SECTION DebugOutputCapture::s_cs;
std::string DebugOutputCapture::s_text;

TEST(DebugPrint, FormatsToTheDebuggerAndKeepsLastError)
{
    DebugOutputCapture capture;
    // Set after the capture is built, so that its set-up calls cannot disturb the value, and read
    // back before anything but DebugPrint has run.
    SetLastError(1234);
    DebugPrint("value %d of %s\r\n", 42, "test");
    EXPECT_EQ(GetLastError(), 1234u);
    EXPECT_EQ(capture.Text(), "value 42 of test\r\n");
}

TEST(DebugPrint, CutsLongTextsTo1023Characters)
{
    DebugOutputCapture capture;
    std::string longText(3000, 'x');
    DebugPrint("%s", longText.c_str());
    // Of 3000 characters exactly the first 1023 arrive, with no mark or line end added at the cut.
    EXPECT_EQ(capture.Text(), std::string(1023, 'x'));
}

// --- zorbthread -----------------------------------------------------------------------

TEST(zorbthread, UnstartedThreadHasNothingToWaitFor)
{
    zorb2::zorbthread thread([](void*) { return 0; }, nullptr);
    // Cleared so that ERROR_INVALID_HANDLE below can only come from WaitForExit.
    SetLastError(0);
    EXPECT_EQ(thread.WaitForExit(100), static_cast<DWORD>(-1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    thread.WaitForExit();  // returns at once
    thread.Terminate();    // nothing to end
    EXPECT_FALSE(thread.SignalStop());
    EXPECT_EQ(thread.GetThreadId(), 0u);
}

// Written by the thread and read by the test only after WaitForExit, so it needs no lock.
struct RunProbe {
    void* seenArg = nullptr;
    DWORD seenTid = 0;
};

TEST(zorbthread, RunsTheFunctionAndEndsWithExitCodeZero)
{
    RunProbe probe;
    zorb2::zorbthread thread(
        [](void* p) {
            RunProbe* probe = static_cast<RunProbe*>(p);
            probe->seenArg = p;
            probe->seenTid = GetCurrentThreadId();
            // Differs from the exit code 0 expected below: the function's result does not become
            // the thread's exit code.
            return 42;
        },
        &probe);
    ASSERT_EQ(thread.Start(), 0);
    EXPECT_EQ(thread.WaitForExit(INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(probe.seenArg, &probe);
    EXPECT_NE(thread.GetThreadId(), 0u);
    EXPECT_EQ(probe.seenTid, thread.GetThreadId());
    // Starts at 99 so that a 0 must have been stored by GetExitCodeThread. The handle has to stay
    // open after the thread has ended for this query to work.
    DWORD code = 99;
    ASSERT_TRUE(GetExitCodeThread(thread.GetThreadHandle(), &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(thread.Start(), -1) << "a started thread object cannot start again";
}

// Shared by the test and WaitForStop. The thread pointer has no default and must be set before
// Start, since the thread follows it.
struct StopProbe {
    KernelHandle hGo;
    zorb2::zorbthread* thread;
    DWORD firstWait = 0;
    DWORD secondWait = 0;
    bool stopFlagSeen = false;
};

// The owner's pattern: the thread waits on its stop event and leaves when it is set.
int WaitForStop(void* p)
{
    StopProbe* probe = static_cast<StopProbe*>(p);
    // Holds the thread back until the test has called SignalStop, so the stop really comes before
    // the first wait.
    WaitForSingleObject(probe->hGo, INFINITE);
    // Bounded only so that a fault fails the test instead of hanging it.
    probe->firstWait = WaitForSingleObject(probe->thread->GetStopEvent(), 30000);
    // Tells a manual-reset event from an auto-reset one: the first wait would use up an auto-reset
    // signal, and this one would end with WAIT_TIMEOUT after 30 seconds.
    probe->secondWait = WaitForSingleObject(probe->thread->GetStopEvent(), 30000);
    probe->stopFlagSeen = probe->thread->IsStopSignalled();
    return 0;
}

TEST(zorbthread, StopSignalledBeforeTheFirstWaitIsSeen)
{
    StopProbe probe;
    probe.hGo.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    zorb2::zorbthread thread(WaitForStop, &probe);
    probe.thread = &thread;
    ASSERT_EQ(thread.Start(), 0);
    EXPECT_FALSE(thread.IsStopSignalled());
    EXPECT_TRUE(thread.SignalStop());
    SetEvent(probe.hGo);
    thread.WaitForExit();
    EXPECT_EQ(probe.firstWait, WAIT_OBJECT_0);
    EXPECT_EQ(probe.secondWait, WAIT_OBJECT_0) << "the stop event must stay signalled";
    EXPECT_TRUE(probe.stopFlagSeen);
}

TEST(zorbthread, TerminateEndsTheThreadWithExitCodeOne)
{
    // The thread is ended only once it runs its function: one ended while the loader still
    // attaches it holds the loader lock for good, and the test program never exits.
    KernelHandle hRunning(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    zorb2::zorbthread thread(
        [](void* running) {
            SetEvent(static_cast<HANDLE>(running));
            Sleep(INFINITE);
            return 0;
        },
        static_cast<HANDLE>(hRunning));
    ASSERT_EQ(thread.Start(), 0);
    ASSERT_EQ(WaitForSingleObject(hRunning, 30000), WAIT_OBJECT_0);
    // A wait of 0 only polls: the time-out shows that the thread is still alive just before
    // Terminate.
    EXPECT_EQ(thread.WaitForExit(0), static_cast<DWORD>(WAIT_TIMEOUT));
    thread.Terminate();
    // Ending a thread from outside need not be complete when the call returns, so the exit code is
    // read only after this wait.
    EXPECT_EQ(thread.WaitForExit(INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread.GetThreadHandle(), &code);
    EXPECT_EQ(code, 1u);
}

// --- locks under contention -------------------------------------------------------------

struct Contention {
    zorb2::CSyncObject* locks[2];  // threads alternate between the two
    // Volatile makes each read and write go to memory but does not make the increment atomic; only
    // the lock under test does that.
    volatile long counter = 0;
    int rounds = 0;
    KernelHandle hStart;  // all threads begin together
};

// Splits the increment into a read and a later write so that a lock that fails to exclude loses
// counts: two threads that both read 10 both write 11, and the total ends one short.
int IncrementUnderLock(void* p)
{
    Contention* c = static_cast<Contention*>(p);
    WaitForSingleObject(c->hStart, INFINITE);
    for (int i = 0; i < c->rounds; ++i) {
        CSingleLock lock(c->locks[i & 1], true);
        // Leaving early keeps the counter below the expected total, so a failed lock shows up in
        // RunContention.
        if (!lock.IsLocked())
            return 0;
        long seen = c->counter;
        // True for rounds 0, 8, 16 and so on. These are even, so the yield happens while locks[0]
        // is held.
        if ((i & 7) == 0)
            SwitchToThread();  // let another thread try its luck in between
        c->counter = seen + 1;
    }
    return 0;
}

// Runs four threads over the two locks, which may be the same object, and expects no lost
// increment: 5000 rounds must give 20000. The shared state is on this stack frame, so every thread
// is waited for before returning.
void RunContention(zorb2::CSyncObject* a, zorb2::CSyncObject* b, int rounds)
{
    const int kThreads = 4;
    Contention c;
    c.locks[0] = a;
    c.locks[1] = b;
    c.rounds = rounds;
    c.hStart.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::vector<zorb2::zorbthread*> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.push_back(new zorb2::zorbthread(IncrementUnderLock, &c));
        EXPECT_EQ(threads.back()->Start(), 0);
    }
    // The event is manual-reset, so one call releases all the threads, including any that reach
    // their wait later.
    SetEvent(c.hStart);
    for (zorb2::zorbthread* t : threads) {
        t->WaitForExit();
        delete t;
    }
    EXPECT_EQ(c.counter, static_cast<long>(kThreads) * rounds);
}

TEST(Locks, CriticalSectionSerialisesIncrements)
{
    zorb2::CCriticalSection cs;
    RunContention(&cs, &cs, 5000);
}

TEST(Locks, UnnamedMutexSerialisesIncrements)
{
    zorb2::CMutex mutex;
    ASSERT_NE(mutex.GetHandle(), nullptr);
    RunContention(&mutex, &mutex, 1000);
}

// The process id keeps test programs running at the same time from sharing a mutex; the given word
// separates the tests within one process.
std::string UniqueName(const char* what)
{
    return std::string("Local\\ZorbThreadTest-") + what + "-" + std::to_string(GetCurrentProcessId());
}

// Two objects over one named mutex are one lock.
TEST(Locks, NamedMutexSharedByTwoObjectsSerialisesIncrements)
{
    std::string name = UniqueName("shared");
    zorb2::CMutex first(name.c_str());
    zorb2::CMutex second(name.c_str());
    ASSERT_NE(first.GetHandle(), nullptr);
    ASSERT_NE(second.GetHandle(), nullptr);
    EXPECT_NE(first.GetHandle(), second.GetHandle());
    // Each thread switches between the objects every round. If they were separate locks, an even
    // round of one thread could overlap an odd round of another and lose counts.
    RunContention(&first, &second, 1000);
}

struct TryLock {
    zorb2::CMutex* mutex;
    bool got = false;
};

// Tries the mutex without waiting and gives it back if it was obtained. It needs a second thread
// because a Windows mutex lets its owner lock it again, so a try on the holding thread would prove
// nothing. A thread that cannot start also counts as not obtained.
bool TryFromOtherThread(zorb2::CMutex* mutex)
{
    TryLock probe{mutex};
    zorb2::zorbthread thread(
        [](void* p) {
            TryLock* probe = static_cast<TryLock*>(p);
            probe->got = probe->mutex->Lock(0);
            if (probe->got)
                probe->mutex->Unlock();
            return 0;
        },
        &probe);
    if (thread.Start() != 0)
        return false;
    thread.WaitForExit();
    return probe.got;
}

TEST(Locks, NamedMutexHeldThroughOneObjectBlocksTheOther)
{
    std::string name = UniqueName("block");
    zorb2::CMutex first(name.c_str());
    zorb2::CMutex second(name.c_str());
    DebugOutputCapture capture;
    ASSERT_TRUE(first.Lock());
    EXPECT_FALSE(TryFromOtherThread(&second));
    // 0x102 is WAIT_TIMEOUT, the result of the other thread's zero wait. The search stops at the
    // parenthesis, so what follows it is not checked.
    EXPECT_NE(capture.Text().find("WaitForSingleObject() FAILED - mutex: " + name + " res: 0x102 ("), std::string::npos)
        << capture.Text();
    ASSERT_TRUE(first.Unlock());
    EXPECT_TRUE(TryFromOtherThread(&second));
}

TEST(Locks, NamedMutexIsNotInheritable)
{
    zorb2::CMutex mutex(UniqueName("inherit").c_str());
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(mutex.GetHandle(), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
}

TEST(Locks, AbandonedMutexReportsFalseAndIsNotLeftHeld)
{
    std::string name = UniqueName("abandoned");
    zorb2::CMutex mutex(name.c_str());
    // The owner ends while holding the mutex.
    zorb2::zorbthread owner(
        [](void* p) {
            static_cast<zorb2::CMutex*>(p)->Lock();
            return 0;
        },
        &mutex);
    ASSERT_EQ(owner.Start(), 0);
    owner.WaitForExit();

    DebugOutputCapture capture;
    // Windows answers the first wait after an owner's death with WAIT_ABANDONED (0x80) and still
    // makes the waiter the owner. A Lock that returns false must therefore release the mutex, or
    // the caller would hold it without knowing.
    EXPECT_FALSE(mutex.Lock(5000));
    EXPECT_NE(capture.Text().find("WaitForSingleObject() FAILED - mutex: " + name + " res: 0x80"), std::string::npos)
        << capture.Text();
    // Asked from another thread, since this one could lock the mutex again even if it still held
    // it.
    EXPECT_TRUE(TryFromOtherThread(&mutex)) << "the abandoned mutex was left held";
    EXPECT_TRUE(mutex.Lock(0));
    EXPECT_TRUE(mutex.Unlock());
}

TEST(Locks, MutexFailuresAreReportedAsFalse)
{
    DebugOutputCapture capture;
    zorb2::CMutex notOwned(UniqueName("unowned").c_str());
    // This thread never locked the mutex, and Windows lets only the owner release it.
    EXPECT_FALSE(notOwned.Unlock());
    EXPECT_NE(capture.Text().find("ReleaseMutex() FAILED - mutex: " + UniqueName("unowned") + " ("), std::string::npos)
        << capture.Text();

    // A name with a path in it cannot be created or opened.
    zorb2::CMutex broken("No\\Such\\Namespace");
    EXPECT_EQ(broken.GetHandle(), nullptr);
    EXPECT_NE(capture.Text().find("CreateMutex() FAILED - mutex: No\\Such\\Namespace ("), std::string::npos)
        << capture.Text();
    EXPECT_FALSE(broken.Lock(0));
    EXPECT_FALSE(broken.Unlock());
}

TEST(Locks, CriticalSectionIsReentrant)
{
    zorb2::CCriticalSection cs;
    CSingleLock outer(&cs, true);
    // Would block for good on a lock that is not reentrant. The two objects unlock in reverse
    // order, one leave for each enter.
    CSingleLock inner(&cs, true);
    EXPECT_TRUE(outer.IsLocked());
    EXPECT_TRUE(inner.IsLocked());
}

// --- CSingleLock ------------------------------------------------------------------------

// Counts calls and answers as told.
class FakeSync : public zorb2::CSyncObject {
public:
    bool Lock(DWORD dwTimeout) override
    {
        ++locks;
        lastTimeout = dwTimeout;
        return lockResult;
    }
    bool Unlock() override
    {
        ++unlocks;
        return unlockResult;
    }
    // The counters and the last time-out record what CSingleLock asked for; the two results are
    // set by the test and apply from the next call on.
    int locks = 0, unlocks = 0;
    DWORD lastTimeout = 0;
    bool lockResult = true, unlockResult = true;
};

TEST(CSingleLock, LocksOnlyWhenAskedAndUnlocksOnDestruction)
{
    FakeSync sync;
    {
        CSingleLock lock(&sync);
        EXPECT_FALSE(lock.IsLocked());
        EXPECT_EQ(sync.locks, 0);
        EXPECT_TRUE(lock.Unlock()) << "not held: nothing to do";
        EXPECT_EQ(sync.unlocks, 0);
        EXPECT_TRUE(lock.Lock(250));
        EXPECT_EQ(sync.lastTimeout, 250u);
    }
    // The block ended with the lock held, so the destructor made this one call; the earlier Unlock
    // on the free lock never reached the object.
    EXPECT_EQ(sync.unlocks, 1);

    {
        CSingleLock lock(&sync, true);
        EXPECT_EQ(sync.lastTimeout, INFINITE);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_TRUE(lock.Unlock());
        EXPECT_FALSE(lock.IsLocked());
    }
    // One more than before: the explicit Unlock made it, and the destructor added none.
    EXPECT_EQ(sync.unlocks, 2) << "an unlocked lock must not unlock again";
}

TEST(CSingleLock, FailedLockIsNotHeldAndNotUnlocked)
{
    FakeSync sync;
    sync.lockResult = false;
    {
        CSingleLock lock(&sync, true);
        EXPECT_FALSE(lock.IsLocked());
        EXPECT_FALSE(lock.Lock(0));
    }
    // The constructor and the explicit Lock each made an attempt: after a failure the same object
    // may try again.
    EXPECT_EQ(sync.locks, 2);
    EXPECT_EQ(sync.unlocks, 0);
}

TEST(CSingleLock, FailedUnlockLeavesItHeld)
{
    FakeSync sync;
    CSingleLock lock(&sync, true);
    // Set after construction, so the lock is truly held when the unlock fails.
    sync.unlockResult = false;
    EXPECT_FALSE(lock.Unlock());
    EXPECT_TRUE(lock.IsLocked());
    sync.unlockResult = true;
    EXPECT_TRUE(lock.Unlock());
}

// --- misuse, in a child process ----------------------------------------------------------

struct AssertCase {
    // Must match a name in the child's scenario table.
    const char* step;
    const char* text;
};

class SingleLockMisuse : public testing::TestWithParam<AssertCase> {};

TEST_P(SingleLockMisuse, EndsTheProcessWithTheReport)
{
    ChildRun run = RunChild("zorbthread_child", GetParam().step);
    EXPECT_EQ(run.exitCode, 3u) << run.text;
    // Shows that the child got as far as the failing call and did not end earlier for another
    // reason.
    EXPECT_NE(run.text.find("reached"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find(GetParam().text), std::string::npos) << run.text;
    // The heap scenario prints this only after new has returned, so its absence shows that the
    // assertion stopped the process first.
    EXPECT_EQ(run.text.find("got "), std::string::npos) << run.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, SingleLockMisuse,
                         testing::Values(AssertCase{"null-object", "pObject != NULL"},
                                         AssertCase{"lock-twice", "!m_bAcquired"},
                                         AssertCase{"on-heap", "!\"CSingleLock cannot be instantiated on the heap\""}),
                         [](const testing::TestParamInfo<AssertCase>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "lock-twice" becomes "lock_twice".
                             std::string name = info.param.step;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

}  // namespace
