#include "NyxGateway.h"

#include <stdlib.h>
#include <string.h>

#include "Config.h"
#include "Database.h"
#include "ConnectionMetering.h"
#include "ControlUsers.h"
#include "FileTransfer.h"
#include "LarkspurScheduler.h"
#include "GatewayDiagnostics.h"
#include "DeptManager.h"
#include "GatewayKeys.h"
#include "GatewayEvents.h"
#include "GatewaySettings.h"
#include "LogicalConnection.h"
#include "NyxNode.h"
#include "ServiceManager.h"
#include "TraceClient.h"

LONG max_pending_sends = 5;

static int GatewayTraceConfig(void* arg, const char* item, char* buffer, int size)
{
    const char* answer = (item && lstrcmpiA(item, "TRACE") == 0) ? "2" : "";
    if (size > 0)
        lstrcpynA(buffer, answer, size);
    return (int)strlen(answer) + 1;
}

CNyxGateway::CNyxGateway()
    : m_completion_port(NULL), m_io_thread(NULL), m_io_ready(NULL), m_listen_thread(NULL),
      m_listen_stop(NULL), m_listen_ready(NULL), m_poll_thread(NULL), m_poll_stop(NULL),
      m_poll_ready(NULL), m_event_manager(NULL), m_event_manager_cookie(0), m_command_result(COMMAND_PROCESSED),
      m_deferral_target(NULL), m_cmpi(60), m_heartbeat_timeout(75), m_connection_metering(false),
      m_config(NULL), m_active(false), m_draining(false), m_wsa_started(false),
      m_my_protocol_version(PROTOCOL_VERSION_1_1), m_database(NULL), m_keys(NULL), m_control_users(NULL), m_dept_manager(NULL),
      m_service_manager(NULL), m_diagnostics(NULL), m_metering(NULL), m_gateway_manager(NULL),
      m_enable_user_policy(false), m_enable_user_policy_agents(false), m_packet_trace_mode(0), m_history_age(30)
{
    InitializeCriticalSection(&m_listen_guard);
    TraceClientLoad(GatewayTraceConfig, this);
    m_completion_port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, NULL, 0, 0);

    m_program_folder = GetModuleDirectory();
    m_ini_path = m_program_folder + "brix.ini";
    // A limit below 1 would park every relayed request for good.
    max_pending_sends = GetPrivateProfileIntA("Gateway", "max_pending_sends", 5, m_ini_path.c_str());
    if (max_pending_sends < 1)
        max_pending_sends = 1;
    m_keys = new CGatewayKeys();
    m_control_users = new CControlUsers();
    m_dept_manager = new CDeptManager();
    m_service_manager = new CServiceManager();
    m_diagnostics = new CGatewayDiagnostics(m_program_folder);
    m_packet_trace_mode = m_diagnostics->GetTraceMode();

    m_config = new ConfigStore(NULL, CFG_FORCE_HKLM, "Gateway");
    m_config->SelectConfig("Standard", false, true, false);
    ReadHeartbeatSettings();

    m_connection_metering =
        GetPrivateProfileIntA("Gateway", "connection_metering", 0, m_ini_path.c_str()) != 0;
    char version[32] = "";
    GetPrivateProfileStringA("Gateway", "my_protocol_ver", "1.1", version, sizeof version, m_ini_path.c_str());
    m_protocol_version = version;
    m_my_protocol_version = ParseVersionString(version);
    LoadIgnoredMacAddresses(m_program_folder + "xmac.zorb", m_ignored_macs);
    if (m_connection_metering) {
        TracePrintf("Connection metering is enabled\n");
        m_metering = new CConnectionMetering(m_program_folder);
    }

    if (!CDatabase::IsSqliteLibraryPresent())
        ExitProcess((UINT)-1);
    m_database = new CDatabase(GetDatabasePath().c_str());
    m_history_age = m_config->GetInt("Gateway", "NotificationHistoryAge", 30);
    m_file_transfer = new CFileTransfer(m_program_folder);
}

CNyxGateway::~CNyxGateway()
{
    for (auto& entry : m_deferred)
        for (GWBUF* buffer : entry.second)
            delete buffer;
    if (m_deferral_target)
        m_deferral_target->Release();
    m_keys->Release();
    m_control_users->Release();
    m_dept_manager->Release();
    delete m_service_manager;
    delete m_file_transfer;
    delete m_database;
    delete m_metering;
    delete m_diagnostics;
    DeleteCriticalSection(&m_listen_guard);
    delete m_config;
    if (m_completion_port)
        CloseHandle(m_completion_port);
    TraceClientUnload();
}

