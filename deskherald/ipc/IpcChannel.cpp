#include "IpcChannel.h"

#include <stdio.h>
#include <string.h>

#include "SharedSecurity.h"
#include "TraceClient.h"
#include "util.h"

namespace {

const DWORD kStepMs = 100;
const int kSlotSteps = 15;   // 1.5 s for the slot
const int kReplySteps = 20;  // 2 s for the reply
// The slot of a holder that ended while the server delivers its request comes free once
// the delivery is done: a reply's time at most.
const int kDeliverySteps = kReplySteps;
const DWORD kCloseWaitMs = 10000;
const DWORD kServerStackSize = 8192;

// What a client that stopped waiting leaves in the result field: the server then frees the
// slot itself instead of signalling a reply nobody waits for.
const LONG kResultAbandoned = -12344;

// Waits for the handle and meanwhile lets messages sent to this thread through, so that a
// server closing on its window's thread does not block a delivery to that window.
bool WaitLettingSentMessagesIn(HANDLE h, DWORD dwTimeoutMs)
{
    ULONGLONG deadline = GetTickCount64() + dwTimeoutMs;
    for (;;) {
        ULONGLONG now = GetTickCount64();
        DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        DWORD wait = MsgWaitForMultipleObjects(1, &h, FALSE, left, QS_SENDMESSAGE);
        if (wait == WAIT_OBJECT_0)
            return true;
        if (wait != WAIT_OBJECT_0 + 1)
            return false;
        MSG msg;
        PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// The creation time of the process, a FILETIME as one number; 0 when it cannot be read.
LONGLONG CreationTimeOf(HANDLE hProcess)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(hProcess, &created, &exited, &kernel, &user))
        return 0;
    return static_cast<LONGLONG>(static_cast<ULONGLONG>(created.dwHighDateTime) << 32 | created.dwLowDateTime);
}

LONGLONG OwnCreationTime()
{
    static const LONGLONG s_created = CreationTimeOf(GetCurrentProcess());
    return s_created;
}

// The 64-bit time is read and written whole, on 32-bit builds too.
LONGLONG ReadCreated(IpcData* d)
{
    return InterlockedCompareExchange64(&d->nHolderCreated, 0, 0);
}

void WriteCreated(IpcData* d, LONGLONG nCreated)
{
    LONGLONG nSeen = d->nHolderCreated;
    for (;;) {
        LONGLONG nBefore = InterlockedCompareExchange64(&d->nHolderCreated, nCreated, nSeen);
        if (nBefore == nSeen)
            return;
        nSeen = nBefore;
    }
}

// False only when the id names no process that still runs or, given a creation time, one
// created at another time: the system gave the ended holder's id to a new process. One that
// may not be opened or asked (another account's) counts as running.
bool IsProcessRunning(DWORD dwPid, LONGLONG nCreated)
{
    if (dwPid == 0)
        return false;
    HANDLE hProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, dwPid);
    if (!hProcess && GetLastError() != ERROR_INVALID_PARAMETER)
        hProcess = OpenProcess(SYNCHRONIZE, FALSE, dwPid);
    if (!hProcess)
        return GetLastError() != ERROR_INVALID_PARAMETER;
    bool bRunning = WaitForSingleObject(hProcess, 0) == WAIT_TIMEOUT;
    if (bRunning && nCreated != 0) {
        LONGLONG nNow = CreationTimeOf(hProcess);
        bRunning = nNow == 0 || nNow == nCreated;
    }
    CloseHandle(hProcess);
    return bRunning;
}

// The calls of this process now waiting in any channel: while there is one, a slot held in
// this process's name is not its own.
volatile LONG s_nCallsInProgress;

struct CallInProgress {
    CallInProgress() { InterlockedIncrement(&s_nCallsInProgress); }
    ~CallInProgress() { InterlockedDecrement(&s_nCallsInProgress); }
};

const char* ClassNameOf(const char* pszName)
{
    const char* pszSlash = strrchr(pszName, '\\');
    return pszSlash ? pszSlash + 1 : pszName;
}

}  // namespace

