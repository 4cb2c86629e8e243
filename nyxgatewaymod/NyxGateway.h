// CNyxGateway: the gateway server: listening sockets, accepted connections, the
// completion port with its i/o thread, the listen and poll threads, and the verb
// dispatcher with its flow control.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <deque>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "GatewayBuffer.h"
#include "GatewayConnectionInfo.h"
#include "GatewayManager.h"
#include "GatewayThread.h"
#include "Handles.h"
#include "LarkspurScheduler.h"
#include "NetworkConnection.h"
#include "NodeConnection.h"
#include "NodeConnectionTable.h"
#include "RefObj.h"
#include "zorbthread.h"

class CConnectionMetering;
class GatewayReply;
class CControlUsers;
class CGatewayDiagnostics;
class CDatabase;
class CDeptManager;
class CServiceManager;
class CGatewayKeys;
class CLogicalConnection;
class CNyxClient;
class CNyxNode;
class ConfigStore;
class RelayBatch;
struct NotificationList;
class EventManager;

// Completion-port control codes, posted with completion key 0 as the byte count.
enum : DWORD {
    CTRL_STOP = 0,
    CTRL_HEARTBEAT = 1,
    CTRL_CONFIG_UPDATE = 2,
    CTRL_DELIVER_NOTIFICATIONS = 3,
    CTRL_CLOSE_IDLE_CONNECTIONS = 4,
};

// Last command results of the dispatcher.
enum : int {
    COMMAND_PROCESSED = 0,
    COMMAND_UNRECOGNISED = 1,
    COMMAND_DEFERRED = 2,
};

extern LONG max_pending_sends;

// The largest CMPI in seconds, for a client's own interval and the gateway's alike: its
// milliseconds still fit 31 bits.
const int MAX_CMPI_SECONDS = 0x7FFFFFFF / 1000;
inline int ClampCmpi(int seconds)
{
    return seconds > MAX_CMPI_SECONDS ? MAX_CMPI_SECONDS : seconds;
}

