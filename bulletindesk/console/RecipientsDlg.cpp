/*
 * Shows the gateways in a tree and either checks their logins or sends one notification to the
 * ticked gateways and departments; m_mode picks which. OnInitDialog starts a short timer, whose
 * handler fills the tree by contacting the gateways one after another. In send mode ticks go
 * through OnTreeClick, UpdateSendState enables the button, and Broadcast walks the tree, leaving
 * failed targets to a Retry in the same dialog. Each tree item owns a RecipientTreeItem, freed
 * when the tree deletes the item. The gateway calls block the dialog's thread, hence the explicit
 * repaints.
 */
#include "RecipientsDlg.h"

#define SECURITY_WIN32
#include <objbase.h>
#include <security.h>

#include <stdlib.h>

#include "ConsoleColours.h"
#include "ConsoleSkin.h"
#include "ConsoleText.h"
#include "GatewayVerb.h"
#include "ServerCalls.h"
#include "ServerLoginDlg.h"
#include "ServerSettingsDlg.h"
#include "dbcs.h"
#include "resource.h"

namespace {

const UINT_PTR kFillTimer = 1;
const int kAgentAppType = 256;
const DWORD kMaxUserName = 80;

std::string GatewayItemText(const CServerEntry& entry)
{
    return entry.m_name + " (" + entry.m_address + ")";
}

std::string NewGuidText()
{
    GUID guid;
    wchar_t wide[40] = L"";
    if (FAILED(CoCreateGuid(&guid)) || !StringFromGUID2(guid, wide, 40))
        return std::string();
    return std::string(wide, wide + wcslen(wide));
}

// The caller's user principal name, else the logon name.
std::string SendingUserName()
{
    char name[kMaxUserName + 1] = "";
    ULONG size = kMaxUserName;
    // Fails for accounts without a principal name, such as local ones.
    if (GetUserNameExA(NameUserPrincipal, name, &size) && name[0])
        return name;
    DWORD length = kMaxUserName;
    name[0] = '\0';
    return GetUserNameA(name, &length) ? name : "";
}

}  // namespace

// Reads lines of the form name|count. "Sales|Night|3" splits at the last bar into "Sales|Night"
// and 3; "|4" gives an empty name with 4 agents. Lines without a bar or with a count below 1 are
// dropped, so a department in the tree has at least one agent.
std::vector<std::pair<std::string, int>> ParseDepartmentLines(const std::string& text)
{
    std::vector<std::pair<std::string, int>> departments;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // In double-byte code pages the byte of '|' can be the second half of a character, so a
        // plain strrchr could cut a name in two.
        const char* bar = DbcsStrRChr(line.c_str(), '|');
        if (!bar)
            continue;
        int agents = atoi(bar + 1);
        if (agents <= 0)
            continue;
        departments.emplace_back(line.substr(0, bar - line.c_str()), agents);
    }
    return departments;
}

// Keeps the pointers, so servers, schedule and message must outlive the dialog. A null schedule
// leaves the schedule fields of the broadcast unset. The servers are written to while the tree
// fills.
CRecipientsDlg::CRecipientsDlg(ServerList* servers, const ScheduleInfo* schedule, const MessageItem* message, int mode)
    : CSkinDialog(IDD_RECIPIENTS),
      m_servers(servers),
      m_schedule(schedule),
      m_message(message),
      m_mode(mode),
      m_treeHook(this)
{
}

CRecipientsDlg::~CRecipientsDlg()
{
    if (m_images)
        ImageList_Destroy(m_images);
}

