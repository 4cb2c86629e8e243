// The server end of the channel tests: a window on a thread of its own, as the agent's
// service window, with the channel bound to it. It records every delivery and answers
// reports with id * 10 + value, other copy-data blocks with their size + 1 and
// IPC_TEST_MESSAGE with wParam + lParam. A report with the value IPC_TEST_SLOW_VALUE is
// answered only after IPC_TEST_SLOW_MS, longer than a client waits; one with
// IPC_TEST_LATE_VALUE after IPC_TEST_LATE_MS, longer than the next client waits for the slot
// but within the further time it gives a server that delivers an ended holder's request.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "IpcChannel.h"
#include "IpcReports.h"

const UINT IPC_TEST_MESSAGE = WM_APP + 1;
const UINT IPC_TEST_THREAD_MESSAGE = WM_APP + 2;
const int32_t IPC_TEST_SLOW_VALUE = 99;
const DWORD IPC_TEST_SLOW_MS = 5000;
const int32_t IPC_TEST_LATE_VALUE = 98;
const DWORD IPC_TEST_LATE_MS = 2800;

struct IpcDelivery {
    UINT uMsg;
    bool bThreadMessage;
    WPARAM wParam;
    LPARAM lParam;
    DWORD dwData;  // WM_COPYDATA
    std::string bytes;
    IpcReport report;  // when the block is a report
    bool bReport;
    DWORD dwSender = 0;  // WM_COPYDATA: the process the channel names, 0 for none
};

// A channel name no other test run uses.
inline std::string UniqueChannelName(const char* prefix)
{
    static LONG s_count;
    return std::string("Global\\") + prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(InterlockedIncrement(&s_count));
}

class IpcTestServer {
public:
    ~IpcTestServer() { Stop(); }

    // Starts the window thread; with bChannel false there is only the window (a server
    // whose channel cannot be reached). False when the window or the channel failed.
    bool Start(const std::string& name, bool bChannel = true, DWORD dwDataSize = IPC_AGENT_DATA_SIZE)
    {
        m_name = name;
        m_bChannel = bChannel;
        m_dwDataSize = dwDataSize;
        m_hReady.Reset(CreateEventA(NULL, TRUE, FALSE, NULL));
        m_hThread.Reset(CreateThread(NULL, 0, Thread, this, 0, &m_dwThreadId));
        if (!m_hThread.IsValid())
            return false;
        HANDLE handles[2] = {m_hReady, m_hThread};
        WaitForMultipleObjects(2, handles, FALSE, 30000);
        return m_bStarted;
    }

    void Stop()
    {
        if (!m_hThread.IsValid())
            return;
        PostThreadMessageA(m_dwThreadId, WM_QUIT, 0, 0);
        WaitForSingleObject(m_hThread, 30000);
        m_hThread.Close();
    }

    std::vector<IpcDelivery> Deliveries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveries;
    }
    // Copy-data blocks whose delivery has begun (a slow one is counted before it is answered).
    LONG CopiesBegun() const { return m_copiesBegun; }
    const std::string& Error() const { return m_error; }
    LONG ReuseCount() const { return m_reuseCount; }
    DWORD ThreadId() const { return m_dwThreadId; }

private:
    static const char* ClassOf(const std::string& name)
    {
        size_t slash = name.rfind('\\');
        return name.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    }

    static DWORD WINAPI Thread(LPVOID p)
    {
        static_cast<IpcTestServer*>(p)->Run();
        return 0;
    }

    void Run()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = ClassOf(m_name);
        RegisterClassA(&wc);
        m_hWnd = CreateWindowExA(0, wc.lpszClassName, "ipc test server", WS_OVERLAPPED, 0, 0, 10, 10, NULL, NULL,
                                 wc.hInstance, NULL);
        if (!m_hWnd) {
            m_error = "no window";
            SetEvent(m_hReady);
            return;
        }
        SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        if (m_bChannel && !m_channel.Create(m_name.c_str(), &m_hWnd, 0, m_dwDataSize)) {
            m_error = m_channel.LastErrorText();
        } else {
            m_reuseCount = m_channel.ReuseCount();
            m_bStarted = true;
        }
        SetEvent(m_hReady);
        MSG msg;
        while (m_bStarted && GetMessageA(&msg, NULL, 0, 0) > 0) {
            if (!msg.hwnd && msg.message == IPC_TEST_THREAD_MESSAGE)
                Record(IpcDelivery{msg.message, true, msg.wParam, msg.lParam, 0, "", IpcReport(), false});
            DispatchMessageA(&msg);
        }
        m_channel.Close();
        DestroyWindow(m_hWnd);
        UnregisterClassA(wc.lpszClassName, wc.hInstance);
    }

    void Record(const IpcDelivery& delivery)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deliveries.push_back(delivery);
    }

    LRESULT OnCopyData(const COPYDATASTRUCT* pcds)
    {
        InterlockedIncrement(&m_copiesBegun);
        IpcDelivery d = {WM_COPYDATA, false, 0, 0, static_cast<DWORD>(pcds->dwData), "", IpcReport(), false};
        d.bytes.assign(static_cast<const char*>(pcds->lpData ? pcds->lpData : ""), pcds->cbData);
        d.bReport = ReadReport(pcds, &d.report);
        if (d.bReport && d.report.nValue == IPC_TEST_SLOW_VALUE)
            Sleep(IPC_TEST_SLOW_MS);
        if (d.bReport && d.report.nValue == IPC_TEST_LATE_VALUE)
            Sleep(IPC_TEST_LATE_MS);
        // What the server saw is taken after the wait: a request overwritten meanwhile
        // would show here.
        d.bytes.assign(static_cast<const char*>(pcds->lpData ? pcds->lpData : ""), pcds->cbData);
        d.bReport = ReadReport(pcds, &d.report);
        d.dwSender = m_channel.SenderOf(pcds);
        Record(d);
        if (d.bReport)
            return static_cast<LRESULT>(d.report.nMessageId) * 10 + d.report.nValue;
        return static_cast<LRESULT>(pcds->cbData) + 1;
    }

    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        IpcTestServer* self = reinterpret_cast<IpcTestServer*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
        if (self && uMsg == WM_COPYDATA)
            return self->OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        if (self && uMsg == IPC_TEST_MESSAGE) {
            self->Record(IpcDelivery{uMsg, false, wParam, lParam, 0, "", IpcReport(), false});
            return static_cast<LRESULT>(wParam + lParam);
        }
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    }

    std::string m_name;
    bool m_bChannel = true;
    DWORD m_dwDataSize = IPC_AGENT_DATA_SIZE;
    KernelHandle m_hReady;
    KernelHandle m_hThread;
    DWORD m_dwThreadId = 0;
    HWND m_hWnd = NULL;
    CIpcChannel m_channel;
    volatile bool m_bStarted = false;
    LONG m_reuseCount = 0;
    volatile LONG m_copiesBegun = 0;
    std::string m_error;
    std::mutex m_mutex;
    std::vector<IpcDelivery> m_deliveries;
};
