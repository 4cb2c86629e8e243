// CRecipientsDlg (template 137): Notification Recipients. In send mode it shows every
// gateway with its departments as a tree with check boxes and broadcasts the composed
// message to every ticked target; in server-check mode it walks the gateways, probes them,
// logs the operator in and marks each one usable or not.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <utility>
#include <vector>

#include "CommonControls.h"
#include "ConsoleSkin.h"
#include "MessageItem.h"
#include "ScheduleInfo.h"
#include "ServerEntry.h"
#include "SkinDialog.h"
#include "SubclassedWindow.h"
#include "NyxGatewayAgent_idl.h"

enum : int {
    RECIPIENTS_MODE_SEND = 0,
    RECIPIENTS_MODE_SERVER_CHECK = 1,
};

// The tree's pictures (bitmap 138).
enum : int {
    RECIPIENT_IMAGE_GATEWAY = 0,
    RECIPIENT_IMAGE_DEPARTMENT = 1,
    RECIPIENT_IMAGE_VERIFYING = 2,
    RECIPIENT_IMAGE_FAILED = 3,
    RECIPIENT_IMAGE_SENDING = 4,
    RECIPIENT_IMAGE_SENT = 5,
};

// The data of each tree item.
struct RecipientTreeItem {
    enum : int { Gateway = 0, Department = 1 };
    int type = Gateway;
    CServerEntry server;  // a copy of the gateway's entry (for a department: of its gateway)
    std::string department;  // as the gateway reported it; empty for a gateway
    int agents = 0;          // 0 for a gateway
    bool sent = false;       // the broadcast reached this target; Retry leaves it out
    std::string label;       // the item's text before a failure replaced it
};

// FindClientsQuery's text: "name|count" lines ended by CR LF, split at the last "|";
// lines without one, or with a count of 0 or less, are left out.
std::vector<std::pair<std::string, int>> ParseDepartmentLines(const std::string& text);

class CRecipientsDlg : public CSkinDialog {
public:
    // schedule: null for an immediate send and in server-check mode; message: null in
    // server-check mode.
    CRecipientsDlg(ServerList* servers, const ScheduleInfo* schedule, const MessageItem* message, int mode);
    ~CRecipientsDlg() override;

    // The unique id of the last broadcast, empty before one.
    const std::string& UniqueId() const { return m_uniqueId; }
    // Server-check mode: the operator chose Quit in a login; the caller ends the console.
    bool QuitChosen() const { return m_quit; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnNotify(int id, NMHDR* header, LRESULT* result) override;
    void OnTimer(UINT_PTR id) override;

private:
    // The tree's mouse clicks reach the dialog before the tree toggles anything.
    class TreeHook : public ui::SubclassedWindow {
    public:
        explicit TreeHook(CRecipientsDlg* owner) : m_owner(owner) {}

    protected:
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    private:
        CRecipientsDlg* m_owner;
    };

    void FillTree();
    bool FillGateway(size_t index, IFindClientsQuery* query, std::string* sharedName, std::string* sharedPassword);
    void OnTreeClick(HTREEITEM item);
    void UpdateSendState();
    void OnSendAll();
    void Broadcast();
    bool PrepareBroadcast(IBroadcastMessage* message);
    void SendToItems(IBroadcastMessage* message, HTREEITEM first);
    void SendToTarget(IBroadcastMessage* message, HTREEITEM item, RecipientTreeItem* data);
    RecipientTreeItem* ItemData(HTREEITEM item) const;
    void SetItemImage(HTREEITEM item, int image, bool withChildren);
    void SetItemText(HTREEITEM item, const std::string& text);
    void CopyBackFlag(const CServerEntry& entry);
    void SetStatus(const std::string& text);

    ServerList* m_servers;
    const ScheduleInfo* m_schedule;
    const MessageItem* m_message;
    int m_mode;
    std::string m_uniqueId;
    int m_failedGateways = 0;
    int m_failedTargets = 0;
    // The targets sent to over every pass of the broadcast.
    int m_sentTargets = 0;
    bool m_quit = false;
    DialogSkin m_skin;
    ui::TreeView m_tree;
    TreeHook m_treeHook;
    HIMAGELIST m_images = nullptr;
};