bool CRecipientsDlg::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    m_tree.Attach(GetItem(IDC_RECIPIENTS_TREE));
    m_treeHook.Subclass(m_tree);
    m_images = CreateServerImageList(5, 1);
    m_tree.SetImageList(m_images);
    // The check runs by itself, so its buttons go; OnTimer brings IDOK back if a gateway failed.
    if (m_mode == RECIPIENTS_MODE_SERVER_CHECK) {
        for (int id : {IDC_SEND_ALL, IDCANCEL, IDOK, IDC_RECORD_ACKS}) {
            EnableItem(id, false);
            ShowItem(id, false);
        }
        // The class's own SetItemText for tree items hides the base one for controls, hence the
        // qualified name.
        CSkinDialog::SetItemText(IDOK, ResText(IDS_OK));
        CSkinDialog::SetItemText(IDC_RECIPIENTS_PANEL, ResText(IDS_CHECKING_SERVERS));
        SetText(ConsoleProductName());
    } else {
        CheckItem(IDC_RECORD_ACKS, true);
        EnableItem(IDOK, false);
    }
    m_skin.Buttons(this, {{IDOK, "SENDBUTTON_PNG"}, {IDC_SEND_ALL, nullptr}, {IDCANCEL, kCancelPicture}});
    m_skin.CheckBox(this, IDC_RECORD_ACKS);
    m_skin.Section<CCaptionPanel>(this, IDC_RECIPIENTS_PANEL);
    CenterOnOwner();
    // Filling blocks on the network, so it waits for a timer and the dialog can appear first.
    SetTimer(kFillTimer, 100);
    return true;
}

void CRecipientsDlg::OnTimer(UINT_PTR id)
{
    if (id != kFillTimer)
        return;
    // One shot: the timer would otherwise fire again in any message loop run during the fill and
    // start a second one.
    KillTimer(kFillTimer);
    m_failedGateways = 0;
    // Cleared before items exist. The hook tests the same style, so in a check neither click nor
    // space ticks.
    if (m_mode == RECIPIENTS_MODE_SERVER_CHECK)
        SetWindowLongPtrA(m_tree, GWL_STYLE, GetWindowLongPtrA(m_tree, GWL_STYLE) & ~(LONG_PTR)TVS_CHECKBOXES);
    FillTree();
    UpdateWindow(Handle());
    if (m_mode != RECIPIENTS_MODE_SERVER_CHECK)
        return;
    // Quitting and a check without failures both close with IDCANCEL; m_quit tells them apart.
    // With a failure the dialog stays, so the operator can read the marked gateways, and IDOK then
    // closes it through Broadcast.
    if (m_quit || m_failedGateways == 0) {
        EndDialog(IDCANCEL);
        return;
    }
    EnableItem(IDOK, true);
    ShowItem(IDOK, true);
}

void CRecipientsDlg::SetStatus(const std::string& text)
{
    CSkinDialog::SetItemText(IDC_RECIPIENTS_STATUS, text);
    UpdateWindow(GetItem(IDC_RECIPIENTS_STATUS));
}

void CRecipientsDlg::FillTree()
{
    // If the object cannot be made, query stays null and gateways are listed without departments,
    // still open to sending.
    ComPtr<IFindClientsQuery> query;
    if (m_mode == RECIPIENTS_MODE_SEND)
        CreateGatewayVerb("FindClientsQuery", IID_IFindClientsQuery, &query);
    std::string sharedName, sharedPassword;
    for (size_t i = 0; i < m_servers->size(); ++i) {
        if (!FillGateway(i, query.Get(), &sharedName, &sharedPassword)) {
            // The gateways after this one are not contacted; the caller closes the console.
            m_quit = true;
            break;
        }
    }
    SetStatus("");
    if (m_mode == RECIPIENTS_MODE_SEND)
        UpdateSendState();
}

