// Reference counting, the library's zero-filling allocation, the per-thread data holders
// (and the library's thread attach/detach signals) and the worker thread handshake.
#include "Refcount.h"
#include "ReportChild.h"
#include "ScopedHandle.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <string.h>

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// --- reference counting -------------------------------------------------------------

struct Counted : ZorbEventData {
    // The counter lives outside the object because it is read after the object is gone, so it must
    // outlive the object.
    explicit Counted(int* pDestroyed) : m_pDestroyed(pDestroyed) {}
    ~Counted() override { ++*m_pDestroyed; }
    int* m_pDestroyed;
};

TEST(ZorbRefCount, StartsWithoutOwnerAndAddRefReturnsOne)
{
    int destroyed = 0;
    Counted* obj = new Counted(&destroyed);
    // A new object has no owner and a count of 0, so whoever creates it must take a reference
    // before calling Release.
    EXPECT_EQ(obj->GetRefCount(), 0);
    for (int i = 0; i < 5; ++i)
        obj->AddRef();
    // AddRef does not return the count: this is the sixth reference and the result is still 1.
    // Release does return what is left, here 5 and then 4.
    EXPECT_EQ(obj->AddRef(), 1);
    EXPECT_EQ(obj->GetRefCount(), 6);
    EXPECT_EQ(obj->Release(), 5);
    EXPECT_EQ(obj->Release(nullptr), 4);
    EXPECT_EQ(destroyed, 0);
    // The loop stops at 1 because the last Release destroys the object, and asking it for its
    // count after that would read freed memory.
    while (obj->GetRefCount() > 1)
        obj->Release();
    EXPECT_EQ(obj->Release(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(ZorbRefCount, ReleaseWithArgumentDestroysAtZero)
{
    int destroyed = 0;
    Counted* obj = new Counted(&destroyed);
    obj->AddRef();
    int someone = 0;
    // The argument does not change the counting: this Release takes the count from 1 to 0 and
    // destroys the object like the plain form.
    EXPECT_EQ(obj->Release(&someone), 0);
    EXPECT_EQ(destroyed, 1);
}

const int kRounds = 20000;

DWORD WINAPI AddRefAndRelease(LPVOID p)
{
    ZorbRefCount* obj = static_cast<ZorbRefCount*>(p);
    // Every round is balanced, so a thread leaves the count as it found it. With four threads that
    // makes 80000 pairs, and one lost update would leave a count other than 1 or destroy the
    // object early.
    for (int r = 0; r < kRounds; ++r) {
        obj->AddRef();
        obj->Release();
    }
    return 0;
}

TEST(ZorbRefCount, ConcurrentAddRefAndReleaseKeepTheCount)
{
    int destroyed = 0;
    Counted* obj = new Counted(&destroyed);
    obj->AddRef();  // the test's own reference keeps it alive
    const int kThreads = 4;
    // The first vector owns the thread handles and closes them at the end of the test. The second
    // holds the same handles as plain values, because WaitForMultipleObjects needs an array of
    // them.
    std::vector<KernelHandle> threads;
    std::vector<HANDLE> running;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back(CreateThread(nullptr, 0, AddRefAndRelease, obj, 0, nullptr));
        ASSERT_NE(threads.back().Get(), nullptr);
        running.push_back(threads.back());
    }
    // TRUE waits for all the threads. The checks below and the last Release are valid only once no
    // thread can touch the object any more.
    WaitForMultipleObjects(kThreads, running.data(), TRUE, INFINITE);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(obj->GetRefCount(), 1);
    obj->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST(ZorbEventData, AddRefForRecordsTheFirstPairPerHolder)
{
    int destroyed = 0;
    Counted* data = new Counted(&destroyed);
    // Only the addresses of these variables matter: they stand for two different holders, and
    // their values are not used.
    int a = 0, b = 0;
    EXPECT_EQ(data->AddRefFor(&a), 1);
    EXPECT_EQ(data->AddRefFor(&b), 1);
    EXPECT_EQ(data->AddRefFor(&a), 1);
    // Each of the three calls adds a reference, but the second one for the same holder makes no
    // new pair, so the map has two entries. The stored value is 1, the result of AddRef, and not
    // the number of references the holder has.
    EXPECT_EQ(data->GetRefCount(), 3);
    ASSERT_EQ(data->m_RefMap.size(), 2u);
    EXPECT_EQ(data->m_RefMap[&a], 1);

    // ReleaseFor keeps the pair and returns what Release returns.
    EXPECT_EQ(data->ReleaseFor(&a), 2);
    EXPECT_EQ(data->m_RefMap.count(&a), 1u);
    EXPECT_EQ(data->ReleaseFor(&b), 1);
    EXPECT_EQ(destroyed, 0);
    // This works because the first release for the same holder left its pair in the map. It gives
    // up the last reference, so the map must not be read afterwards.
    EXPECT_EQ(data->ReleaseFor(&a), 0);
    EXPECT_EQ(destroyed, 1);
}

// --- allocation ----------------------------------------------------------------------

const size_t kSizes[] = {1, 10, 24, 100, 4096, 65536, 1 << 20};

bool AllZero(const void* p, size_t n)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i])
            return false;
    return true;
}

