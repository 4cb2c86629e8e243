// The hidden service window LarkspurClientService: the pop-ups' reports, the timers, the
// status socket's notifications and the debugging menu.
#include "AgentServiceModule.h"

#include <winsock2.h>

#include "Labelpack.h"
#include "TraceClient.h"

namespace {

const UINT kMenuId = 202;

// A window procedure gets no object pointer, so it goes through the process's one module. That
// works from the very first message, even while CreateWindowExA is still running.
LRESULT CALLBACK ServiceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return AgentModule().OnWindowMessage(window, message, wParam, lParam);
}

}  // namespace

bool CAgentServiceModule::CreateServiceWindow()
{
    HINSTANCE instance = GetInstance();
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    // A class that is already registered is used as it is, since registering the same name again
    // would fail.
    if (!GetClassInfoExA(instance, AGENT_WINDOW_CLASS, &windowClass)) {
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = ServiceWindowProc;
        windowClass.hInstance = instance;
        windowClass.hIcon = LoadIconA(NULL, IDI_APPLICATION);
        windowClass.hIconSm = windowClass.hIcon;
        windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
        windowClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        windowClass.lpszClassName = AGENT_WINDOW_CLASS;
        if (!RegisterClassExA(&windowClass))
            return false;
    }
    HMENU menu = LoadMenuA(instance, MAKEINTRESOURCEA(kMenuId));
#ifdef NDEBUG
    // Only a debug build can crash its service from the menu.
    if (menu)
        DeleteMenu(menu, IDM_AGENT_CRASH, MF_BYCOMMAND);
#endif
    std::string title = LoadLabelString(LABEL_PRODUCT_NAME);
    // Messages such as WM_CREATE arrive before this call returns, when m_window is not yet set. A
    // handler for them has to use the window it is passed.
    m_window = CreateWindowExA(0, AGENT_WINDOW_CLASS, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, NULL, menu, instance, NULL);
    // A window that was created owns its menu and destroys it with itself. Only after a failed
    // creation is the menu still ours to free.
    if (!m_window && menu)
        DestroyMenu(menu);
    return m_window != NULL;
}

LRESULT CAgentServiceModule::OnWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return 0;
    case WM_DESTROY:
        // This ends the message loop of the thread that owns the window, so closing the window is
        // what ends the loop.
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_COPYDATA:
        OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        // The sender gets TRUE even for a report that OnCopyData dropped, so the answer does not
        // tell it whether the gateway was informed.
        return TRUE;
    case WM_TIMER:
        OnTimer((UINT_PTR)wParam);
        return 0;
    case WM_AGENT_SOCKET:
        // The low word of lParam holds the network event and the high word its error code. A
        // notification that carries an error is ignored rather than read from.
        if (WSAGETSELECTEVENT(lParam) == FD_READ && WSAGETSELECTERROR(lParam) == 0)
            ReceiveQueries();
        return 0;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam));
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

void CAgentServiceModule::OnCommand(UINT command)
{
    switch (command) {
    case IDM_AGENT_EXIT:
        // Posted, not sent, so that this command handler has returned before the window is
        // destroyed.
        PostMessageA(m_window, WM_CLOSE, 0, 0);
        break;
    case IDM_AGENT_SEND_MESSAGE:
        OnTestNotification();
        break;
#ifndef NDEBUG
    case IDM_AGENT_CRASH:
        // The crash filter's own test: report, restart, exit code 9.
        RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, NULL);
        break;
#endif
    default:
        break;
    }
}

void CAgentServiceModule::OnCopyData(const COPYDATASTRUCT* data)
{
    if (!data || (data->dwData != CDS_MESSAGE_RECEIVED && data->dwData != CDS_MESSAGE_ACKNOWLEDGED))
        return;
    IpcReport report;
    if (!ReadReport(data, &report)) {
        TracePrintf("CAgentServiceModule::OnCopyData - short report (%lu bytes)\n", (unsigned long)data->cbData);
        return;
    }
    // Without a link object there is nobody to pass the report to, and it is dropped, not kept for
    // later.
    if (!m_gatewayClient)
        return;
    // Every gateway numbers its notifications from 1: a report counts only for the
    // delivery its pop-up shows.
    int gateway = DeliveringGateway(m_ipcServer.SenderOf(data), report.nMessageId);
    if (data->dwData == CDS_MESSAGE_RECEIVED)
        m_gatewayClient->MessageReceived(report.nMessageId, report.nValue, report.userName.c_str(), gateway);
    else
        m_gatewayClient->MessageAcknowledged(report.nMessageId, report.nValue, report.userName.c_str(), gateway);
}

void CAgentServiceModule::OnTimer(UINT_PTR timer)
{
    if (timer == AGENT_UPDATE_TIMER) {
        // The answer comes back through OnFileInfo, which compares the file time with the last
        // bundle stored. An unchanged bundle therefore costs one question per interval and no
        // download.
        if (m_gatewayClient)
            m_gatewayClient->GetFileInfo(AGENT_CUSTOMISATION_LINK);
    } else if (timer == AGENT_USER_TIMER) {
        PollUser();
        ReportUserStatus(false);
        // Rights are taken back on this timer, not at the moment a pop-up ends, so a user can keep
        // them until the next tick. A user with a pop-up still running keeps them.
        RevokeEndedPopupUsers(false);
    }
}