CIpcChannel::CIpcChannel()
    : m_bServer(false),
      m_bOpened(false),
      m_bDead(false),
      m_bStopping(0),
      m_pHeader(nullptr),
      m_dwThreadId(0),
      m_phServerWnd(nullptr),
      m_nReuseSeen(0),
      m_dwDataLen(0),
      m_cds(),
      m_dwDeliveringSender(0),
      m_outcome(CALL_INVALID),
      m_bStallSeen(false),
      m_stallState(),
      m_stallSince(0)
{
    m_szName[0] = m_szObject[0] = m_szError[0] = '\0';
}

CIpcChannel::CIpcChannel(HWND hWnd) : CIpcChannel()
{
    char szClass[IPC_MAX_NAME + 2] = "";
    if (GetClassNameA(hWnd, szClass, sizeof szClass) > 0)
        SetName(szClass);
    else
        Fail("no window", 1);
}

CIpcChannel::~CIpcChannel()
{
    Close();
}

bool CIpcChannel::Fail(const char* pszReason, unsigned nStep)
{
    snprintf(m_szError, sizeof m_szError, "ipc %s@%u", pszReason, nStep);
    return false;
}

bool CIpcChannel::MakeName(const char* pszName, char* pszObject, size_t cbObject)
{
    if (!pszName || strlen(pszName) > IPC_MAX_NAME)
        return false;
    if (!IsNTVersionAtLeast(5, 0, 0))
        snprintf(pszObject, cbObject, "%s", ClassNameOf(pszName));
    else if (strchr(pszName, '\\'))
        snprintf(pszObject, cbObject, "%s", pszName);
    else
        snprintf(pszObject, cbObject, "Local\\%s", pszName);
    return true;
}

bool CIpcChannel::SetName(const char* pszName)
{
    if (!MakeName(pszName, m_szObject, sizeof m_szObject))
        return Fail("name too long", 1);
    snprintf(m_szName, sizeof m_szName, "%s", pszName);
    return true;
}

void CIpcChannel::EventName(Event e, char* pszName, size_t cbName) const
{
    const DWORD* pPair = nullptr;
    switch (e) {
    case SLOT_FREE:
        pPair = m_pHeader->adwSlotId;
        break;
    case REQUEST_READY:
        pPair = m_pHeader->adwRequestId;
        break;
    case REPLY_READY:
        pPair = m_pHeader->adwReplyId;
        break;
    default:
        pPair = m_pHeader->adwGoneId;
        break;
    }
    uint64_t product = static_cast<uint64_t>(pPair[0]) * pPair[1];
    snprintf(pszName, cbName, "%s_%08lx%08lx", m_szObject, static_cast<unsigned long>(product >> 32),
             static_cast<unsigned long>(product & 0xFFFFFFFFu));
}

DWORD CIpcChannel::MaxCopyData() const
{
    return m_dwDataLen > IPC_COPYDATA_RESERVE ? m_dwDataLen - IPC_COPYDATA_RESERVE : 0;
}

bool CIpcChannel::MapBlock(bool bServer)
{
    void* pView = MapViewOfFile(m_hMapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (!pView)
        return false;
    m_pHeader = static_cast<IpcBlockHeader*>(pView);
    MEMORY_BASIC_INFORMATION info = {};
    if (VirtualQuery(pView, &info, sizeof info) < sizeof info || info.RegionSize < IPC_HEADER_SIZE ||
        info.RegionSize - IPC_HEADER_SIZE < (bServer ? m_dwDataLen : m_pHeader->dwDataLen)) {
        // A block smaller than its header says is not ours to read.
        UnmapViewOfFile(pView);
        m_pHeader = nullptr;
        return false;
    }
    return true;
}

bool CIpcChannel::OpenEvents(bool bCreate, SECURITY_ATTRIBUTES* pSecurity)
{
    for (int e = 0; e < EVENT_COUNT; ++e) {
        char szEvent[IPC_MAX_NAME + 40];
        EventName(static_cast<Event>(e), szEvent, sizeof szEvent);
        HANDLE h = bCreate ? CreateEventA(pSecurity, e == SERVER_GONE, FALSE, szEvent)
                           : OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, szEvent);
        if (!h)
            return false;
        m_ahEvents[e].Reset(h);
    }
    return true;
}