// False when the operator chose to quit the console.
bool CRecipientsDlg::FillGateway(size_t index, IFindClientsQuery* query, std::string* sharedName,
                                 std::string* sharedPassword)
{
    CServerEntry entry = (*m_servers)[index];
    std::string text = GatewayItemText(entry);
    // Owned by the tree from InsertItem on; OnNotify deletes it.
    RecipientTreeItem* data = new RecipientTreeItem;
    data->server = entry;
    data->label = text;
    HTREEITEM item = m_tree.InsertItem(TVI_ROOT, text.c_str(), (LPARAM)data, RECIPIENT_IMAGE_VERIFYING);
    UpdateWindow(m_tree);
    SetStatus(FormatResMessage(IDS_VERIFYING_SERVER, text.c_str()));
    bool checkMode = m_mode == RECIPIENTS_MODE_SERVER_CHECK;
    // In send mode a gateway already marked unusable is not probed again; a check probes each one
    // it reaches.
    if ((entry.m_validated != SERVER_UNUSABLE || checkMode) && ProbeServer(entry.m_address)) {
        SetItemImage(item, RECIPIENT_IMAGE_GATEWAY, false);
        if (checkMode) {
            int login = CServerLoginDlg::LoginToServer(Handle(), entry.m_name, entry.m_address, entry.m_key, &entry,
                                                       LOGIN_MODE_SERVER_CHECK, sharedName, sharedPassword);
            if (login == LOGIN_QUIT)
                return false;
            if (login == LOGIN_ACCEPTED) {
                entry.m_validated = SERVER_VALID;
            } else {
                SetItemText(item, FormatResMessage(IDS_BAD_LOGIN, text.c_str()));
                SetItemImage(item, RECIPIENT_IMAGE_FAILED, false);
                entry.m_validated = SERVER_UNUSABLE;
                ++m_failedGateways;
            }
            data->server = entry;
            (*m_servers)[index] = entry;
            return true;
        }
        SetStatus(ResText(IDS_READING_GROUPS));
        long result = 0;
        // Any failing step ends the chain and leaves the gateway without departments, but still
        // usable as a target.
        if (query && SUCCEEDED(query->put_Address(AnsiBstr(entry.m_address))) &&
            SUCCEEDED(query->put_Key(AnsiBstr(entry.m_key))) && SUCCEEDED(query->put_ControlType(kAgentAppType)) &&
            SUCCEEDED(query->put_AppType(kAgentAppType)) && SUCCEEDED(query->Execute(&result))) {
            // Here a non-zero result means refusal, the reverse of Execute in SendToTarget.
            if (result != 0) {
                // The department query carries no operator, so a gateway that checks
                // operators refuses it; the gateway as a whole can still be sent to.
                data->label = FormatResMessage(IDS_DEPARTMENTS_REFUSED, text.c_str());
                SetItemText(item, data->label);
                return true;
            }
            BSTR lines = nullptr;
            query->get_Lines(&lines);
            for (const auto& department : ParseDepartmentLines(TakeAnsi(lines))) {
                // The substitute is for display; child->department keeps the empty name, which is
                // what gets sent.
                std::string name = department.first.empty() ? ResText(IDS_NO_DEPARTMENT) : department.first;
                std::string label = name + " (" + std::to_string(department.second) + ")";
                RecipientTreeItem* child = new RecipientTreeItem;
                child->type = RecipientTreeItem::Department;
                child->server = entry;
                child->department = department.first;
                child->agents = department.second;
                child->label = label;
                m_tree.InsertItem(item, label.c_str(), (LPARAM)child, RECIPIENT_IMAGE_DEPARTMENT);
            }
            m_tree.Expand(item);
        }
        return true;
    }
    // Reached when the entry was not probed or its probe failed. The mark makes OnTreeClick refuse
    // the gateway and SendToItems skip it.
    SetItemText(item, FormatResMessage(IDS_UNAVAILABLE, text.c_str()));
    SetItemImage(item, RECIPIENT_IMAGE_FAILED, false);
    entry.m_validated = SERVER_UNUSABLE;
    data->server.m_validated = SERVER_UNUSABLE;
    CopyBackFlag(entry);
    ++m_failedGateways;
    return true;
}

void CRecipientsDlg::CopyBackFlag(const CServerEntry& entry)
{
    // Finds the entry by id and changes its flag alone; an id not in the list is ignored.
    int index = FindServerById(*m_servers, entry.m_id);
    if (index >= 0)
        (*m_servers)[index].m_validated = entry.m_validated;
}

RecipientTreeItem* CRecipientsDlg::ItemData(HTREEITEM item) const
{
    return reinterpret_cast<RecipientTreeItem*>(m_tree.GetItemData(item));
}

void CRecipientsDlg::SetItemImage(HTREEITEM item, int image, bool withChildren)
{
    TVITEMA change = {};
    change.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    change.hItem = item;
    change.iImage = change.iSelectedImage = image;
    m_tree.Send(TVM_SETITEMA, 0, (LPARAM)&change);
    if (withChildren) {
        for (HTREEITEM child = m_tree.GetChild(item); child; child = m_tree.GetNextSibling(child))
            SetItemImage(child, image, false);
    }
}

