/*
 * Builds the gateway's parts, starts and stops its threads and network, and switches it between
 * listening and standing by. The constructor reads settings and creates the stores; Start then
 * launches the threads and the manager, which drives Activate and Deactivate. Stop ends the
 * threads and connections, and the destructor frees what the constructor made. Where both are
 * held, the listen guard is taken before the gateway lock.
 */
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
#include "GatewaySettingTable.h"
#include "GatewaySettings.h"
#include "ListenAddress.h"
#include "LogicalConnection.h"
#include "NyxNode.h"
#include "ServiceManager.h"
#include "TraceClient.h"
#include "util.h"

LONG max_pending_sends = 5;

// Answers "2" for TRACE in any letter case and an empty text for anything else. The result is the
// size the full answer needs with its NUL, 2 or 1, even when the buffer is too small.
static int GatewayTraceConfig(void* arg, const char* item, char* buffer, int size)
{
    const char* answer = (item && lstrcmpiA(item, "TRACE") == 0) ? "2" : "";
    if (size > 0)
        lstrcpynA(buffer, answer, size);
    return (int)strlen(answer) + 1;
}

CNyxGateway::CNyxGateway()
    : m_event_manager(NULL),
      m_event_manager_cookie(0),
      m_command_result(COMMAND_PROCESSED),
      m_deferral_target(NULL),
      m_cmpi(60),
      m_heartbeat_timeout(75),
      m_connection_metering(false),
      m_config(NULL),
      m_active(false),
      m_draining(false),
      m_wsa_started(false),
      m_my_protocol_version(PROTOCOL_VERSION_1_1),
      m_database(NULL),
      m_keys(NULL),
      m_control_users(NULL),
      m_dept_manager(NULL),
      m_service_manager(NULL),
      m_diagnostics(NULL),
      m_metering(NULL),
      m_gateway_manager(NULL),
      m_enable_user_policy(false),
      m_enable_user_policy_agents(false),
      m_packet_trace_mode(0),
      m_history_age(30)
{
    TraceClientLoad(GatewayTraceConfig, this);
    // With INVALID_HANDLE_VALUE this makes a new port tied to no handle yet. A failure shows only
    // in Start, which checks the port.
    m_completion_port.Reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, NULL, 0, 0));

    const char* program = GetProgramFolder(GP_PROGRAM);
    m_program_folder = program ? program : "";
    m_ini_path = m_program_folder + GATEWAY_PROGRAM_SETTINGS_FILE;
    // A limit below 1 would park every relayed request for good.
    max_pending_sends = ReadGatewayProgramSettingInt(m_ini_path, GS_MAX_PENDING_SENDS);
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

    m_connection_metering = ReadGatewayProgramSettingInt(m_ini_path, GS_CONNECTION_METERING) != 0;
    m_protocol_version = ReadGatewayProgramSettingText(m_ini_path, GS_MY_PROTOCOL_VERSION);
    m_my_protocol_version = ParseVersionString(m_protocol_version.c_str());
    LoadIgnoredMacAddresses(m_program_folder + "xmac.zorb", m_ignored_macs);
    if (m_connection_metering) {
        TracePrintf("Connection metering is enabled\n");
        m_metering = new CConnectionMetering(m_program_folder);
    }

    // Without the SQLite library the whole process ends here, before a database object exists.
    if (!CDatabase::IsSqliteLibraryPresent())
        ExitProcess((UINT)-1);
    // The path comes from m_config and m_program_folder, so both must be set before this.
    m_database = new CDatabase(GetDatabasePath().c_str());
    m_history_age = ReadGatewaySettingInt(m_config, GS_NOTIFICATION_HISTORY_AGE);
    m_file_transfer = new CFileTransfer(m_program_folder);
}

CNyxGateway::~CNyxGateway()
{
    // Requests still parked belong to this map, so their buffers are freed with it.
    for (auto& entry : m_deferred)
        for (GWBUF* buffer : entry.second)
            delete buffer;
    if (m_deferral_target)
        m_deferral_target->Release();
    // These three are reference counted and may outlive the gateway if someone else still holds
    // them; the objects deleted below have no other owner.
    m_keys->Release();
    m_control_users->Release();
    m_dept_manager->Release();
    delete m_service_manager;
    delete m_file_transfer;
    delete m_database;
    delete m_metering;
    delete m_diagnostics;
    delete m_config;
    m_completion_port.Close();
    TraceClientUnload();
}

