// CIpcChannel: window messages from client processes to a server process on the same
// machine, through a named shared block and four named events, so that a message reaches
// the server's window or thread across sessions, where a window handle is of no use.
//
// The server (Create) owns the block and a thread that delivers each request to its
// window (send or post) or thread (post); clients (Open) take the block's one slot, write
// a request, wait for the reply and free the slot. Waits are bounded: 1.5 s for the slot,
// 2 s for the reply. The server marks each request as taken and copies it out of the block
// before it delivers it, and a client that stops waiting for the reply leaves the slot for
// the server to free once the delivery is done, so that the next client never overwrites a
// request that is still being delivered nor takes an earlier client's reply as its own.
//
// The slot's holder is the process that took it: the request area names its id and its
// creation time, so that an id the system has since given to another process, or to the
// caller itself, names a holder that ended. A slot whose holder ended is freed by the
// server after delivering its request; while the request is not marked taken, the next
// client takes the slot over, and the ended holder's request is dropped. A slot that makes
// no progress for 10 s (a holder that stopped, or one that cannot be judged) is taken over
// whoever holds it, except while the server delivers its request.
//
// Failures return false or 0 and leave a text "ipc <reason>@<step>" (LastErrorText).
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "Handles.h"

// Request modes.
enum : int {
    IPC_SEND = 1,         // SendMessage to the server's window
    IPC_POST = 2,         // PostMessage to the server's window
    IPC_POST_THREAD = 3,  // PostThreadMessage to the server's thread
};

// The result field while a request is pending, and its value when the server is stopping.
const LONG IPC_RESULT_PENDING = -12345;
const LONG IPC_RESULT_STOPPING = -54321;
// The request's taken word: the server's mark, written before it reads the request. A
// client that gets the slot writes IPC_SLOT_CLAIMING there while it writes its name (its
// creation time and then its id), then its own process id, and 0 once its request is
// complete; process ids are multiples of 4, so none is ever one of the two marks.
const LONG IPC_REQUEST_TAKEN = 1;
const LONG IPC_SLOT_CLAIMING = 2;
// A slot whose taken word, sender and result stay the same this long is taken over.
const DWORD IPC_SLOT_STALL_MS = 10000;

const int IPC_MAX_NAME = 64;
const DWORD IPC_HEADER_SIZE = 448;
const DWORD IPC_DATA_HEADER_SIZE = 48;
// A copy-data byte count must be below the data size less this.
const DWORD IPC_COPYDATA_RESERVE = 52;

// The shared block's header; integers little-endian, layout fixed.
#pragma pack(push, 1)
struct IpcBlockHeader {
    DWORD dwReserved0;
    DWORD dwHeaderSize;  // IPC_HEADER_SIZE
    WORD wState;         // 1 server alive, 0 gone
    WORD wReserved10;
    DWORD dwServerPid;  // 0 when the server is gone
    DWORD dwDataLen;    // bytes after the header
    DWORD dwReserved20;
    DWORD adwRequestId[2];  // event pair 2: request ready
    DWORD adwSlotId[2];     // event pair 1: slot free
    DWORD adwReplyId[2];    // event pair 3: reply ready
    DWORD adwGoneId[2];     // event pair 4: server gone
    LONG nReuseCount;       // raised each time a server takes over the block
    BYTE abReserved60[128];
    char szServerPath[260];
};

// The data area after the header: one request at a time.
struct IpcData {
    LONG nMode;
    DWORD uMsg;
    DWORD wParam;
    DWORD lParam;  // messages other than WM_COPYDATA
    volatile LONG nResult;
    volatile LONG nTaken;  // IPC_REQUEST_TAKEN, IPC_SLOT_CLAIMING, 0 (complete) or the writer's id
    volatile DWORD dwSenderPid;
    BYTE abUnused28[4];
    // The holder's creation time, a FILETIME as GetProcessTimes gives it; 0 when the record
    // has none (an older build's, or a slot at rest).
    volatile LONGLONG nHolderCreated;
    DWORD dwData;  // WM_COPYDATA
    DWORD cbData;  // WM_COPYDATA
    BYTE abBytes[1];
};
#pragma pack(pop)

static_assert(sizeof(IpcBlockHeader) == IPC_HEADER_SIZE, "the block header is 448 bytes");
static_assert(offsetof(IpcBlockHeader, adwRequestId) == 24 && offsetof(IpcBlockHeader, nReuseCount) == 56 &&
                  offsetof(IpcBlockHeader, szServerPath) == 188,
              "block header layout");