std::vector<HANDLE> CIpcChannel::SharedObjects() const
{
    std::vector<HANDLE> objects;
    if (m_hMapping.IsValid())
        objects.push_back(m_hMapping);
    for (const KernelHandle& event : m_ahEvents)
        if (event.IsValid())
            objects.push_back(event);
    return objects;
}

bool CIpcChannel::CheckExistingBlock()
{
    IpcBlockHeader* h = m_pHeader;
    if (h->dwHeaderSize != IPC_HEADER_SIZE || h->dwDataLen != m_dwDataLen)
        return false;
    if (h->dwServerPid != 0 && h->wState == 1) {
        char szPath[MAX_PATH] = "";
        GetModuleFileNameA(NULL, szPath, sizeof szPath);
        char szStored[sizeof h->szServerPath + 1] = "";
        memcpy(szStored, h->szServerPath, sizeof h->szServerPath);
        if (_stricmp(szStored, szPath) != 0)
            return false;
    }
    return true;
}

void CIpcChannel::InitNewBlock(DWORD dwDataSize)
{
    memset(m_pHeader, 0, IPC_HEADER_SIZE);
    m_pHeader->dwHeaderSize = IPC_HEADER_SIZE;
    m_pHeader->dwDataLen = dwDataSize;
    DWORD tick = GetTickCount();
    DWORD* const pairs[EVENT_COUNT] = {m_pHeader->adwSlotId, m_pHeader->adwRequestId, m_pHeader->adwReplyId,
                                       m_pHeader->adwGoneId};
    for (DWORD i = 0; i < EVENT_COUNT; ++i) {
        pairs[i][0] = tick + i;
        pairs[i][1] = ~tick + i;
    }
}

bool CIpcChannel::Create(const char* pszName, HWND* phServerWnd, DWORD dwThreadId, DWORD dwDataSize,
                         SECURITY_ATTRIBUTES* pSecurity)
{
    if (m_bServer)
        return Fail("already created", 1);
    if (m_bOpened)
        return Fail("already opened", 1);
    if (!SetName(pszName))
        return false;
    if (dwDataSize < IPC_COPYDATA_RESERVE || dwDataSize > 0x10000000)
        return Fail("bad size", 1);
    if (!pSecurity)
        pSecurity = SharedObjectSecurity();
    m_dwDataLen = dwDataSize;

    m_hMapping.Reset(CreateFileMappingA(INVALID_HANDLE_VALUE, pSecurity, PAGE_READWRITE, 0,
                                        IPC_HEADER_SIZE + dwDataSize, m_szObject));
    bool bExisted = GetLastError() == ERROR_ALREADY_EXISTS;
    if (!m_hMapping.IsValid())
        return Fail("cant create filemap", GetLastError());
    if (!MapBlock(true)) {
        CloseHandles();
        return Fail("cant map", 1);
    }
    if (bExisted) {
        if (!CheckExistingBlock()) {
            CloseHandles();
            return Fail("map exists", 1);
        }
        TracePrintf("CIpcChannel::Create - warning map exists (%s)\n", m_szObject);
        InterlockedIncrement(&m_pHeader->nReuseCount);
    } else {
        InitNewBlock(dwDataSize);
    }
    m_pHeader->wState = 1;
    m_pHeader->wReserved10 = 0;
    m_pHeader->dwServerPid = GetCurrentProcessId();
    GetModuleFileNameA(NULL, m_pHeader->szServerPath, sizeof m_pHeader->szServerPath);
    m_nReuseSeen = m_pHeader->nReuseCount;

    if (!OpenEvents(true, pSecurity)) {
        m_pHeader->wState = 0;
        m_pHeader->dwServerPid = 0;
        CloseHandles();
        return Fail("cant create events", 1);
    }
    m_request.assign(dwDataSize, 0);
    m_phServerWnd = phServerWnd;
    m_bStopping = 0;
    m_bServer = true;
    DWORD dwServerThreadId = 0;
    m_hThread.Reset(CreateThread(NULL, kServerStackSize, ServerThread, this, 0, &dwServerThreadId));
    if (!m_hThread.IsValid()) {
        m_bServer = false;
        m_pHeader->wState = 0;
        m_pHeader->dwServerPid = 0;
        CloseHandles();
        return Fail("cant create thread", 1);
    }
    m_dwThreadId = dwThreadId ? dwThreadId : GetCurrentThreadId();
    if (bExisted) {
        ResetEvent(m_ahEvents[REQUEST_READY]);
        ResetEvent(m_ahEvents[REPLY_READY]);
        ResetEvent(m_ahEvents[SERVER_GONE]);
    }
    SetEvent(m_ahEvents[SLOT_FREE]);
    return true;
}