// Leaves data->label alone, so a target's normal text can be restored after an error.
void CRecipientsDlg::SetItemText(HTREEITEM item, const std::string& text)
{
    TVITEMA change = {};
    change.mask = TVIF_HANDLE | TVIF_TEXT;
    change.hItem = item;
    change.pszText = const_cast<char*>(text.c_str());
    m_tree.Send(TVM_SETITEMA, 0, (LPARAM)&change);
}

// Takes ticking away from the tree: a click on the box or a space goes to OnTreeClick and is not
// passed on, or the tree would toggle the box a second time. Single clicks elsewhere and other
// keys keep their normal effect.
LRESULT CRecipientsDlg::TreeHook::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDBLCLK:
        return 0;
    case WM_LBUTTONDOWN: {
        TVHITTESTINFO hit = {};
        hit.pt.x = (short)LOWORD(lParam);
        hit.pt.y = (short)HIWORD(lParam);
        HTREEITEM item = (HTREEITEM)DefaultProc(TVM_HITTEST, 0, (LPARAM)&hit);
        if (item && (hit.flags & TVHT_ONITEMSTATEICON) && (GetWindowLongPtrA(Handle(), GWL_STYLE) & TVS_CHECKBOXES)) {
            m_owner->OnTreeClick(item);
            return 0;
        }
        break;
    }
    case WM_KEYDOWN:
        // The space bar ticks the selected item by the same rules as a click.
        if (wParam == VK_SPACE && (GetWindowLongPtrA(Handle(), GWL_STYLE) & TVS_CHECKBOXES)) {
            HTREEITEM item = m_owner->m_tree.GetSelection();
            if (item)
                m_owner->OnTreeClick(item);
            return 0;
        }
        break;
    case WM_CHAR:
        // The space key also yields a WM_CHAR, which the tree would take for its type-ahead
        // search.
        if (wParam == ' ')
            return 0;
        break;
    }
    return DefaultProc(message, wParam, lParam);
}

// Flips one item and keeps gateway and departments consistent. Ticking a gateway ticks its
// departments. With departments A and B, ticking A leaves the gateway alone, ticking B then ticks
// it too, and unticking either one unticks it. A ticked gateway thus stands for all its
// departments, which is how SendToItems reads it.
void CRecipientsDlg::OnTreeClick(HTREEITEM item)
{
    if (m_mode != RECIPIENTS_MODE_SEND)
        return;
    m_tree.SelectItem(item);
    RecipientTreeItem* data = ItemData(item);
    if (!data)
        return;
    bool ticking = !m_tree.GetCheck(item);
    if (data->type == RecipientTreeItem::Gateway) {
        if (data->server.m_validated == SERVER_UNUSABLE)
            return;
        for (HTREEITEM child = m_tree.GetChild(item); child; child = m_tree.GetNextSibling(child)) {
            RecipientTreeItem* department = ItemData(child);
            if (department && department->agents >= 1)
                m_tree.SetCheck(child, ticking);
        }
    } else {
        if (data->agents <= 0)
            return;
        HTREEITEM gateway = m_tree.GetParentItem(item);
        if (!ticking) {
            m_tree.SetCheck(gateway, false);
        } else {
            bool allOthers = true;
            for (HTREEITEM child = m_tree.GetChild(gateway); child; child = m_tree.GetNextSibling(child)) {
                // The item itself is left out, since its own tick is set further down.
                if (child != item && !m_tree.GetCheck(child))
                    allOthers = false;
            }
            if (allOthers)
                m_tree.SetCheck(gateway, true);
        }
    }
    m_tree.SetCheck(item, ticking);
    // Posted, so UpdateSendState runs from OnCommand once the ticks are all set.
    PostMessageA(Handle(), WM_COMMAND, MAKEWPARAM(IDC_UPDATE_SEND_STATE, 0), 0);
}

