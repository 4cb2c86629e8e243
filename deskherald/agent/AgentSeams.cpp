// The seams to the units built beside the agent program (see AgentSeams.h). Each function
// here is the one place that calls into its unit; until the unit is plugged in it does the
// least that keeps the agent sound and says so in the trace.
#include "AgentServiceModule.h"

#include "TraceClient.h"

// ---- Inter-process channel ----------------------------------------------------------------

bool CAgentServiceModule::StartIpcServer()
{
    // Seam: CIpcChannel server "LarkspurClientService" on m_window, 8192-byte data area.
    TracePrintf("CAgentServiceModule::StartIpcServer - no channel in this build\n");
    return false;
}

void CAgentServiceModule::StopIpcServer()
{
    // Seam: closes the CIpcChannel server.
}

// ---- Status responder --------------------------------------------------------------------

bool CAgentServiceModule::OpenStatusSocket()
{
    // Seam: the UDP status responder on m_statusPort, notifying m_window with WM_AGENT_SOCKET.
    return false;
}

void CAgentServiceModule::CloseStatusSocket()
{
    // Seam: closes the status socket.
}

void CAgentServiceModule::ReceiveQueries()
{
    // Seam: answers the waiting status datagrams.
}

// ---- Gateway client ----------------------------------------------------------------------

void CAgentServiceModule::CreateUserTracker()
{
    // Seam: the CUserState with this module as its listener.
    m_userTracker = false;
}

void CAgentServiceModule::DeleteUserTracker()
{
    // Seam: deletes the CUserState.
    m_userTracker = false;
}

void CAgentServiceModule::StartGatewayClient(const AgentStartSettings& settings)
{
    // Seam: a new CGatewayClient, Connect(key, primary, department, secondary or none, ports).
    TracePrintf("CAgentServiceModule::StartGatewayClient - no gateway client in this build (%s:%u)\n",
                settings.primaryAddress.c_str(), (unsigned)settings.primaryPort);
    m_gatewayClient = false;
}

void CAgentServiceModule::StopGatewayClient()
{
    // Seam: deletes the CGatewayClient, which closes the transport.
    m_gatewayClient = false;
}

void CAgentServiceModule::OnMessageReceived(const CopyDataReport& report)
{
    // Seam: CGatewayClient::MessageReceived(id, value, user name) when a client exists.
    TracePrintf("CAgentServiceModule::OnMessageReceived - %d, %d\n", report.messageId, report.value);
}

void CAgentServiceModule::OnMessageAcknowledged(const CopyDataReport& report)
{
    // Seam: CGatewayClient::MessageAcknowledged(id, value, user name) when a client exists.
    TracePrintf("CAgentServiceModule::OnMessageAcknowledged - %d, %d\n", report.messageId, report.value);
}

void CAgentServiceModule::RequestCustomisationInfo()
{
    // Seam: CGatewayClient::GetFileInfo("tidewell-customization.lnk").
}

void CAgentServiceModule::PollUser()
{
    // Seam: CAgentServiceModule::PollUser of the gateway client's user report.
}

void CAgentServiceModule::ReportUserStatus(bool force)
{
    // Seam: CAgentServiceModule::ReportUserStatus of the gateway client's user report.
}

// ---- Pop-up --------------------------------------------------------------------------------

void CAgentServiceModule::OnTestNotification()
{
    // Seam: OnMessage with the built-in test notification (id -1, flags 0x90, 2 seconds).
}

int CAgentServiceModule::RunPopup()
{
    // Seam: RunPopup of the notification pop-up.
    return 0;
}