bool CIpcChannel::Open(const char* pszName)
{
    if (m_bServer)
        return Fail("already created", 2);
    if (pszName && !SetName(pszName))
        return false;
    if (!m_szName[0])
        return Fail("no name", 2);
    CloseHandles();
    m_bDead = false;
    m_hMapping.Reset(OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, m_szObject));
    if (!m_hMapping.IsValid())
        return Fail("cant open filemap", GetLastError());
    if (!MapBlock(false)) {
        CloseHandles();
        return Fail("cant map", 2);
    }
    const IpcBlockHeader* h = m_pHeader;
    unsigned nStep = 0;
    const char* pszFailure = nullptr;
    if (h->wState == 0)
        pszFailure = "ver dead";
    else if (h->wState > 1)
        pszFailure = "ver unknown";
    else if (h->dwHeaderSize != IPC_HEADER_SIZE)
        pszFailure = "ver unknown", nStep = 1;
    else if (h->dwServerPid == 0)
        pszFailure = "zero pid";
    if (pszFailure) {
        CloseHandles();
        return Fail(pszFailure, nStep + 2);
    }
    m_dwDataLen = h->dwDataLen;
    m_nReuseSeen = h->nReuseCount;
    m_hServerProcess.Reset(OpenProcess(SYNCHRONIZE, FALSE, h->dwServerPid));
    // A process that does not exist any more is a server that died before anyone noticed;
    // one that may not be opened (another account's) is watched through the block alone.
    bool bNoSuchProcess = !m_hServerProcess.IsValid() && GetLastError() == ERROR_INVALID_PARAMETER;
    if (!OpenEvents(false, nullptr)) {
        CloseHandles();
        return Fail("openevent error", GetLastError());
    }
    if (bNoSuchProcess) {
        MarkServerDead();
        CloseHandles();
        return Fail("deadshare", 3);
    }
    m_bOpened = true;
    return true;
}

void CIpcChannel::CloseHandles()
{
    if (m_pHeader)
        UnmapViewOfFile(m_pHeader);
    m_pHeader = nullptr;
    m_hMapping.Close();
    for (KernelHandle& h : m_ahEvents)
        h.Close();
    m_hServerProcess.Close();
    m_bOpened = false;
}

void CIpcChannel::Close()
{
    if (m_bServer) {
        CloseServer();
        return;
    }
    CloseHandles();
}

void CIpcChannel::CloseServer()
{
    InterlockedExchange(&m_bStopping, 1);
    WaitLettingSentMessagesIn(m_ahEvents[SLOT_FREE], kCloseWaitMs);
    SetEvent(m_ahEvents[REQUEST_READY]);
    bool bEnded = WaitLettingSentMessagesIn(m_hThread, kCloseWaitMs);
    m_pHeader->wState = 0;
    m_pHeader->dwServerPid = 0;
    SetEvent(m_ahEvents[REPLY_READY]);
    SetEvent(m_ahEvents[SERVER_GONE]);
    m_bServer = false;
    if (!bEnded) {
        // The thread is stuck in a delivery: its block and events stay, so that it never
        // touches memory that is gone.
        TracePrintf("CIpcChannel::Close - server thread did not end (%s)\n", m_szObject);
        m_hThread.Detach();
        m_hMapping.Detach();
        for (KernelHandle& h : m_ahEvents)
            h.Detach();
        m_pHeader = nullptr;
        return;
    }
    m_hThread.Close();
    CloseHandles();
}

// ---- Client --------------------------------------------------------------------------