// A block freed with garbage in it usually comes straight back for the next request of
// the same size: the run time's new would hand the garbage on.
TEST(Allocation, EveryFormOfNewZeroFillsReusedMemory)
{
    // Each form of new gets its own freshly dirtied block. Filling the block with 0xCD just before
    // it is freed is what lets the check tell zero-filling from memory that happened to be clean.
    for (size_t n : kSizes) {
        SCOPED_TRACE(n);
        for (int form = 0; form < 4; ++form) {
            SCOPED_TRACE(form);
            void* dirty = malloc(n);
            ASSERT_NE(dirty, nullptr);
            memset(dirty, 0xCD, n);
            free(dirty);
            void* p = nullptr;
            switch (form) {
            case 0:
                p = new char[n];
                break;
            case 1:
                p = operator new(n);
                break;
            case 2:
                p = new (std::nothrow) char[n];
                break;
            case 3:
                p = operator new(n, std::nothrow);
                break;
            }
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(AllZero(p, n));
            // Each block goes back through the form of delete that matches its new, since mixing
            // the array, plain and nothrow forms is undefined.
            switch (form) {
            case 0:
                delete[] static_cast<char*>(p);
                break;
            case 1:
                operator delete(p);
                break;
            case 2:
                delete[] static_cast<char*>(p);
                break;
            case 3:
                operator delete(p, std::nothrow);
                break;
            }
        }
    }
}

TEST(Allocation, NewAfterDeleteOfFilledBlockIsZero)
{
    for (size_t n : kSizes) {
        SCOPED_TRACE(n);
        char* p = new char[n];
        // Here the garbage passes through the library's own new and delete instead of malloc and
        // free, so a block reused by them must be cleared again.
        memset(p, 0x5A, n);
        delete[] p;
        char* q = new char[n];
        EXPECT_TRUE(AllZero(q, n));
        delete[] q;
    }
}

// The members have no initializers, so new Plain writes nothing itself and the zeros can come only
// from the allocation. The check covers the whole object, including the padding before the double.
struct Plain {
    int a;
    double b;
    char c[40];
};

// An alignment of 64 is above what plain new promises, so this type goes through the aligned forms
// of operator new. They must zero the memory as well as align it.
struct alignas(64) OverAligned {
    char bytes[200];
};

TEST(Allocation, ObjectsAndContainersGetZeroedMemory)
{
    // Blocks are filled with garbage before they are freed, so later rounds are likely to be given
    // used memory.
    for (int round = 0; round < 8; ++round) {
        Plain* p = new Plain;
        EXPECT_TRUE(AllZero(p, sizeof(*p)));
        memset(p, 0xEE, sizeof(*p));
        delete p;

        OverAligned* o = new OverAligned;
        EXPECT_EQ(reinterpret_cast<UINT_PTR>(o) % 64, 0u);
        EXPECT_TRUE(AllZero(o, sizeof(*o)));
        memset(o, 0xEE, sizeof(*o));
        delete o;

        std::vector<int> v;
        // reserve gets memory but constructs no elements, so this looks at the raw block the
        // container was given. The assign afterwards leaves -1 in it for the next round.
        v.reserve(64);
        EXPECT_TRUE(AllZero(v.data(), 64 * sizeof(int)));
        v.assign(64, -1);
    }
}