bool CNyxGateway::Start()
{
    LoadListenAddresses(m_listen_addresses);
    WSADATA data;
    // WSAStartup gives 0 on success. The flag pairs it with exactly one WSACleanup in Stop.
    m_wsa_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    m_keys->Load();
    m_control_users->Load();
    ReadUserPolicy();
    bool ok = m_wsa_started && m_completion_port.IsValid();
    // The first thread that fails to start keeps the later ones from being tried, and then neither
    // manager nor scheduler is created.
    if (ok)
        ok = StartIoThread() && StartPollThread() && StartMaintenanceThread();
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
        // After a failed Start there is no manager, so the deactivation is done directly.
        Deactivate(GATEWAY_CHANGE_START_STOP);
    }
    StopMaintenanceThread();
    m_poll_thread.Stop();
    m_listen_thread.Stop();
    // Closing the connections lets their posted receives and sends complete, which StopIoThread
    // waits for; the other order could wait on idle peers.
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

// May be called while already listening: a running listen thread is kept, and only the active flag
// is set again.
void CNyxGateway::Activate(int code)
{
    TracePrintf("Activate gateway (code: %d)\n", code);
    ReportGatewayEvent(1029, (unsigned)code);
    CSingleLock guard(&m_listen_guard, true);
    CRefObjLock lock(this);
    if (!m_listen_thread.IsRunning()) {
        TracePrintf("Starting new listen thread\n");
        StartListenThread();
    }
    m_active = true;
}

void CNyxGateway::Deactivate(int code)
{
    TracePrintf("Deactivate gateway (code: %d)\n", code);
    ReportGatewayEvent(1030, (unsigned)code);
    TracePrintf("Stopping current listen thread\n");
    CSingleLock guard(&m_listen_guard, true);
    // The listen thread takes the gateway lock to accept: stop it before taking the lock.
    m_listen_thread.Stop();
    CRefObjLock lock(this);
    TracePrintf("Terminating all current connections\n");
    // Sessions are kept only when the primary's status changed; a start or stop code passes false.
    CloseAllConnections(code == GATEWAY_CHANGE_PRIMARY_STATUS);
    m_active = false;
}

std::string CNyxGateway::GetDatabasePath()
{
    std::string path = ReadGatewaySettingText(m_config, GS_DATABASE_FILE);
    return !path.empty() ? path : m_program_folder + "gateway.db";
}

void CNyxGateway::ReadUserPolicy()
{
    // Both settings are read before the lock is taken, so the store is not read under it, and the
    // two flags then change together.
    bool controls = ReadGatewaySettingInt(m_config, GS_ENABLE_USER_POLICY) != 0;
    bool agents = ReadGatewaySettingInt(m_config, GS_ENABLE_USER_POLICY_AGENTS) != 0;
    CRefObjLock lock(this);
    m_enable_user_policy = controls;
    m_enable_user_policy_agents = agents;
}

void CNyxGateway::ReadHeartbeatSettings()
{
    // Without a configuration store the interval is 60 seconds; the floor is 5.
    int cmpi = m_config ? ReadGatewaySettingInt(m_config, GS_CMPI) : 60;
    if (cmpi < 5)
        cmpi = 5;
    // The time-out in milliseconds (DWORD) then fits too.
    cmpi = ClampCmpi(cmpi);
    CRefObjLock lock(this);
    m_cmpi = cmpi;
    // A peer gets a quarter more than its interval: 60 gives 75, and 5 gives 6, rounded down. At
    // the upper limit, 2147483 gives 2684353 seconds, whose milliseconds still fit a DWORD, and
    // the multiplication by 5 stays within an int.
    m_heartbeat_timeout = cmpi * 5 / 4;
}

// Fills the caller's list from the listen mode, web port and address settings, and passes on the
// list builder's result. Start passes the member list itself and ignores that result.
int CNyxGateway::LoadListenAddresses(std::vector<std::string>& list)
{
    int mode = ReadGatewaySettingInt(m_config, GS_LISTEN_MODE);
    std::string webPort = ReadGatewaySettingText(m_config, GS_WEB_PORT);
    std::string listenIPs = ReadGatewaySettingText(m_config, GS_LISTEN_IPS);
    return BuildListenAddressList(mode, webPort.c_str(), listenIPs.c_str(), list);
}