static_assert(offsetof(IpcData, nResult) == 16 && offsetof(IpcData, nTaken) == 20 &&
                  offsetof(IpcData, dwSenderPid) == 24 && offsetof(IpcData, nHolderCreated) == 32 &&
                  offsetof(IpcData, dwData) == 40 &&
                  offsetof(IpcData, abBytes) == IPC_DATA_HEADER_SIZE,
              "data area layout");

class CIpcChannel {
public:
    CIpcChannel();
    // A client of the channel named by the window's class name (opened by Open(nullptr)).
    explicit CIpcChannel(HWND hWnd);
    ~CIpcChannel();

    // The kernel object name of a channel name: from Windows 2000 on a name without a
    // backslash gets "Local\" in front and one with a backslash stays as it is; before,
    // everything up to the last backslash is dropped. False for a name over 64 characters.
    static bool MakeName(const char* pszName, char* pszObject, size_t cbObject);

    // The server end. The window variable is read at each delivery (it may be set later);
    // the thread id 0 means the creating thread. No security attributes: System and
    // Administrators only.
    bool Create(const char* pszName, HWND* phServerWnd, DWORD dwThreadId, DWORD dwDataSize,
                SECURITY_ATTRIBUTES* pSecurity = nullptr);
    // The client end; a null name opens the channel named before (by the window).
    bool Open(const char* pszName = nullptr);
    // Ends either end. A server first waits for a client inside (10 s) and for its thread.
    void Close();

    // One request through the block: the server's result, or 0 on failure.
    LRESULT Call(int nMode, UINT uMsg, WPARAM wParam, LPARAM lParam);
    // How the last call ended. A request written into the slot is the server's: sent again,
    // it could be delivered twice.
    enum CallOutcome {
        CALL_INVALID,   // refused before it began: no block, or too large
        CALL_NOT_SENT,  // no request written: the slot did not come free, or no server
        CALL_SENT,      // written and signalled, its answer not had in time
        CALL_ANSWERED,
        CALL_REFUSED  // the server was stopping and dropped it
    };
    CallOutcome LastOutcome() const { return m_outcome; }

    // True while the server is alive, no death was seen and the block is the one opened;
    // otherwise reopens by name (retrying within the time) and answers from that. Without
    // a block, whether the class window can be found within the time.
    bool IsConnected(DWORD dwTimeoutMs);
    bool HasBlock() const { return m_pHeader != nullptr; }
    // What a client process must open, the block first and then the four events, so that a
    // server can admit a client running as another user.
    std::vector<HANDLE> SharedObjects() const;
    bool IsServer() const { return m_bServer; }

    // The window whose class is the channel's name (the part after the last backslash),
    // looked for within the time; null when there is none.
    HWND FindClassWindow(DWORD dwTimeoutMs) const;

    // Server: the process id the request names whose copy-data block this is, while the
    // server's window handles it; 0 for a block that did not come through the channel.
    DWORD SenderOf(const COPYDATASTRUCT* pcds) const { return pcds == &m_cds ? m_dwDeliveringSender : 0; }

    const char* Name() const { return m_szName; }
    DWORD ServerThreadId() const { return m_dwThreadId; }
    LONG ReuseCount() const { return m_nReuseSeen; }
    const char* LastErrorText() const { return m_szError; }

private:
    CIpcChannel(const CIpcChannel&) = delete;
    CIpcChannel& operator=(const CIpcChannel&) = delete;

    enum Event {
        SLOT_FREE,
        REQUEST_READY,
        REPLY_READY,
        SERVER_GONE,
        EVENT_COUNT
    };

    bool Fail(const char* pszReason, unsigned nStep);
    bool SetName(const char* pszName);
    bool MapBlock(bool bServer);
    bool CheckExistingBlock();
    void InitNewBlock(DWORD dwDataSize);
    bool OpenEvents(bool bCreate, SECURITY_ATTRIBUTES* pSecurity);
    void EventName(Event e, char* pszName, size_t cbName) const;
    IpcData* Data() const { return reinterpret_cast<IpcData*>(reinterpret_cast<BYTE*>(m_pHeader) + IPC_HEADER_SIZE); }
    DWORD MaxCopyData() const;