CIpcChannel::WaitResult CIpcChannel::WaitForServer(Event e, int nSteps)
{
    for (int step = 0; step < nSteps; ++step) {
        // The server's death comes first, so that it wins over an event set at the same
        // time (a slot that a killed server had left free).
        bool bWatchProcess = m_hServerProcess.IsValid() && m_pHeader->nReuseCount == m_nReuseSeen;
        HANDLE handles[3] = {m_ahEvents[SERVER_GONE], m_hServerProcess, m_ahEvents[e]};
        if (!bWatchProcess)
            handles[1] = handles[2];
        DWORD nHandles = bWatchProcess ? 3 : 2;
        DWORD wait = WaitForMultipleObjects(nHandles, handles, FALSE, kStepMs);
        if (wait == WAIT_OBJECT_0 + nHandles - 1)
            return WAIT_GOT_EVENT;
        if (wait != WAIT_TIMEOUT || m_pHeader->dwServerPid == 0)
            return WAIT_SERVER_DEAD;
    }
    return WAIT_TIMED_OUT;
}

void CIpcChannel::MarkServerDead()
{
    if (m_pHeader->nReuseCount == m_nReuseSeen) {
        m_pHeader->dwServerPid = 0;
        m_pHeader->wState = 0;
    }
    SetEvent(m_ahEvents[SERVER_GONE]);
    ResetEvent(m_ahEvents[SLOT_FREE]);
    m_bDead = true;
}

void CIpcChannel::WriteRequest(int nMode, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    IpcData* d = Data();
    d->nMode = nMode;
    d->uMsg = uMsg;
    d->wParam = static_cast<DWORD>(wParam);
    d->dwData = 0;
    d->cbData = 0;
    d->lParam = 0;
    if (uMsg == WM_COPYDATA) {
        const COPYDATASTRUCT* pcds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        d->dwData = static_cast<DWORD>(pcds->dwData);
        d->cbData = pcds->cbData;
        if (pcds->cbData)
            memcpy(d->abBytes, pcds->lpData, pcds->cbData);
    } else {
        d->lParam = static_cast<DWORD>(lParam);
    }
    InterlockedExchange(&d->nResult, IPC_RESULT_PENDING);
    // Complete: from now on the server may take it, and only the server.
    InterlockedExchange(&d->nTaken, 0);
}

LRESULT CIpcChannel::TakeReply()
{
    LONG nResult = Data()->nResult;
    ReleaseSlot();
    if (nResult == IPC_RESULT_PENDING) {
        Fail("iffy result", 1);
        return 0;
    }
    if (nResult == IPC_RESULT_STOPPING) {
        m_outcome = CALL_REFUSED;
        Fail("server stopping", 1);
        return 0;
    }
    m_outcome = CALL_ANSWERED;
    return nResult;
}

void CIpcChannel::ReleaseSlot()
{
    WriteCreated(Data(), 0);
    SetEvent(m_ahEvents[SLOT_FREE]);
}

LRESULT CIpcChannel::Call(int nMode, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    m_outcome = CALL_INVALID;
    if (m_bServer || !m_pHeader) {
        Fail("not open", 3);
        return 0;
    }
    if (uMsg == WM_COPYDATA) {
        const COPYDATASTRUCT* pcds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!pcds || pcds->cbData >= MaxCopyData() || (pcds->cbData && !pcds->lpData)) {
            Fail("too large", 3);
            return 0;
        }
    }
    m_outcome = CALL_NOT_SENT;
    if (m_bDead) {
        Fail("deadshare", 1);
        return 0;
    }
    CallInProgress inProgress;
    switch (WaitForSlot()) {
    case WAIT_TIMED_OUT:
        Fail("timeout", 1);
        return 0;
    case WAIT_SERVER_DEAD:
        MarkServerDead();
        Fail("deadshare", 2);
        return 0;
    case WAIT_GOT_EVENT:
        break;
    }
    WriteRequest(nMode, uMsg, wParam, lParam);
    SetEvent(m_ahEvents[REQUEST_READY]);
    m_outcome = CALL_SENT;

    switch (WaitForServer(REPLY_READY, kReplySteps)) {
    case WAIT_GOT_EVENT:
        return TakeReply();
    case WAIT_SERVER_DEAD:
        MarkServerDead();
        Fail("senderror", 1);
        return 0;
    case WAIT_TIMED_OUT:
        break;
    }
    // Too late: the slot is left to the server, which frees it after its delivery. When
    // the server stored its result just now, its reply is on the way and taken as usual.
    if (InterlockedCompareExchange(&Data()->nResult, kResultAbandoned, IPC_RESULT_PENDING) == IPC_RESULT_PENDING) {
        Fail("iffy result", 2);
        return 0;
    }
    if (WaitForServer(REPLY_READY, 10) == WAIT_GOT_EVENT)
        return TakeReply();
    Fail("iffy result", 3);
    return 0;
}