class CNyxGateway : public CRefObj,
                    public INetworkConnectionAsyncCallback,
                    public IGatewayManagerCallback,
                    public ILarkspurSchedulerCallback {
public:
    CNyxGateway();
    ~CNyxGateway() override;

    bool Start();
    void Stop();
    void Activate(int code) override;
    void Deactivate(int code) override;

    // Connections and their records.
    CNodeConnection* FindNodeConnection(CNetworkConnection* connection);
    void CloseNodeConnection(CNetworkConnection* connection);
    void ReleaseNode(CNodeConnection* record);
    void Terminate(CNodeConnection* record);
    void CloseAllConnections(bool keepSessions);
    // A standby gateway keeps only the connections that still carry a session. The close
    // is posted to the i/o thread, which holds no lock: the callers may hold the gateway
    // lock, and releasing a connection replays its parked requests.
    void CloseIdleConnectionsOnStandby();
    void EndAllSessions();
    void GetNodeConnectionList(CNodeConnectionList& list);

    // Sessions.
    // Ends the session and tells both ends: the client HANGUP, the control HANGUP or,
    // while the client has not answered yet, CONNECT_REPLY with RESULT 6.
    void CloseLogicalConnection(unsigned id);
    void OnLogicalConnectionActivated(CLogicalConnection* session);
    void OnLogicalConnectionDeactivated(CLogicalConnection* session);
    // The client of the app type and key that matches the criteria bits (1 MAC address,
    // 2 IP address, 4 name), in map order; its record comes back with a reference.
    CNyxClient* FindClient(int criteria, const char* name, const char* ipAddress, const char* mac, const char* key,
                           int appType, CNodeConnection** record);
    // Tries the criteria from the most to the least specific.
    CNyxClient* FindBestClient(const char* name, const char* ipAddress, const char* mac, const char* key, int appType,
                               CNodeConnection** record);
    bool IsIgnoredMacAddress(const char* mac) const;
    // Attached clients of the app type (-1: any) in the department.
    int CountAgentsInDepartment(int appType, const char* department);

    // Observers: the one attached event manager, the events it gets and the connection lists.
    bool AttachEventManager(EventManager* manager, DWORD* cookie);
    bool DetachEventManager(DWORD cookie);
    void GetClientConnections(NyxClientConnectionList& list);
    void GetControlConnections(NyxControlConnectionList& list);
    void RaiseClientConnected(CNetworkConnection* connection, CNyxClient* client);
    void RaiseClientDisconnected(CNetworkConnection* connection, CNyxClient* client);
    void RaiseClientUpdated(CNetworkConnection* connection, CNyxClient* client);
    void RaiseControlConnected(unsigned id, CLogicalConnection* session);
    void RaiseControlDisconnected(unsigned id, CLogicalConnection* session);

    // Framing and replies.
    void OnAsyncReceive(DWORD byteCount, HBUF* buffer, DWORD error) override;
    void OnAsyncSendComplete(DWORD byteCount, HBUF* buffer, DWORD error) override;
    // One pass over a receive buffer: every complete request it holds, then the next
    // receive. The session data the pass relays is gathered in one batch, which the pass
    // hands down to the relay; anything else that reaches the wire during the pass (a reply,
    // a close) sends the batch first, so the messages to a connection leave in the order
    // they were made.
    void ProcessReceivedData(GWBUF* buffer);
    // What became of a buffer's first request: done (taken out of the buffer), or what the
    // pass does with the buffer now.
    enum RequestOutcome {
        REQUEST_DONE,
        RECEIVE_MORE,  // the request is incomplete: receive into the buffer again
        DROP_BUFFER,   // the connection is closed
        KEEP_BUFFER,   // parked for a busy target, which replays it
    };
    RequestOutcome ProcessNextRequest(GWBUF* buffer, CNodeConnection* record, RelayBatch& batch);
    // Sends the batch, then closes the connection; the buffer is then dropped.
    RequestOutcome DropConnection(CNetworkConnection* connection, RelayBatch& batch);
    bool ProcessHTTPBody(const char* body, int length, CNodeConnection* record, RelayBatch& batch);
    bool ProcessNCDataBody(const char* body, int length, CNodeConnection* record, RelayBatch& batch);
    void ProcessNotPOSTRequest(GWBUF* buffer, CNodeConnection* record);
    // Takes the message whatever happens: it is freed after its send completes, or at
    // once, with the connection closed, when the send cannot be posted.
    bool Send(GWBUF* message);
    bool SendAck(CNodeConnection* record);
    bool SendHeartbeat(CNodeConnection* record);
    bool SendHangup(CNodeConnection* record, unsigned id);
    bool SendOpenReply(CNodeConnection* record, int maxPacket, int result, int reason);
    bool SendConnectReply(CNodeConnection* record, unsigned id, int result, const char* clientName, int reason);
    bool SendConfigUpdate(CNodeConnection* record);
    bool SendClientStatus(CNodeConnection* record, int count, int reason);

    // Verb dispatcher and flow control.
    // NC_DATA relays into the batch; any other verb sends the batch before its handler.
    bool DispatchCommand(const char* verb, HBUF* body, CNodeConnection* record, RelayBatch& batch);
    void SetCommandResult(int value) { m_command_result = value; }
    int GetCommandResult() const { return m_command_result; }
    void DeferMessage(GWBUF* buffer, CNyxNode* target, CNyxNode* source);
    void ProcessDeferredMessages(CNetworkConnection* connection);

    // Verb handlers: relay verbs of clients.
    void ProcessPoll(HBUF* body, CNodeConnection* record);
    void ProcessOpen(HBUF* body, CNodeConnection* record);
    void ProcessClose(HBUF* body, CNodeConnection* record);
    void ProcessStatus(HBUF* body, CNodeConnection* record);
    void ProcessConnectReply(HBUF* body, CNodeConnection* record);
    void ProcessHangup(HBUF* body, CNodeConnection* record);
    // Session data.
    bool ProcessNCData(HBUF* body, CNodeConnection* record, RelayBatch& batch);
    // False only when the request was parked for a busy target. The data goes into the
    // batch; whatever else the relay sends or closes goes after the batch.
    // request: the request's text, for the bad-packet file.
    bool RelayNCData(unsigned id, const char* data, int length, unsigned sequence, unsigned checksum,
                     CNodeConnection* source, const HBUF* request, RelayBatch& batch);
    static void FormatNCData(unsigned id, const char* data, int length, unsigned sequence, unsigned checksum,
                             uint32_t sourceVersion, uint32_t targetVersion, GatewayReply& message);
    // Relay verbs of controls.
    void ProcessCtlBrowse(HBUF* body, CNodeConnection* record);
    void ProcessCtlConnect(HBUF* body, CNodeConnection* record);
    void ProcessCtlCancelConnect(HBUF* body, CNodeConnection* record);
    void ProcessCtlClientStatus(HBUF* body, CNodeConnection* record);
    void ProcessAddDomain(HBUF* body, CNodeConnection* record);
    void ProcessRemoveDomain(HBUF* body, CNodeConnection* record);
    void SendBrowseClients(CNodeConnection* record, const char* context, const char* key, bool wantsHelp,
                           bool byUserName, const char* matchName, int appType);
    void SendBrowseServices(CNodeConnection* record, const char* serviceType, const char* context, const char* key);
    void SendBrowseDepartments(CNodeConnection* record, int appType, const char* context);
    // Notification service.
    void ProcessPublishService(HBUF* body, CNodeConnection* record);
    void ProcessBroadcast(HBUF* body, CNodeConnection* record);
    void ProcessMessageReceived(HBUF* body, CNodeConnection* record);
    void ProcessMessageAck(HBUF* body, CNodeConnection* record);
    // A receipt or an acknowledgement of an attached agent, handed to the database's queue.
    void QueueRecipientReport(HBUF* body, CNodeConnection* record,
                              void (CDatabase::*queue)(int, const CNyxClient&, int, const char*));
    void ProcessUserStatus(HBUF* body, CNodeConnection* record);
    void ProcessGetMessageList(HBUF* body, CNodeConnection* record);
    void ProcessGetRecipientList(HBUF* body, CNodeConnection* record);
    void ProcessGetMessageCounters(HBUF* body, CNodeConnection* record);
    void ProcessRemoveScheduledMessage(HBUF* body, CNodeConnection* record);
    void ProcessGetScheduledMessages(HBUF* body, CNodeConnection* record);
    void ProcessValidateOperator(HBUF* body, CNodeConnection* record);
    void ProcessAddOperator(HBUF* body, CNodeConnection* record);
    void ProcessPutFile(HBUF* body, CNodeConnection* record);
    void ProcessPutFileLink(HBUF* body, CNodeConnection* record);
    void ProcessGetFileInfo(HBUF* body, CNodeConnection* record);
    void HttpGetFile(const char* path, char** headerLines, int headerCount, CNodeConnection* record);
    void DeliverQueuedNotification();

    // --- notification verbs, delivery, queries and operators: public members ---
    // Stores one notification as a MessageTable row and queues its delivery: a BROADCAST
    // sent now, or a firing of a schedule (*messageId -1 stores a new row each time). False
    // when the store failed; nothing is queued then, so no node ever sees an id that the
    // database did not give out.
    bool OnScheduledMessage(const char* uniqueId, const char* text, const char* caption, int timeout, int flags,
                            const std::vector<std::string>& departments, const char* op, const char* user, int appType,
                            int broadcastFlags, int* messageId) override;
    // Appends a delivery and wakes the i/o thread for it (control code 3).
    void QueueNotification(int messageId, const char* packedText, const std::vector<std::string>& departments,
                           const char* op, const char* user, int appType, int broadcastFlags);
    // One MESSAGE to the record's node; whether the send was posted.
    bool SendMessageToAgent(CNodeConnection* record, int messageId, const char* packedText, const char* sender);
    // The key check of the notification verbs: a refusal is answered "RESULT=1" under the
    // reply verb, reported and the connection closed; the caller then stops.
    bool CheckGatewayKey(const char* key, CNodeConnection* record, const char* replyVerb);
    // The operator check under the policy of the app type (256: the agents' policy). With a
    // reply verb a refusal is answered "RESULT=6" and the connection closed; without one it
    // only gives false.
    bool CheckOperator(const char* name, const char* password, int appType, CNodeConnection* record,
                       const char* replyVerb);
    // The packed message text: text, "timeout|caption" and flags, each NUL-ended, UUEncoded.
    static std::string PackMessageData(const char* text, const char* caption, int timeout, int flags);
    // The reverse; empty or undecodable data gives empty texts and zeros.
    static void UnpackMessageData(const char* packed, std::string* text, std::string* caption, int* timeout,
                                  int* flags);
    // --- end of notification verbs (public) ---

    // --- scheduler, history purge, maintenance thread and file transfer: public members ---
    // The thread that purges old history every MaintenanceInterval minutes (read once at
    // its start), the first time one interval after the start. Start waits until it runs.
    bool StartMaintenanceThread();
    void StopMaintenanceThread();
    // Uploads in progress of a connection that closes, and those that took too long, are
    // dropped with their memory.
    void DiscardUploads(CNodeConnection* record);
    void DiscardExpiredUploads();
    // --- end of scheduler and files (public) ---

    // Settings.
    void ReadHeartbeatSettings();
    void ReadUserPolicy();
    // New settings from the store: listen addresses (a change restarts the listening and
    // ends every connection), heartbeat, keys, operator policy and operators.
    void ReloadConfig();
    // DatabaseFile, or gateway.db in the program folder when it is empty.
    std::string GetDatabasePath();
    CDatabase* GetDatabase() const { return m_database; }
    int LoadListenAddresses(std::vector<std::string>& list);
    int GetCMPI() const { return m_cmpi; }
    bool IsActive() const { return m_active; }
    CGatewayKeys* GetKeys() const { return m_keys; }
    CControlUsers* GetControlUsers() const { return m_control_users; }
    bool IsUserPolicyEnabled() const { return m_enable_user_policy; }

private:
    typedef std::map<DWORD, std::deque<GWBUF*>> DeferredMap;

    // Threads.
    bool StartIoThread();
    // Ends the i/o thread once every receive and send still posted has completed.
    void StopIoThread();
    bool StartListenThread();
    bool StartPollThread();
    void IoThread();
    void DrainPostedIo();
    static void CompleteIo(ULONG_PTR key, OVERLAPPED* overlapped, DWORD byteCount, DWORD error);
    void ListenThread();
    void PollThread();
    void CheckHeartbeats();
    void BroadcastConfigUpdate();

    // Accept path.
    bool OpenListeningSocket(const char* address, SocketHandle& s, WsaEvent& acceptEvent);
    void AcceptConnection(SOCKET listener);
    bool PostReceive(GWBUF* buffer);
    bool SendMessageBody(CNodeConnection* record, const char* bodyFormat, ...) __attribute__((format(printf, 3, 4)));
    // Reads a verb's fields; a line without LF traces, terminates the record and gives false.
    bool ReadVerbFields(HBUF* body, CNodeConnection* record, class VerbFields& fields, const char* traceName);
    // The version used with a peer that asked for this one: never above the gateway's own.
    uint32_t NegotiateVersion(const char* requested) const;
    void PostGatewayEvent(DWORD eventId, ZorbEventData* data);
    void SendBrowsePages(CNodeConnection* record, const char* context, const std::vector<std::string>& records);
    void SendBrowseRefusal(CNodeConnection* record, const char* context, int reason);

    KernelHandle m_completion_port;
    GatewayThread m_io_thread;
    GatewayThread m_listen_thread;
    GatewayThread m_poll_thread;
    // Receives and sends posted whose completion has not been handled yet.
    volatile LONG m_posted_io = 0;
    NodeConnectionTable m_node_connections;
    std::map<unsigned, CLogicalConnection*> m_logical_connections;
    EventManager* m_event_manager;
    DWORD m_event_manager_cookie;
    int m_command_result;
    CNyxNode* m_deferral_target;
    DeferredMap m_deferred;
    int m_cmpi;
    int m_heartbeat_timeout;
    bool m_connection_metering;
    std::vector<std::string> m_listen_addresses;
    ConfigStore* m_config;
    bool m_active;
    bool m_draining;
    bool m_wsa_started;
    std::string m_program_folder;
    std::string m_ini_path;
    std::string m_protocol_version;
    uint32_t m_my_protocol_version;
    CDatabase* m_database;
    std::vector<std::string> m_ignored_macs;
    CGatewayKeys* m_keys;
    CControlUsers* m_control_users;
    CDeptManager* m_dept_manager;
    CServiceManager* m_service_manager;
    CGatewayDiagnostics* m_diagnostics;
    CConnectionMetering* m_metering;  // null unless connection metering is on
    CGatewayManager* m_gateway_manager;
    // Serialises starting and stopping the listen thread between the manager's monitor
    // thread and a reload on the main thread.
    zorb2::CCriticalSection m_listen_guard;
    bool m_enable_user_policy;
    bool m_enable_user_policy_agents;
    int m_packet_trace_mode;
    int m_history_age;

    // --- notification verbs, delivery, queries and operators: private members ---
    // One queued delivery: a stored message on its way to the attached nodes.
    struct DeliveryItem {
        int MessageID;
        std::string PackedText;                // already UUEncoded
        std::vector<std::string> Departments;  // addressed in this order
        std::string Operator;
        std::string User;    // sent as SENDER
        int AppType;         // -1: every app type
        int BroadcastFlags;  // kept with the item; delivery does not read it
    };
    // The key refusal of the notification verbs, with the verb's own refusal result.
    void RefuseGatewayKey(CNodeConnection* record, const char* replyVerb, int result);
    // Reads the fields and passes the key and the agents' operator check; false ends the request.
    bool BeginNotificationQuery(HBUF* body, CNodeConnection* record, class VerbFields& fields, const char* replyVerb);
    // Answers a request for one of the notification lists: the key and operator checks, then
    // the list's records in pieces of one buffer each, every piece but the last with MORE=1.
    void ProcessNotificationList(HBUF* body, CNodeConnection* record, const NotificationList& list);

    std::deque<DeliveryItem> m_delivery_queue;  // first in, first out; guarded by the gateway lock
    // --- end of notification verbs (private) ---

    // --- scheduler, history purge, maintenance thread and file transfer: private members ---
    void MaintenanceThread();
    // A file that peers may upload, link and download: one in a direct subfolder of the
    // program folder, and not the database.
    bool IsFileForPeers(const char* subfolder, const char* fileName);
    // The file of a stored link, when it is one for peers.
    bool FindLinkedFile(const char* link, std::string* fileName, std::string* subfolder);

    GatewayThread m_maintenance_thread;
    // Created by Start after the database exists and deleted first by Stop; null outside.
    class CLarkspurScheduler* m_scheduler = NULL;
    // Uploads in progress; lives as long as the gateway object.
    class CFileTransfer* m_file_transfer = NULL;
    // --- end of scheduler and files (private) ---
};