// The button needs any tick, gateway or department; the count adds up ticked departments alone. A
// ticked gateway without departments enables sending but shows no count.
void CRecipientsDlg::UpdateSendState()
{
    bool anyTicked = false;
    int recipients = 0;
    for (HTREEITEM gateway = m_tree.GetRoot(); gateway; gateway = m_tree.GetNextSibling(gateway)) {
        anyTicked = anyTicked || m_tree.GetCheck(gateway);
        for (HTREEITEM child = m_tree.GetChild(gateway); child; child = m_tree.GetNextSibling(child)) {
            if (!m_tree.GetCheck(child))
                continue;
            anyTicked = true;
            RecipientTreeItem* data = ItemData(child);
            recipients += data ? data->agents : 0;
        }
    }
    EnableItem(IDOK, anyTicked);
    CSkinDialog::SetItemText(IDC_RECIPIENT_COUNT,
                             recipients > 0 ? FormatResMessage(IDS_RECIPIENT_COUNT, recipients) : std::string());
}

bool CRecipientsDlg::OnCommand(int id, int code, HWND control)
{
    switch (id) {
    case IDC_UPDATE_SEND_STATE:
        UpdateSendState();
        return true;
    case IDC_SEND_ALL:
        if (code == BN_CLICKED)
            OnSendAll();
        return true;
    case IDOK:
        if (code == BN_CLICKED)
            Broadcast();
        return true;
    }
    return CSkinDialog::OnCommand(id, code, control);
}

bool CRecipientsDlg::OnNotify(int id, NMHDR* header, LRESULT* result)
{
    if (id != IDC_RECIPIENTS_TREE)
        return false;
    // The tree may send either form; lParam sits at the same place in both structures.
    if (header->code == TVN_DELETEITEMA || header->code == TVN_DELETEITEMW) {
        NMTREEVIEWA* view = reinterpret_cast<NMTREEVIEWA*>(header);
        delete reinterpret_cast<RecipientTreeItem*>(view->itemOld.lParam);
        return true;
    }
    if (header->code == NM_DBLCLK) {
        *result = TRUE;
        return true;
    }
    return false;
}

void CRecipientsDlg::OnSendAll()
{
    // Departments need no tick, as a ticked gateway is sent to as a whole. Unavailable gateways
    // get one too, and SendToItems skips them.
    for (HTREEITEM gateway = m_tree.GetRoot(); gateway; gateway = m_tree.GetNextSibling(gateway))
        m_tree.SetCheck(gateway, true);
    Broadcast();
}

// Fills in what is the same for every target; connection and department follow per target. The
// setters stop at the first failure, and false makes Broadcast drop the object.
bool CRecipientsDlg::PrepareBroadcast(IBroadcastMessage* message)
{
    // Retry sends under the first pass's id, so every desktop shows the notification once
    // and the counters follow one notification.
    if (m_uniqueId.empty())
        m_uniqueId = NewGuidText();
    HRESULT hr = message->put_UniqueId(AnsiBstr(m_uniqueId));
    if (SUCCEEDED(hr))
        hr = message->put_UserName(AnsiBstr(SendingUserName()));
    if (SUCCEEDED(hr))
        hr = message->put_Caption(AnsiBstr(m_message->caption));
    if (SUCCEEDED(hr))
        hr = message->put_Text(AnsiBstr(m_message->text));
    if (SUCCEEDED(hr))
        hr = message->put_Timeout(m_message->timeout);
    if (SUCCEEDED(hr))
        hr = message->put_Flags((long)m_message->flags);
    if (SUCCEEDED(hr))
        hr = message->put_BroadcastFlags(IsItemChecked(IDC_RECORD_ACKS) ? 1 : 0);
    if (SUCCEEDED(hr) && m_schedule) {
        // Unlike the chain above, all these setters run before the results are looked at; one
        // failure fails the whole.
        const ScheduleInfo& s = *m_schedule;
        HRESULT steps[] = {message->put_Timing(s.Timing),
                           message->put_StartDate(AnsiBstr(s.StartDate)),
                           message->put_EndDate(AnsiBstr(s.EndDate)),
                           message->put_Time(AnsiBstr(s.Time)),
                           message->put_WeekDays((long)s.WeekDays),
                           message->put_WeekParity(s.WeekParity),
                           message->put_Occurrence(s.Occurrence),
                           message->put_Day(s.Day),
                           message->put_Month(s.Month),
                           message->put_Year(s.Year),
                           message->put_TimeZoneBias(s.TimeZoneBias)};
        for (HRESULT step : steps) {
            if (FAILED(step))
                hr = step;
        }
    }
    return SUCCEEDED(hr);
}