CIpcChannel::SlotState CIpcChannel::ReadSlot() const
{
    IpcData* d = Data();
    SlotState state;
    state.nTaken = d->nTaken;
    MemoryBarrier();
    state.dwSender = d->dwSenderPid;
    state.nResult = d->nResult;
    state.nCreated = ReadCreated(d);
    MemoryBarrier();
    state.bSettled = d->nTaken == state.nTaken && state.nTaken != IPC_SLOT_CLAIMING;
    return state;
}

DWORD CIpcChannel::SlotHolderPid(const SlotState& state)
{
    // A request being written names its writer; a complete one names it in the sender field.
    LONG nTaken = state.nTaken;
    return nTaken != 0 && nTaken != IPC_REQUEST_TAKEN && nTaken != IPC_SLOT_CLAIMING ? static_cast<DWORD>(nTaken)
                                                                                      : state.dwSender;
}

bool CIpcChannel::HolderHasEnded(const SlotState& state) const
{
    DWORD dwHolder = SlotHolderPid(state);
    // This call waits for the slot, and the process makes no other: a slot in its name was
    // left by an ended process whose id the system gave to this one.
    if (dwHolder == GetCurrentProcessId() && s_nCallsInProgress == 1)
        return true;
    return !IsProcessRunning(dwHolder, state.nCreated);
}

bool CIpcChannel::SlotStalled(const SlotState& state)
{
    ULONGLONG now = GetTickCount64();
    if (!m_bStallSeen || !state.SameProgress(m_stallState)) {
        m_bStallSeen = true;
        m_stallState = state;
        m_stallSince = now;
        return false;
    }
    return now - m_stallSince >= IPC_SLOT_STALL_MS;
}

bool CIpcChannel::ClaimSlot(LONG nTakenSeen)
{
    IpcData* d = Data();
    // A client that ended while it wrote its name left the claiming mark: of the clients
    // that found it so for the bound, the one that clears it claims the slot.
    if (nTakenSeen == IPC_SLOT_CLAIMING) {
        if (InterlockedCompareExchange(&d->nTaken, 0, IPC_SLOT_CLAIMING) != IPC_SLOT_CLAIMING)
            return false;
        nTakenSeen = 0;
    }
    // The same exchange as the server's mark and every other claim: one of them wins.
    if (InterlockedCompareExchange(&d->nTaken, IPC_SLOT_CLAIMING, nTakenSeen) != nTakenSeen)
        return false;
    // The time first: whoever reads the id reads the time that goes with it.
    LONG nOwn = static_cast<LONG>(GetCurrentProcessId());
    WriteCreated(d, OwnCreationTime());
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&d->dwSenderPid), nOwn);
    InterlockedExchange(&d->nTaken, nOwn);
    return true;
}

CIpcChannel::WaitResult CIpcChannel::WaitForSlot()
{
    SlotState before = ReadSlot();
    SlotStalled(before);
    DWORD dwHolderBefore = SlotHolderPid(before);
    WaitResult wait = WaitForServer(SLOT_FREE, kSlotSteps);
    if (wait == WAIT_TIMED_OUT) {
        SlotHolder holder = TakeAbandonedSlot(dwHolderBefore, false);
        if (holder == HOLDER_PASSING) {
            wait = WaitForServer(SLOT_FREE, kDeliverySteps);
            if (wait == WAIT_TIMED_OUT)
                holder = TakeAbandonedSlot(0, true);
        }
        if (wait == WAIT_TIMED_OUT) {
            if (holder != HOLDER_REPLACED)
                return WAIT_TIMED_OUT;
            m_bStallSeen = false;
            return WAIT_GOT_EVENT;
        }
    }
    if (wait != WAIT_GOT_EVENT)
        return wait;
    // Said at once, so that a client that finds the slot taken can tell whether its holder
    // still runs and whether its request is complete. A client that judged the last holder
    // ended may have taken the slot over just now: then it is that client's to free.
    LONG nTaken = Data()->nTaken;
    if (nTaken == IPC_SLOT_CLAIMING || !ClaimSlot(nTaken))
        return WAIT_TIMED_OUT;
    m_bStallSeen = false;
    return WAIT_GOT_EVENT;
}

