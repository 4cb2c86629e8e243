/*
 * Checks ownership by its effect on a real object rather than by return values alone. The kernel
 * handle cases act on a fresh event, after which the system is asked whether the handle value is
 * still open. The pointer cases act on a stack object that counts calls, and both its balance and
 * its totals are compared. In both tables a row holds only the action and the expected outcome,
 * while the loop below it does the setup and the judging. The other handle kinds are tried one by
 * one.
 */
#include "Handles.h"
#include "RefPtr.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Whether h still names an open kernel object.
bool IsOpen(HANDLE h)
{
    DWORD flags;
    // Answers for the value, not for the object it once named. Windows may give a closed value to
    // the next handle created, so the cases ask before they open anything new.
    return GetHandleInformation(h, &flags) != FALSE;
}

HANDLE NewEvent()
{
    return CreateEventA(NULL, TRUE, FALSE, NULL);
}

// A reference-counted object that counts its own AddRef and Release calls.
struct Counted {
    long refs = 0;
    long addRefs = 0;
    long releases = 0;
    void AddRef()
    {
        ++refs;
        ++addRefs;
    }
    // Reaching zero destroys nothing: the object lives on the test's stack, so its counters can
    // still be read after the last release.
    void Release()
    {
        --refs;
        ++releases;
    }
};

}  // namespace

// Each case does something to a holder of a fresh event, and says whether the event is
// still open once the holder has gone (the case closes a detached one itself).
TEST(Handles, KernelHandleClosesWhatItHolds)
{
    const struct {
        const char* name;
        // A case sets survivor when another handle than the original event must be watched after
        // the scope, or when it detached the event; otherwise it stays NULL.
        void (*act)(KernelHandle& holder, HANDLE* survivor);
        bool openAfterScope;
    } cases[] = {
        {"scope end", [](KernelHandle&, HANDLE*) {}, false},
        {"Detach", [](KernelHandle& h, HANDLE* survivor) { *survivor = h.Detach(); }, true},
        {"Close",
         [](KernelHandle& h, HANDLE*) {
             EXPECT_TRUE(h.Close());
             EXPECT_FALSE(h.IsValid());
         },
         false},
        {"Reset to another",
         [](KernelHandle& h, HANDLE* survivor) {
             HANDLE first = h.Get();
             *survivor = NewEvent();
             // The second event was created while the first was still open, so their values differ
             // and the check below cannot be misled by a reused value.
             h.Reset(*survivor);
             EXPECT_FALSE(IsOpen(first));
             *survivor = h.Detach();
         },
         true},
        {"Reset to itself",
         [](KernelHandle& h, HANDLE* survivor) {
             // A Reset that closed the old handle before storing the new one would leave a closed
             // value here, and the open check after the scope would fail.
             h.Reset(h.Get());
             *survivor = h.Detach();
         },
         true},
        {"moved out",
         [](KernelHandle& h, HANDLE* survivor) {
             // Survivor is only a copy of the value: other still owns the event and closes it when
             // the lambda returns, hence the expected false.
             KernelHandle other(std::move(h));
             EXPECT_FALSE(h.IsValid());
             *survivor = other.Get();
             EXPECT_TRUE(IsOpen(*survivor));
         },
         false},
        {"move-assigned over another",
         [](KernelHandle& h, HANDLE* survivor) {
             KernelHandle other(NewEvent());
             HANDLE replaced = other.Get();
             other = std::move(h);
             EXPECT_FALSE(IsOpen(replaced));
             *survivor = other.Detach();
         },
         true},
        {"Receive",
         [](KernelHandle& h, HANDLE* survivor) {
             HANDLE first = h.Get();
             HANDLE* slot = h.Receive();
             EXPECT_FALSE(IsOpen(first));
             EXPECT_EQ(NULL, *slot);
             // Writes a real process handle straight into the holder's storage. The holder then
             // owns it, so this handle, not the event, must be closed after the scope.
             DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), slot, 0, FALSE,
                             DUPLICATE_SAME_ACCESS);
             *survivor = h.Get();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE event = NewEvent();
        HANDLE survivor = NULL;
        {
            KernelHandle holder(event);
            ASSERT_TRUE(holder.IsValid());
            c.act(holder, &survivor);
        }
        HANDLE watched = survivor ? survivor : event;
        EXPECT_EQ(c.openAfterScope, IsOpen(watched));
        if (c.openAfterScope)
            CloseHandle(watched);
    }
}