// Runs one pass, the first or a Retry. With two ticked gateways of which one fails, the dialog
// stays with sent 1 and failed 1; Retry skips the one marked sent, and if the other now succeeds,
// failed is 0, sent is 2, and the dialog ends with IDOK.
void CRecipientsDlg::Broadcast()
{
    if (m_mode == RECIPIENTS_MODE_SERVER_CHECK) {
        EndDialog(IDCANCEL);
        return;
    }
    ComPtr<IBroadcastMessage> message;
    // Without a usable object the pass still runs with null, so every target it tries is marked
    // failed and can be retried.
    if (FAILED(CreateGatewayVerb("BroadcastMessage", IID_IBroadcastMessage, &message)) ||
        !PrepareBroadcast(message.Get()))
        message.Reset();
    m_failedTargets = 0;
    SendToItems(message.Get(), m_tree.GetRoot());
    if (m_failedTargets == 0 && m_sentTargets > 0) {
        EndDialog(IDOK);
        return;
    }
    // Send All ticks without the tree's own notification: the button follows the ticks.
    UpdateSendState();
    if (m_failedTargets == 0) {
        // Every ticked target was skipped as unavailable: that is no send either.
        SetStatus(ResText(IDS_SENT_TO_NOBODY));
        return;
    }
    if (IsWindowEnabled(GetItem(IDC_SEND_ALL)))
        EnableItem(IDC_SEND_ALL, false);
    CSkinDialog::SetItemText(IDOK, ResText(IDS_RETRY));
}

// Walks the siblings from first. A ticked gateway goes out as one target and its departments are
// not visited; an unticked one is entered to find ticked departments. A ticked item already sent
// is passed over, so Retry does not repeat it.
void CRecipientsDlg::SendToItems(IBroadcastMessage* message, HTREEITEM first)
{
    for (HTREEITEM item = first; item; item = m_tree.GetNextSibling(item)) {
        RecipientTreeItem* data = ItemData(item);
        if (!data || data->server.m_validated == SERVER_UNUSABLE)
            continue;
        // Before going down, as departments are sent over the connection set here for their
        // gateway.
        if (data->type == RecipientTreeItem::Gateway && message) {
            SetConnection(message, data->server);
            message->NextServer();
        }
        if (!m_tree.GetCheck(item))
            SendToItems(message, m_tree.GetChild(item));
        else if (!data->sent)
            SendToTarget(message, item, data);
    }
}

void CRecipientsDlg::SendToTarget(IBroadcastMessage* message, HTREEITEM item, RecipientTreeItem* data)
{
    bool gateway = data->type == RecipientTreeItem::Gateway;
    SetItemImage(item, RECIPIENT_IMAGE_SENDING, gateway);
    UpdateWindow(m_tree);
    long result = 0;
    HRESULT hr = E_FAIL;
    if (message) {
        hr = message->put_Department(AnsiBstr(gateway ? "*" : data->department));
        if (SUCCEEDED(hr))
            hr = message->Execute(&result);
    }
    if (SUCCEEDED(hr) && result != 0) {
        SetItemImage(item, RECIPIENT_IMAGE_SENT, gateway);
        long count = 0;
        message->get_RecipientCount(&count);
        data->sent = true;
        ++m_sentTargets;
        // A target that failed before and took the message on Retry loses its error text.
        SetItemText(item, data->label);
        return;
    }
    // Names the gateway even when a department failed, since the connection is the gateway's.
    // data->sent stays false, so a Retry tries the target again.
    SetItemText(item, FormatResMessage(IDS_CONNECT_ERROR, GatewayItemText(data->server).c_str()));
    SetItemImage(item, RECIPIENT_IMAGE_FAILED, gateway);
    ++m_failedTargets;
}