CIpcChannel::SlotHolder CIpcChannel::TakeAbandonedSlot(DWORD dwHolderBefore, bool bLastTry)
{
    SlotState now = ReadSlot();
    bool bStalled = SlotStalled(now);
    // While the server delivers, the slot is its own: it frees it once the delivery is done.
    bool bDelivering = now.nTaken == IPC_REQUEST_TAKEN &&
                       (now.nResult == IPC_RESULT_PENDING || now.nResult == kResultAbandoned);
    DWORD dwHolder = SlotHolderPid(now);
    if (!bStalled || bDelivering) {
        // A client writing its name: the slot moves on.
        if (!now.bSettled)
            return bLastTry ? HOLDER_RUNNING : HOLDER_PASSING;
        if (!HolderHasEnded(now)) {
            // Another holder than the one waited for: the slot moves on (clients that found
            // the same ended holder, one of which took it over), so it comes free soon.
            return !bLastTry && dwHolder != dwHolderBefore ? HOLDER_PASSING : HOLDER_RUNNING;
        }
        if (now.nTaken == IPC_REQUEST_TAKEN && (!bLastTry || bDelivering))
            return HOLDER_PASSING;
    }
    // Of the server and the clients that found the same holder, one wins. The holder's
    // unsignalled request, perhaps half written, is dropped.
    if (!ClaimSlot(now.nTaken))
        return HOLDER_PASSING;
    // A reply the holder never took must not pass for ours.
    ResetEvent(m_ahEvents[REPLY_READY]);
    TracePrintf("CIpcChannel::Call - slot of %s process %lu taken over (%s)\n", bStalled ? "stalled" : "ended",
                static_cast<unsigned long>(dwHolder), m_szObject);
    return HOLDER_REPLACED;
}

bool CIpcChannel::IsConnected(DWORD dwTimeoutMs)
{
    if (m_bServer)
        return m_bStopping == 0;
    if (m_pHeader && m_pHeader->wState == 1 && !m_bDead && m_pHeader->nReuseCount == m_nReuseSeen &&
        m_pHeader->dwServerPid != 0)
        return true;
    if (!m_szName[0])
        return false;
    ULONGLONG deadline = GetTickCount64() + dwTimeoutMs;
    for (;;) {
        if (Open(nullptr))
            return true;
        if (GetTickCount64() >= deadline)
            break;
        Sleep(20);
    }
    return FindClassWindow(dwTimeoutMs) != NULL;
}

HWND CIpcChannel::FindClassWindow(DWORD dwTimeoutMs) const
{
    if (!m_szName[0])
        return NULL;
    const char* pszClass = ClassNameOf(m_szName);
    ULONGLONG deadline = GetTickCount64() + dwTimeoutMs;
    for (;;) {
        HWND hWnd = FindWindowA(pszClass, NULL);
        if (hWnd || GetTickCount64() >= deadline)
            return hWnd;
        Sleep(50);
    }
}

// ---- Server --------------------------------------------------------------------------

DWORD WINAPI CIpcChannel::ServerThread(LPVOID pThis)
{
    static_cast<CIpcChannel*>(pThis)->Serve();
    return 0;
}