TEST(Allocation, ZeroBytesGiveDistinctBlocks)
{
    // Even a request for no bytes must give a pointer that is not null and differs from other live
    // blocks, and each must still be deleted.
    char* a = new char[0];
    char* b = new char[0];
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    delete[] a;
    delete[] b;
}

TEST(Allocation, ZorbAllocZeroedGivesZeroedPlainBuffer)
{
    for (size_t n : kSizes) {
        SCOPED_TRACE(n);
        void* dirty = malloc(n);
        memset(dirty, 0xAB, n);
        free(dirty);
        void* p = ZorbAllocZeroed(n);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(AllZero(p, n));
        // This buffer belongs to the C heap: it is released with free, not with delete.
        free(p);
    }
}

// --- programming errors, in a child process ------------------------------------------

struct AssertCase {
    // The step is the scenario name passed to the child program. The text is the expression its
    // assertion report must show.
    const char* step;
    const char* text;
};

class RefcountAssertions : public testing::TestWithParam<AssertCase> {};

TEST_P(RefcountAssertions, EndTheProcessWithTheReport)
{
    // The child takes the failure because it ends the process, and in this one it would end the
    // whole test run. Exit code 3 shows the assertion ended it, and "reached" shows that the
    // preparation before the failing call had succeeded.
    ChildRun run = RunChild("Refcount_child", GetParam().step);
    EXPECT_EQ(run.exitCode, 3u) << run.text;
    EXPECT_NE(run.text.find("reached"), std::string::npos) << run.text;
    // The report's whole expression line: a short text such as "p" is found in any output.
    std::string expression = std::string("Expression: ") + GetParam().text;
    size_t at = run.report.find(expression);
    // The position is used to find the end of the match, so the test must stop here if the text
    // was not found.
    ASSERT_NE(at, std::string::npos) << run.text;
    size_t end = at + expression.size();
    // The expression must end its line: without this, the text "p" would also match "p < ep".
    EXPECT_TRUE(end == run.report.size() || strchr("\r\n", run.report[end])) << run.report;
    // The two huge allocations print "got " only if they return, so its absence shows that the
    // call did not come back.
    EXPECT_EQ(run.text.find("got "), std::string::npos) << run.text;
}