    // Client side.
    enum WaitResult {
        WAIT_GOT_EVENT,
        WAIT_SERVER_DEAD,
        WAIT_TIMED_OUT
    };
    WaitResult WaitForServer(Event e, int nSteps);
    void MarkServerDead();
    // The slot for this call: WAIT_GOT_EVENT when it is ours, with the request area naming
    // this process.
    WaitResult WaitForSlot();
    // What the request area says of the slot's holder, read as one: the creation time is
    // written only while the taken word says IPC_SLOT_CLAIMING.
    struct SlotState {
        LONG nTaken;
        DWORD dwSender;
        LONG nResult;
        LONGLONG nCreated;
        bool bSettled;  // the taken word did not change while the others were read
        bool SameProgress(const SlotState& o) const
        {
            return nTaken == o.nTaken && dwSender == o.dwSender && nResult == o.nResult;
        }
    };
    SlotState ReadSlot() const;
    // The process that holds the slot, as the request area names it.
    static DWORD SlotHolderPid(const SlotState& state);
    // Whether the named holder has ended: no process of its id runs, the one that does was
    // created at another time, or the id is this process's while it makes no other call.
    bool HolderHasEnded(const SlotState& state) const;
    // Notes what the slot looks like now; true once it has looked the same for the bound.
    bool SlotStalled(const SlotState& state);
    // Writes this process's name into the area, from the taken word seen; false when
    // another client changed it first.
    bool ClaimSlot(LONG nTakenSeen);
    enum SlotHolder {
        HOLDER_RUNNING,  // the slot's holder still runs, as it did when the wait began
        HOLDER_PASSING,  // the slot comes free soon: the server delivers an ended holder's
                         // request, or another client took the slot over from one
        HOLDER_REPLACED  // the holder ended; the slot is ours now
    };
    // After the slot wait ran out; dwHolderBefore held the slot when the wait began.
    // bLastTry: the server had its time to free the slot, so a request it answered for a
    // holder that ended before it took the reply no longer keeps the slot.
    SlotHolder TakeAbandonedSlot(DWORD dwHolderBefore, bool bLastTry);
    // Frees the slot for the next client; the area keeps no holder's time at rest, so that
    // an older build's client, which writes none, is never judged by another's.
    void ReleaseSlot();
    void WriteRequest(int nMode, UINT uMsg, WPARAM wParam, LPARAM lParam);
    LRESULT TakeReply();

    // Server side.
    static DWORD WINAPI ServerThread(LPVOID pThis);
    void Serve();
    LRESULT DeliverCopy();
    HWND ServerWindow() const;
    void CloseServer();

    void CloseHandles();

    bool m_bServer;
    bool m_bOpened;
    bool m_bDead;
    volatile LONG m_bStopping;
    KernelHandle m_hMapping;
    IpcBlockHeader* m_pHeader;
    KernelHandle m_ahEvents[EVENT_COUNT];
    KernelHandle m_hServerProcess;
    KernelHandle m_hThread;
    DWORD m_dwThreadId;
    HWND* m_phServerWnd;
    LONG m_nReuseSeen;
    DWORD m_dwDataLen;
    // The request being delivered, copied out of the block, and the copy-data record
    // rebuilt over it.
    std::vector<BYTE> m_request;
    COPYDATASTRUCT m_cds;
    DWORD m_dwDeliveringSender;
    CallOutcome m_outcome;
    // The slot as this client last saw it while waiting, and since when it looks so.
    bool m_bStallSeen;
    SlotState m_stallState;
    ULONGLONG m_stallSince;
    char m_szName[IPC_MAX_NAME + 1];
    char m_szObject[IPC_MAX_NAME + 16];
    char m_szError[64];
};

// A call with mode 1, 2 or 3 when the channel is connected within 100 ms; otherwise send
// and post go to a window whose class is the channel's name, found within 500 ms (send
// gives -1 and post 0 when there is none), and the thread post goes to the channel's
// thread when one is known.
LRESULT IpcSendMessage(CIpcChannel& channel, UINT uMsg, WPARAM wParam, LPARAM lParam);
BOOL IpcPostMessage(CIpcChannel& channel, UINT uMsg, WPARAM wParam, LPARAM lParam);
BOOL IpcPostThreadMessage(CIpcChannel& channel, UINT uMsg, WPARAM wParam, LPARAM lParam);

// The client wrapper the pop-up uses.
class CIpcClient {
public:
    explicit CIpcClient(const char* pszName);
    explicit CIpcClient(HWND hWnd);

    HWND FindWindow() const { return m_channel.FindClassWindow(500); }
    bool IsConnected(DWORD dwTimeoutMs) { return m_channel.IsConnected(dwTimeoutMs); }
    LRESULT Send(UINT uMsg, WPARAM wParam, LPARAM lParam) { return IpcSendMessage(m_channel, uMsg, wParam, lParam); }
    BOOL Post(UINT uMsg, WPARAM wParam, LPARAM lParam) { return IpcPostMessage(m_channel, uMsg, wParam, lParam); }
    CIpcChannel& Channel() { return m_channel; }

private:
    CIpcChannel m_channel;
};