TEST(Handles, EmptyHoldersOfEveryKind)
{
    // INVALID_HANDLE_VALUE counts as empty just as NULL does.
    EXPECT_FALSE(KernelHandle(INVALID_HANDLE_VALUE).IsValid());
    EXPECT_FALSE(KernelHandle().IsValid());
    EXPECT_TRUE(KernelHandle().Close());
    EXPECT_FALSE(FindHandle().IsValid());
    EXPECT_FALSE(SocketHandle().IsValid());
    EXPECT_EQ(INVALID_SOCKET, SocketHandle().Get());
    EXPECT_FALSE(WsaEvent().IsValid());
    EXPECT_FALSE(ServiceHandle().IsValid());
    EXPECT_FALSE(ModuleHandle().IsValid());
    EXPECT_FALSE(GdiObject<HBRUSH>().IsValid());
}

TEST(Handles, OtherKindsCloseThroughTheirOwnCall)
{
    WSADATA data;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
    SOCKET raw;
    {
        SocketHandle s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        // The plain copy outlives the holder, so the closed socket can be queried below. That
        // query must come before WSACleanup, or it would fail for lack of Winsock instead.
        raw = s;
        ASSERT_TRUE(s.IsValid());
    }
    int type = 0, length = sizeof type;
    EXPECT_NE(0, getsockopt(raw, SOL_SOCKET, SO_TYPE, (char*)&type, &length));
    WSACleanup();

    {
        ModuleHandle module(LoadLibraryA("version.dll"));
        ASSERT_TRUE(module.IsValid());
        EXPECT_TRUE(module.Close());
    }
    {
        GdiObject<HBRUSH> brush(CreateSolidBrush(RGB(1, 2, 3)));
        HBRUSH raw = brush;
        ASSERT_TRUE(brush.IsValid());
        brush.Close();
        LOGBRUSH info;
        EXPECT_EQ(0, GetObjectA(raw, sizeof info, &info));
    }
    {
        char folder[MAX_PATH];
        GetSystemDirectoryA(folder, sizeof folder);
        WIN32_FIND_DATAA found;
        FindHandle search(FindFirstFileA((std::string(folder) + "\\*.dll").c_str(), &found));
        EXPECT_TRUE(search.IsValid());
        EXPECT_TRUE(search.Close());
    }
}

TEST(RefPtr, CountsEveryReference)
{
    const struct {
        const char* name;
        void (*act)(Counted* object);
        long addRefs, releases;
    } cases[] = {
        {"scope end", [](Counted* o) { RefPtr<Counted> p(o); }, 1, 1},
        {"Adopt takes no reference",
         [](Counted* o) {
             o->AddRef();
             RefPtr<Counted> p = RefPtr<Counted>::Adopt(o);
         },
         1, 1},
        {"copy",
         [](Counted* o) {
             RefPtr<Counted> p(o);
             RefPtr<Counted> q(p);
             EXPECT_EQ(2, o->refs);
         },
         2, 2},
        {"copy-assign",
         [](Counted* o) {
             RefPtr<Counted> p(o);
             RefPtr<Counted> q;
             q = p;
             // Assigning the same object again still adds one reference and drops one: 1 for p
             // plus 2 assignments make 3 adds, and 1 release here plus 2 at scope end make 3.
             q = p;
         },
         3, 3},
        {"move",
         [](Counted* o) {
             RefPtr<Counted> p(o);
             RefPtr<Counted> q(std::move(p));
             EXPECT_FALSE(p);
         },
         1, 1},
        {"move-assign",
         [](Counted* o) {
             RefPtr<Counted> p(o);
             RefPtr<Counted> q;
             q = std::move(p);
         },
         1, 1},
        {"Reset",
         [](Counted* o) {
             RefPtr<Counted> p(o);
             p.Reset();
             EXPECT_EQ(0, o->refs);
             EXPECT_FALSE(p);
         },
         1, 1},
        {"Detach",
         [](Counted* o) {
             RefPtr<Counted> p(o);
             // Detach gives up the pointer without releasing, so the count stays 1 and the case
             // must release it by hand.
             EXPECT_EQ(o, p.Detach());
             EXPECT_EQ(1, o->refs);
             o->Release();
         },
         1, 1},
        {"Receive",
         [](Counted* o) {
             RefPtr<Counted> p(o);
             // Receive drops the held reference before handing out the slot; the one stored there
             // is released at scope end, giving 2 and 2.
             Counted** slot = p.Receive();
             EXPECT_EQ(0, o->refs);
             o->AddRef();  // what a call that hands over a reference does
             *slot = o;
         },
         2, 2},
        {"Attach",
         [](Counted* o) {
             o->AddRef();
             RefPtr<Counted> p;
             p.Attach(o);
             EXPECT_EQ(o, p.Get());
         },
         1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Counted object;
        c.act(&object);
        EXPECT_EQ(0, object.refs);
        // A zero balance alone would miss a surplus AddRef and Release pair, so the totals are
        // compared too.
        EXPECT_EQ(c.addRefs, object.addRefs);
        EXPECT_EQ(c.releases, object.releases);
    }
}