// The number for new-huge is half of the largest size_t, rounded down, so the expected text fits a
// build with 64-bit sizes.
INSTANTIATE_TEST_SUITE_P(Cases, RefcountAssertions,
                         testing::Values(AssertCase{"addref-null", "pObj"}, AssertCase{"release-null", "pObj"},
                                         AssertCase{"release-unknown", "!(i == m_RefMap.end())"},
                                         AssertCase{"new-huge", "Can't alloc 9223372036854775807 bytes"},
                                         AssertCase{"alloc-huge", "p"}, AssertCase{"holders-21", "p < ep"}),
                         [](const testing::TestParamInfo<AssertCase>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "addref-null" becomes "addref_null".
                             std::string name = info.param.step;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

// --- per-thread data -----------------------------------------------------------------

// What the holders' callbacks saw, in order.
struct CallbackLog {
    struct Entry {
        ThreadDataHolder* holder;
        int attach;
        DWORD tid;
    };
    std::vector<Entry> entries;
    // Guards entries, because callbacks run on the thread that starts or ends and may overlap with
    // each other and with the test's own reads.
    CRITICAL_SECTION cs;
    CallbackLog() { InitializeCriticalSection(&cs); }
    ~CallbackLog() { DeleteCriticalSection(&cs); }
    void Add(ThreadDataHolder* h, int attach)
    {
        EnterCriticalSection(&cs);
        entries.push_back({h, attach, GetCurrentThreadId()});
        LeaveCriticalSection(&cs);
    }
    // Matches holder, direction and thread together, so callbacks for other threads of the process
    // do not disturb the result.
    int Count(ThreadDataHolder* h, int attach, DWORD tid)
    {
        EnterCriticalSection(&cs);
        int n = 0;
        for (const Entry& e : entries)
            n += e.holder == h && e.attach == attach && e.tid == tid;
        LeaveCriticalSection(&cs);
        return n;
    }
};

// The callback receives only the holder and the direction, so it reaches the log through this
// pointer. The pointer is set before the test body and cleared after it, and holders must be gone
// by then because destroying one runs the callback.
CallbackLog* g_log;

struct ThreadRecord {
    DWORD tid;
};

// The usual callback: data made on attach, dropped on detach.
void RecordingCallback(ThreadDataHolder* holder, int attach)
{
    g_log->Add(holder, attach);
    if (attach) {
        holder->Set(new ThreadRecord{GetCurrentThreadId()});
    } else {
        // The record is fetched before Remove drops the entry and deleted afterwards, so the
        // holder does not keep a pointer to freed memory. Remove itself does not free the record.
        ThreadRecord* rec = static_cast<ThreadRecord*>(holder->Get());
        holder->Remove();
        delete rec;
    }
}

class ThreadDataHolderTest : public testing::Test {
protected:
    void SetUp() override { g_log = &m_log; }
    void TearDown() override { g_log = nullptr; }
    CallbackLog m_log;
};

TEST_F(ThreadDataHolderTest, ConstructionAndDestructionSignalTheCallingThread)
{
    DWORD me = GetCurrentThreadId();
    ThreadDataHolder* holder = new ThreadDataHolder(RecordingCallback);
    // The constructor runs the callback for the calling thread before it returns, so the record is
    // there at once without a call to Set.
    EXPECT_EQ(m_log.Count(holder, 1, me), 1);
    ASSERT_NE(holder->Get(), nullptr);
    EXPECT_EQ(static_cast<ThreadRecord*>(holder->Get())->tid, me);
    EXPECT_EQ(holder->Get(me), holder->Get());
    EXPECT_EQ(holder->GetCount(), 1);
    delete holder;
    // The holder is gone by now and its pointer serves only as a key to find log entries.
    EXPECT_EQ(m_log.Count(holder, 0, me), 1);
}

DWORD WINAPI ReportOwnRecord(LPVOID p)
{
    auto* holder = static_cast<ThreadDataHolder*>(p);
    ThreadRecord* rec = static_cast<ThreadRecord*>(holder->Get());
    // The thread makes no record itself, so exit code 1 shows that the attach callback ran on this
    // thread before its routine started.
    return rec && rec->tid == GetCurrentThreadId() ? 1 : 0;
}

// The library's module hook announces every new thread and its end to the holders.
TEST_F(ThreadDataHolderTest, ThreadsGetAndLoseTheirDataAutomatically)
{
    ThreadDataHolder holder(RecordingCallback);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        DWORD tid = 0;
        KernelHandle h(CreateThread(nullptr, 0, ReportOwnRecord, &holder, 0, &tid));
        ASSERT_NE(h.Get(), nullptr);
        // The handle is signalled only once the thread has ended, so its detach callback has
        // already run when the log and the entry are checked.
        WaitForSingleObject(h, INFINITE);
        DWORD code = 0;
        GetExitCodeThread(h, &code);
        h.Close();
        EXPECT_EQ(code, 1u) << "the thread had no data of its own";
        EXPECT_EQ(m_log.Count(&holder, 1, tid), 1);
        EXPECT_EQ(m_log.Count(&holder, 0, tid), 1);
        EXPECT_FALSE(holder.HasData(tid));
    }
    // Threads the system starts in the process have entries of their own, so the count
    // says little; the constructing thread's entry is still there.
    EXPECT_TRUE(holder.HasData());
}

TEST_F(ThreadDataHolderTest, SetAgainRunsTheDetachPassFirst)
{
    DWORD me = GetCurrentThreadId();
    ThreadDataHolder a(RecordingCallback);
    ThreadDataHolder b(RecordingCallback);
    ThreadDataHolder c(RecordingCallback);
    // Remove would lose the only pointer to the record, so it is deleted first.
    delete static_cast<ThreadRecord*>(c.Get());
    c.Remove();  // c has nothing for this thread: its callback must not run
    size_t before = m_log.entries.size();

    ThreadRecord* fresh = new ThreadRecord{me};
    // The holder already has data, so Set first runs the detach pass for the thread: the callbacks
    // of a and b delete their records, and c is passed over. The new record is stored only after
    // that, or the callback would have deleted it too. The log grows by exactly two.
    a.Set(fresh);

    EXPECT_EQ(a.GetCount(), 1);
    EXPECT_EQ(a.Get(), fresh);
    EXPECT_FALSE(b.HasData());
    ASSERT_EQ(m_log.entries.size() - before, 2u);
    EXPECT_EQ(m_log.Count(&a, 0, me), 1);
    EXPECT_EQ(m_log.Count(&b, 0, me), 1);
    EXPECT_EQ(m_log.Count(&c, 0, me), 0);
}

TEST_F(ThreadDataHolderTest, SignalDetachCallsOnlyHoldersWithData)
{
    DWORD me = GetCurrentThreadId();
    ThreadDataHolder a(RecordingCallback);
    ThreadDataHolder b(RecordingCallback);
    delete static_cast<ThreadRecord*>(b.Get());
    b.Remove();
    // A signal of 0 reaches only holders with data for this thread, so b is passed over. A signal
    // of 1 calls both, whether or not they have data, which makes two attach entries for each: one
    // from construction and one from here.
    SignalThreadDataHolders(0);
    EXPECT_EQ(m_log.Count(&a, 0, me), 1);
    EXPECT_EQ(m_log.Count(&b, 0, me), 0);
    EXPECT_FALSE(a.HasData());
    SignalThreadDataHolders(1);
    EXPECT_EQ(m_log.Count(&a, 1, me), 2);
    EXPECT_EQ(m_log.Count(&b, 1, me), 2);
    EXPECT_TRUE(a.HasData());
    EXPECT_TRUE(b.HasData());
}

TEST_F(ThreadDataHolderTest, TwentyHoldersCanBeRegistered)
{
    std::vector<std::unique_ptr<ThreadDataHolder>> holders;
    for (int i = 0; i < ThreadDataHolder::MaxHolders; ++i)
        holders.emplace_back(new ThreadDataHolder(RecordingCallback));
    for (auto& h : holders)
        EXPECT_TRUE(h->HasData());
    // Destroying the holders must give their slots back. If any stayed taken, the second round
    // would go over the limit and end the process through the assertion.
    holders.clear();
    // Every slot is free again.
    for (int i = 0; i < ThreadDataHolder::MaxHolders; ++i)
        holders.emplace_back(new ThreadDataHolder(RecordingCallback));
}

DWORD WINAPI SetFromOtherThread(LPVOID p)
{
    // The thread's own id is stored as the pointer value, so nothing has to be allocated or freed
    // and the test can tell whose entry it reads.
    static_cast<ThreadDataHolder*>(p)->Set(reinterpret_cast<void*>(static_cast<UINT_PTR>(GetCurrentThreadId())));
    return 0;
}

TEST(ThreadDataHolderWithoutCallback, SetReplacesAndThreadsStayApart)
{
    ThreadDataHolder holder;
    int first = 0, second = 0;
    EXPECT_EQ(holder.Get(), nullptr);
    holder.Set(&first);
    // Without a callback there is no detach pass: the new pointer replaces the old one in the same
    // entry, and the count stays at 1.
    holder.Set(&second);
    EXPECT_EQ(holder.GetCount(), 1);
    EXPECT_EQ(holder.Get(), &second);

    DWORD tid = 0;
    KernelHandle h(CreateThread(nullptr, 0, SetFromOtherThread, &holder, 0, &tid));
    ASSERT_NE(h.Get(), nullptr);
    WaitForSingleObject(h, INFINITE);
    h.Close();
    // Not registered: the thread's end does not touch its entry.
    EXPECT_EQ(holder.GetCount(), 2);
    // The entry is still found by the id of a thread that has ended, so without a callback someone
    // has to remove such data by hand.
    EXPECT_EQ(holder.Get(tid), reinterpret_cast<void*>(static_cast<UINT_PTR>(tid)));
    EXPECT_EQ(holder.Get(), &second);

    holder.Remove();
    // The second Remove finds no entry for this thread and changes nothing. The other thread's
    // entry remains, which is the 1 counted next.
    holder.Remove();
    EXPECT_EQ(holder.GetCount(), 1);
    EXPECT_EQ(holder.Get(), nullptr);
}

// --- worker threads ------------------------------------------------------------------

struct WorkerProbe {
    LONG setUp = 0;
    DWORD tid = 0;
    KernelHandle hGo;
};
// The thread routine is given the worker as its parameter, so the probe is reached through this
// pointer, which must be set before Start.
WorkerProbe* g_probe;

DWORD WINAPI ProbeRoutine(LPVOID p)
{
    WorkerThread* worker = static_cast<WorkerThread*>(p);
    g_probe->tid = GetCurrentThreadId();
    Sleep(20);  // a slow set-up: Start must still wait for it
    // The id and the flag are written before the ready signal. Start returns only after that
    // signal, so the test can read both without a lock.
    InterlockedExchange(&g_probe->setUp, 1);
    worker->SignalReady();
    // Holds the thread back until the test sets the event. Without this wait the worker might
    // already be done when the test checks that it is not.
    WaitForSingleObject(g_probe->hGo, INFINITE);
    worker->SignalDone();
    return 0;
}

TEST(WorkerThread, StartWaitsForReadyAndOwnerWaitsForDone)
{
    WorkerProbe probe;
    // A manual-reset event that starts unsignalled: once set it stays set, even if the thread
    // begins to wait later.
    probe.hGo.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    g_probe = &probe;
    WorkerThread* worker = new WorkerThread(nullptr, false);
    KernelHandle h(worker->Start(ProbeRoutine, true, 0));
    ASSERT_NE(h.Get(), nullptr);
    EXPECT_EQ(probe.setUp, 1);
    EXPECT_EQ(worker->GetThreadId(), probe.tid);
    EXPECT_FALSE(worker->IsDone());

    SetEvent(probe.hGo);
    // WaitAnyDone is not told which worker to wait for, so its return does not prove that this one
    // is done, and the state is checked again each time round.
    while (!worker->IsDone())
        WorkerThread::WaitAnyDone();
    // Being done is signalled from inside the routine, while the thread is still running. The
    // worker is deleted only after the thread itself has ended.
    WaitForSingleObject(h, INFINITE);
    h.Close();
    delete worker;
}

DWORD WINAPI GiveUpRoutine(LPVOID p)
{
    static_cast<WorkerThread*>(p)->SignalDone();  // set-up failed: no ready
    return 0;
}

DWORD WINAPI VanishRoutine(LPVOID)
{
    return 0;  // neither ready nor done
}

TEST(WorkerThread, StartReturnsWhenTheThreadEndsWithoutReady)
{
    for (LPTHREAD_START_ROUTINE routine : {GiveUpRoutine, VanishRoutine}) {
        WorkerThread worker(nullptr, true);
        // If Start waited for the ready signal alone, either routine would hang it for good. It
        // must also notice the end of the thread, and it still returns a valid handle.
        KernelHandle h(worker.Start(routine, true, 0));
        ASSERT_NE(h.Get(), nullptr);
        WaitForSingleObject(h, INFINITE);
    }
}

TEST(WorkerThread, CountsOnlyCountedWorkers)
{
    // Counts are compared with the starting value, so workers left from elsewhere do not matter.
    // Passing true as the second argument keeps a worker out of the count, and leaving the block
    // takes the counted ones off again.
    LONG base = WorkerThread::CountWorkers();
    {
        WorkerThread counted(nullptr, false);
        EXPECT_EQ(WorkerThread::CountWorkers(), base + 1);
        WorkerThread uncounted(nullptr, true);
        EXPECT_EQ(WorkerThread::CountWorkers(), base + 1);
        WorkerThread another(nullptr, false);
        EXPECT_EQ(WorkerThread::CountWorkers(), base + 2);
    }
    EXPECT_EQ(WorkerThread::CountWorkers(), base);
}

TEST(WorkerThread, HoldsOneReferenceOnItsEventData)
{
    int destroyed = 0;
    Counted* kept = new Counted(&destroyed);
    kept->AddRef();
    {
        WorkerThread worker(kept, true);
        EXPECT_EQ(worker.GetEventData(), kept);
        // One reference is the test's and one the worker's. The worker gives up its own when it is
        // destroyed, so the data survives with a count of 1.
        EXPECT_EQ(kept->GetRefCount(), 2);
    }
    EXPECT_EQ(kept->GetRefCount(), 1);
    kept->Release();
    EXPECT_EQ(destroyed, 1);

    // Handed over with no owner, the data goes with the worker.
    destroyed = 0;
    {
        // The data starts with a count of 0, so the worker's reference is the only one. Its
        // release takes the count back to 0 and destroys the data, and the caller must not delete
        // it as well.
        WorkerThread worker(new Counted(&destroyed), true);
    }
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