bool CNyxGateway::Start()
{
    LoadListenAddresses(m_listen_addresses);
    WSADATA data;
    m_wsa_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    m_keys->Load();
    m_control_users->Load();
    ReadUserPolicy();
    bool ok = m_wsa_started && m_completion_port != NULL;
    if (ok)
        ok = StartThread(IoThreadProc, &m_io_thread, &m_io_ready, NULL) &&
             StartThread(PollThreadProc, &m_poll_thread, &m_poll_ready, &m_poll_stop) && StartMaintenanceThread();
    // The manager activates a primary at once; a backup waits until its primary fails.
    if (ok) {
        m_gateway_manager = new CGatewayManager(m_config, this);
        m_scheduler = new CLarkspurScheduler(m_database, this);
    }
    if (ok)
        ReportGatewayEvent(1024, m_protocol_version.c_str());
    else
        ReportGatewayEvent(1007);
    return ok;
}

void CNyxGateway::Stop()
{
    if (m_gateway_manager) {
        delete m_gateway_manager;
        m_gateway_manager = NULL;
    } else {
        Deactivate(GATEWAY_CHANGE_START_STOP);
    }
    StopMaintenanceThread();
    StopThread(&m_poll_thread, &m_poll_ready, &m_poll_stop);
    StopThread(&m_listen_thread, &m_listen_ready, &m_listen_stop);
    CloseAllConnections(false);
    StopIoThread();
    // Only now can no BROADCAST on the i/o thread reach the scheduler; a firing from here on
    // stores its row but is never delivered.
    delete m_scheduler;
    m_scheduler = NULL;
    if (m_wsa_started) {
        WSACleanup();
        m_wsa_started = false;
    }
    m_diagnostics->CloseTraceFile();
    ReportGatewayEvent(1008);
}

void CNyxGateway::Activate(int code)
{
    TracePrintf("Activate gateway (code: %d)\n", code);
    ReportGatewayEvent(1029, (unsigned)code);
    EnterCriticalSection(&m_listen_guard);
    {
        CRefObjLock lock(this);
        if (!m_listen_thread) {
            TracePrintf("Starting new listen thread\n");
            StartThread(ListenThreadProc, &m_listen_thread, &m_listen_ready, &m_listen_stop);
        }
        m_active = true;
    }
    LeaveCriticalSection(&m_listen_guard);
}

void CNyxGateway::Deactivate(int code)
{
    TracePrintf("Deactivate gateway (code: %d)\n", code);
    ReportGatewayEvent(1030, (unsigned)code);
    TracePrintf("Stopping current listen thread\n");
    EnterCriticalSection(&m_listen_guard);
    // The listen thread takes the gateway lock to accept: stop it before taking the lock.
    StopThread(&m_listen_thread, &m_listen_ready, &m_listen_stop);
    {
        CRefObjLock lock(this);
        TracePrintf("Terminating all current connections\n");
        CloseAllConnections(code == GATEWAY_CHANGE_PRIMARY_STATUS);
        m_active = false;
    }
    LeaveCriticalSection(&m_listen_guard);
}

std::string CNyxGateway::GetDatabasePath()
{
    char path[MAX_PATH] = "";
    m_config->GetString("Gateway", "DatabaseFile", path, sizeof path);
    return *path ? std::string(path) : m_program_folder + "gateway.db";
}

void CNyxGateway::ReadUserPolicy()
{
    bool controls = m_config->GetInt("Gateway", "EnableUserPolicy", 0) != 0;
    bool agents = m_config->GetInt("Gateway", "EnableUserPolicyForTidewell", 0) != 0;
    CRefObjLock lock(this);
    m_enable_user_policy = controls;
    m_enable_user_policy_agents = agents;
}

void CNyxGateway::ReadHeartbeatSettings()
{
    int cmpi = m_config ? m_config->GetInt("Gateway", "CMPI", 60) : 60;
    if (cmpi < 5)
        cmpi = 5;
    CRefObjLock lock(this);
    m_cmpi = cmpi;
    m_heartbeat_timeout = cmpi * 5 / 4;
}

int CNyxGateway::LoadListenAddresses(std::vector<std::string>& list)
{
    int mode = m_config->GetInt("Gateway", "ListenMode", 0);
    char webPort[256] = "";
    char listenIPs[4096] = "";
    m_config->GetString("Gateway", "WebPort", webPort, sizeof webPort);
    m_config->GetString("Gateway", "ListenIPs", listenIPs, sizeof listenIPs);
    return BuildListenAddressList(mode, webPort, listenIPs, list);
}