void CIpcChannel::Serve()
{
    for (;;) {
        if (WaitForSingleObject(m_ahEvents[REQUEST_READY], INFINITE) != WAIT_OBJECT_0)
            return;
        IpcData* d = Data();
        if (m_bStopping) {
            if (InterlockedCompareExchange(&d->nResult, IPC_RESULT_STOPPING, IPC_RESULT_PENDING) == IPC_RESULT_PENDING)
                SetEvent(m_ahEvents[REPLY_READY]);
            return;
        }
        // Marked before anything is read: a client that finds the slot's holder ended takes
        // the slot over only while the mark is absent. A wake without a complete request
        // (a signal that came after its request was delivered, or one of an ended holder
        // whose slot was taken over) delivers nothing.
        if (InterlockedCompareExchange(&d->nTaken, IPC_REQUEST_TAKEN, 0) != 0)
            continue;
        DWORD dwSender = d->dwSenderPid;
        LONGLONG nCreated = ReadCreated(d);
        LONG nResult = static_cast<LONG>(DeliverCopy());
        // The two values that mean "no result yet" to a client are not results.
        if (nResult == IPC_RESULT_PENDING || nResult == kResultAbandoned)
            nResult = 0;
        bool bWaited =
            InterlockedCompareExchange(&d->nResult, nResult, IPC_RESULT_PENDING) == IPC_RESULT_PENDING;
        // A client that stopped waiting, or whose process ended (logoff, Task Manager)
        // while it held the slot, takes no reply: the slot is ours to free. Its id may name
        // a new process by now; the creation time tells them apart.
        if (bWaited && IsProcessRunning(dwSender, nCreated))
            SetEvent(m_ahEvents[REPLY_READY]);
        else
            ReleaseSlot();
    }
}

HWND CIpcChannel::ServerWindow() const
{
    HWND hWnd = m_phServerWnd ? *m_phServerWnd : NULL;
    if (hWnd && IsWindow(hWnd))
        return hWnd;
    return FindClassWindow(500);
}

LRESULT CIpcChannel::DeliverCopy()
{
    // The request is copied out first: the block may change while it is delivered.
    const IpcData* d = Data();
    IpcData request;
    memcpy(&request, d, IPC_DATA_HEADER_SIZE);
    LPARAM lParam = request.lParam;
    if (request.uMsg == WM_COPYDATA) {
        if (request.cbData >= MaxCopyData())
            return 0;
        memcpy(m_request.data(), d->abBytes, request.cbData);
        m_cds.dwData = request.dwData;
        m_cds.cbData = request.cbData;
        m_cds.lpData = request.cbData ? m_request.data() : nullptr;
        m_dwDeliveringSender = request.dwSenderPid;
        lParam = reinterpret_cast<LPARAM>(&m_cds);
    }
    switch (request.nMode) {
    case IPC_POST_THREAD:
        return PostThreadMessageA(m_dwThreadId, request.uMsg, request.wParam, lParam);
    case IPC_SEND: {
        HWND hWnd = ServerWindow();
        return hWnd ? SendMessageA(hWnd, request.uMsg, request.wParam, lParam) : 0;
    }
    case IPC_POST: {
        HWND hWnd = ServerWindow();
        return hWnd ? PostMessageA(hWnd, request.uMsg, request.wParam, lParam) : 0;
    }
    default:
        return -1;
    }
}

// ---- Sending through a channel -------------------------------------------------------

LRESULT IpcSendMessage(CIpcChannel& channel, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (channel.IsConnected(100) && channel.HasBlock())
        return channel.Call(IPC_SEND, uMsg, wParam, lParam);
    HWND hWnd = channel.FindClassWindow(500);
    return hWnd ? SendMessageA(hWnd, uMsg, wParam, lParam) : -1;
}

BOOL IpcPostMessage(CIpcChannel& channel, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (channel.IsConnected(100) && channel.HasBlock())
        return static_cast<BOOL>(channel.Call(IPC_POST, uMsg, wParam, lParam));
    HWND hWnd = channel.FindClassWindow(500);
    return hWnd ? PostMessageA(hWnd, uMsg, wParam, lParam) : FALSE;
}

BOOL IpcPostThreadMessage(CIpcChannel& channel, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (channel.IsConnected(100) && channel.HasBlock())
        return static_cast<BOOL>(channel.Call(IPC_POST_THREAD, uMsg, wParam, lParam));
    DWORD dwThreadId = channel.ServerThreadId();
    return dwThreadId ? PostThreadMessageA(dwThreadId, uMsg, wParam, lParam) : FALSE;
}

CIpcClient::CIpcClient(const char* pszName)
{
    m_channel.Open(pszName);
}

CIpcClient::CIpcClient(HWND hWnd) : m_channel(hWnd)
{
    m_channel.Open(nullptr);
}
