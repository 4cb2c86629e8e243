/*
 * Runs the history dialog: RunQuery collects the notifications of the validated gateways into the
 * list behind TheNotificationList, and SortAndFill orders and shows them. Selecting a row leads to
 * ShowRecipients, which fills m_recipients for the lower view, its column sorting and the CSV
 * export. A row's number in the list box serves as index into the shared list, so every change of
 * that list has to be followed by a refill. The shared list is emptied at each query and when the
 * dialog is destroyed. Reuse therefore copies the chosen record into members before the dialog
 * ends.
 */
#include "HistoryDlg.h"

#include <commdlg.h>

#include "CommonControls.h"
#include "Controls.h"
#include "DeskHelpers.h"
#include "DeskStrings.h"
#include "DialogIds.h"
#include "FileChooser.h"
#include "GatewayQueries.h"
#include "HistoryCsv.h"
#include "Labelpack.h"
#include "MessageItem.h"
#include "NotificationDetailsDlg.h"
#include "RecipientView.h"

namespace {

// Severity choices "All", "Critical" ... "News", and type choices "All", "Immediate only",
// "Scheduled only", as flag-mask bits.
const int SEVERITY_MASKS[] = {0, MF_CRITICAL, MF_ALERT, MF_TECHNICAL, MF_MESSAGE, MF_NEWS};
const UINT TYPE_STRINGS[] = {IDS_TYPE_ALL, IDS_TYPE_IMMEDIATE, IDS_TYPE_SCHEDULED};
// Indexed by the drop-down's selection, so the order must match TYPE_STRINGS. The 0 adds no bit to
// the query's mask.
const int TYPE_MASKS[] = {0, MF_IMMEDIATE, MF_SCHEDULED};
// The position chosen here is cast to NotificationSortKey, so the order has to follow that
// enumeration.
const UINT SORT_STRINGS[] = {37, 38, 39, 40, IDS_SORT_OPERATOR, IDS_SORT_SEVERITY};

// FILETIME counts in units of 100 ns, so 10000 of them are one millisecond. Added to a day's
// 00:00, this makes a range take in the whole of its last day.
const uint64_t DAY_END = FILETIME_DAY - 10000;  // 23:59:59.999

// The id the dialog's template gives controls without one of their own, as GetDlgCtrlID
// reports it.
const int kLabelId = -1;

// RunQuery and the sort use an entry's index as its meaning, so entries must stay in the order of
// the array; a combo box that sorts itself would break that.
void FillDropList(HWND combo, const UINT* strings, size_t count, int selection)
{
    ui::ComboBox box(combo);
    box.ResetContent();
    for (size_t i = 0; i < count; ++i)
        box.AddString(DeskString(strings[i]).c_str());
    box.SetCurSel(selection);
}

// "History not read from A: why; B: why." for the gateways that failed, or nothing.
std::string FailureSentence(UINT sentence, const GatewayFailureList& failures)
{
    if (failures.empty())
        return std::string();
    std::string names;
    for (const GatewayFailure& failure : failures) {
        if (!names.empty())
            names += "; ";
        // These resource strings are printf formats: the refused one takes the name and then the
        // RESULT as a long, the other the name alone. A changed or translated text has to keep
        // those conversions in that order.
        names += failure.answer.kind == GatewayAnswer::REFUSED
                     ? Format(DeskString(IDS_GATEWAY_REFUSED).c_str(), failure.name.c_str(), failure.answer.result)
                     : Format(DeskString(IDS_GATEWAY_UNREACHABLE).c_str(), failure.name.c_str());
    }
    return Format(DeskString(sentence).c_str(), names.c_str());
}

// The picker's local date at 00:00.
uint64_t PickerDay(HWND picker)
{
    SYSTEMTIME date = {};
    ui::DateTimePicker(picker).GetTime(&date);
    // The control can hand back a time of day with the date, which would shift the borders of the
    // search.
    date.wHour = date.wMinute = date.wSecond = date.wMilliseconds = 0;
    return SystemTimeToUInt64(date);
}

}  // namespace

// Sets neutral values only, since the window and its controls do not exist yet; OnInitDialog does
// the rest. The null handles let OnDestroy tell what was really created.
CHistoryDlg::CHistoryDlg(const GatewayLoginList& gateways)
    : CSkinDialog(IDD_HISTORY),
      m_gateways(gateways),
      m_images(nullptr),
      m_bold(nullptr),
      m_sortKey(0),
      m_lastColumn(-1),
      m_direction(1),
      m_reuseFlags(0),
      m_reuseTimeout(0)
{
}

// The order matters: the images are loaded before the recipient columns and the icon key take
// them, and the drop-downs and the start date are set before RunQuery reads them. The dialog thus
// opens with a first search already done.
bool CHistoryDlg::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    m_list.Attach(GetItem(IDC_HIST_LIST));
    m_images = LoadMaskedImageList(IDB_RECIPIENT_IMAGES, 3, 1);
    ui::ListView view(GetItem(IDC_RECIPIENTS));
    SetUpRecipientColumns(view, m_images, 115, 80);
    SetUpSkin();

    const UINT severityStrings[] = {IDS_SEVERITY_ALL, 129, 130, 131, 132, 133};
    FillDropList(GetItem(IDC_HIST_SEVERITY), severityStrings, 6, 0);
    // Starts on the second entry, so the first search asks with MF_IMMEDIATE in its mask.
    FillDropList(GetItem(IDC_HIST_TYPE), TYPE_STRINGS, 3, 1);
    FillDropList(GetItem(IDC_HIST_SORT), SORT_STRINGS, 6, 0);

    SYSTEMTIME now;
    GetLocalTime(&now);
    SYSTEMTIME weekAgo;
    // Subtracting in FILETIME units takes care of month and year ends: 3 March less seven days is
    // 24 February in a common year. The closing date is left alone, as a date picker starts at
    // today; on the 10th the first search runs from the 3rd at 00:00 to the end of the 10th.
    UInt64ToSystemTime(SystemTimeToUInt64(now) - 7 * FILETIME_DAY, &weekAgo);
    ui::DateTimePicker(GetItem(IDC_HIST_FROM)).SetTime(weekAgo);

    m_sortKey = 0;
    RunQuery();
    EnableItem(IDC_HIST_EXPORT, false);
    EnableItem(IDC_HIST_REUSE, false);
    return true;
}

// The header in the product colour with its labels in white, the two section panels, the
// frame of the buttons, the skinned buttons, the icon key and the bold labels.
void CHistoryDlg::SetUpSkin()
{
    // Starting from the dialog's own font and changing just the weight keeps face and size the
    // same. WM_SETFONT does not hand over ownership, so m_bold must live as long as the labels and
    // is deleted in OnDestroy.
    LOGFONTA font = {};
    GetObjectA((HFONT)Send(WM_GETFONT), sizeof font, &font);
    font.lfWeight = FW_BOLD;
    m_bold = CreateFontIndirectA(&font);
    // The labels have no id of their own: the extended template keeps their -1 as a 32-bit
    // id, which GetDlgCtrlID reports as -1 (only a 16-bit template's would read 0xFFFF).
    for (HWND child = GetWindow(Handle(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(child) == kLabelId)
            SendMessageA(child, WM_SETFONT, (WPARAM)m_bold, FALSE);
    }
    m_skin.Button(this, IDC_HIST_SEARCH, kSearchPicture, ProductColour());
    m_skin.Buttons(this, {{IDC_HIST_EXPORT, kExportPicture}, {IDC_HIST_REUSE, kReusePicture}, {IDCANCEL, kCancelPicture}});
    m_iconKey.SubclassDlgItem(IDC_ICON_KEY, Handle());
    m_iconKey.SetImageList(m_images);
    m_header = m_skin.Band(this, IDC_HIST_HEADER, ProductColour());
    m_skin.Section<CCaptionPanel>(this, IDC_HIST_LIST_PANEL);
    m_skin.Section<CCaptionPanel>(this, IDC_HIST_RECIPIENT_PANEL);
    m_skin.Section<CFramePanel>(this, IDC_PANEL_FRAME);
}

// The base class chooses the brush and runs first, so that the white text set here is not
// overwritten. GetChildBrush is asked only whether the control lies on the header; the brush it
// gives is not used. m_header stays null until SetUpSkin has run, hence the test.
HBRUSH CHistoryDlg::OnCtlColor(UINT message, HDC dc, HWND control)
{
    HBRUSH brush = CSkinDialog::OnCtlColor(message, dc, control);
    HBRUSH header = nullptr;
    if (message == WM_CTLCOLORSTATIC && m_header && m_header->GetChildBrush(control, &header))
        SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
    return brush;
}

// Both borders are compared in local time. The same date in both pickers passes, as the end lies
// almost a day after the start. When the range is refused, the earlier results stay on screen.
void CHistoryDlg::OnSearch()
{
    uint64_t from = PickerDay(GetItem(IDC_HIST_FROM));
    uint64_t to = PickerDay(GetItem(IDC_HIST_TO)) + DAY_END;
    if (from > to) {
        ShowMessageBox(DeskString(IDS_FROM_AFTER_TO).c_str(), LoadLabelString(LABEL_PRODUCT_NAME),
                       MB_OK | MB_ICONINFORMATION);
        return;
    }
    RunQuery();
}

void CHistoryDlg::RunQuery()
{
    NotificationList& list = TheNotificationList();
    list.clear();
    MessageQuery query;
    // The user means local days, so the borders are built in local time and converted last: at one
    // hour ahead of UTC, 00:00 on the 10th is sent as 23:00 on the 9th.
    query.from = Format("%I64d", (long long)LocalToUtc(PickerDay(GetItem(IDC_HIST_FROM))));
    query.to = Format("%I64d", (long long)LocalToUtc(PickerDay(GetItem(IDC_HIST_TO)) + DAY_END));
    int severity = (int)SendItemMessage(IDC_HIST_SEVERITY, CB_GETCURSEL);
    int type = (int)SendItemMessage(IDC_HIST_TYPE, CB_GETCURSEL);
    // CB_GETCURSEL gives -1 when nothing is selected; the range checks keep that away from the
    // arrays and treat it as no restriction. Otherwise the two choices are joined, for example
    // MF_CRITICAL | MF_IMMEDIATE.
    query.flagMask = (severity >= 0 && severity < 6 ? SEVERITY_MASKS[severity] : 0) |
                     (type >= 0 && type < 3 ? TYPE_MASKS[type] : 0);
    query.userFilter = GetItemText(IDC_HIST_USER);
    query.operatorFilter = GetItemText(IDC_HIST_OPERATOR);
    m_searchFailures.clear();
    for (const GatewayLogin& gateway : m_gateways) {
        // Gateways that were refused, unreachable or not yet tried are passed over without being
        // listed as failures.
        if (!gateway.IsValidated())
            continue;
        std::vector<CNotificationRecord> lines;
        GatewayAnswer answer = QueryMessageList(gateway, query, &lines);
        // A failing gateway is noted and the loop goes on, so the list may hold the results of
        // only some gateways; ShowStatus names the ones left out.
        if (!answer.Answered())
            m_searchFailures.push_back({gateway.name, answer});
        for (const CNotificationRecord& line : lines)
            MergeNotification(list, line);
    }
    SortAndFill();
}

// The two failure lists are kept apart because they age differently: the search's stays until the
// next search, the recipients' changes with each selection.
void CHistoryDlg::ShowStatus()
{
    std::string search = FailureSentence(IDS_HISTORY_NOT_READ, m_searchFailures);
    std::string recipients = FailureSentence(IDS_RECIPIENTS_NOT_READ, m_recipientFailures);
    // The search's sentence and the recipients' each on a line of their own.
    SetItemText(IDC_HIST_STATUS,
                search.empty() || recipients.empty() ? search + recipients : search + "\r\n" + recipients);
}

// Sorting comes before the refill so that row n of the list box is element n of the shared list.
// Since the order may have changed, everything tied to the old selection is dropped: recipients,
// their failures and the two buttons.
void CHistoryDlg::SortAndFill()
{
    SortNotificationList(TheNotificationList(), (NotificationSortKey)m_sortKey);
    m_list.Refill(TheNotificationList());
    ui::ListView(GetItem(IDC_RECIPIENTS)).DeleteAllItems();
    m_recipients.clear();
    m_recipientFailures.clear();
    ShowStatus();
    EnableItem(IDC_HIST_EXPORT, false);
    EnableItem(IDC_HIST_REUSE, false);
}

void CHistoryDlg::ShowRecipients()
{
    int selection = m_list.GetCurSel();
    const NotificationList& list = TheNotificationList();
    // The gateways are asked on this thread, so the window does not respond until they are done;
    // the wait cursor covers that time.
    HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    ui::ListView view(GetItem(IDC_RECIPIENTS));
    m_recipientFailures.clear();
    if (selection >= 0 && (size_t)selection < list.size())
        FillRecipientView(view, m_recipients, m_gateways, list[(size_t)selection].uniqueId, true, &m_recipientFailures);
    ShowStatus();
    SetCursor(previous);
    // The view has been filled afresh, so the next click on any heading starts again with
    // direction 1.
    m_lastColumn = -1;
    // An export needs at least one recipient row, while reuse needs only a selected notification.
    EnableItem(IDC_HIST_EXPORT, view.GetItemCount() > 0);
    EnableItem(IDC_HIST_REUSE, selection >= 0);
}

void CHistoryDlg::OnShowDetails()
{
    int selection = m_list.GetCurSel();
    if (selection < 0)
        return;
    CNotificationDetailsDlg details(selection);
    details.DoModal(Handle());
}

// Clicks on columns 2, 2 and 0 sort with directions 1, -1 and 1: the same column again reverses,
// another one starts over. The -1 in m_lastColumn matches no column, so a first click never
// reverses.
void CHistoryDlg::OnRecipientColumnClick(int column)
{
    m_direction = column == m_lastColumn ? -m_direction : 1;
    m_lastColumn = column;
    ui::ListView view(GetItem(IDC_RECIPIENTS));
    SortRecipientView(view, m_recipients, column, m_direction, true);
}

void CHistoryDlg::ExportCsv()
{
    int selection = m_list.GetCurSel();
    const NotificationList& list = TheNotificationList();
    if (selection < 0 || (size_t)selection >= list.size())
        return;
    // This reference into the shared list stays in use while the file dialog is open. That dialog
    // disables its owner, so the user cannot start a search that would rebuild the list underneath
    // it.
    const CNotificationRecord& record = list[(size_t)selection];
    FileChoice choice;
    choice.save = true;
    choice.filter = "CSV files (*.csv)|*.csv||";
    choice.defaultExtension = "csv";
    choice.initialName = ProposedCsvName(record.caption);
    // The overwrite prompt matters because CREATE_ALWAYS below empties an existing file without
    // asking.
    choice.flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
    std::string path = ChooseFile(Handle(), choice);
    if (path.empty())
        return;
    std::string csv = BuildHistoryCsv(record, m_recipients);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    // A write that stores fewer bytes than asked for counts as a failure too, even though
    // WriteFile returned TRUE.
    bool ok = file != INVALID_HANDLE_VALUE && WriteFile(file, csv.data(), (DWORD)csv.size(), &written, nullptr) &&
              written == csv.size();
    // Closed before the delete below, which would fail while this handle is open without sharing.
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!ok) {
        DeleteFileA(path.c_str());
        ShowMessageBox(Format("%s could not be written.", path.c_str()).c_str(), LoadLabelString(LABEL_PRODUCT_NAME),
                       MB_OK | MB_ICONEXCLAMATION);
    }
}

// The values are copied because OnDestroy clears the shared list, while the caller reads them
// after the dialog has ended. IDC_REUSE_RESULT tells it that they are filled; without a valid
// selection the dialog ends as cancelled.
void CHistoryDlg::OnReuse()
{
    int selection = m_list.GetCurSel();
    const NotificationList& list = TheNotificationList();
    if (selection < 0 || (size_t)selection >= list.size()) {
        EndDialog(IDCANCEL);
        return;
    }
    const CNotificationRecord& record = list[(size_t)selection];
    m_reuseCaption = record.caption;
    m_reuseText = record.text;
    m_reuseFlags = record.flags;
    m_reuseTimeout = record.timeout;
    EndDialog(IDC_REUSE_RESULT);
}

bool CHistoryDlg::OnCommand(int id, int code, HWND control)
{
    switch (id) {
    case IDC_HIST_SEARCH:
        OnSearch();
        return true;
    case IDC_HIST_LIST:
        // A double click arrives after the selection change of its first click, so the recipients
        // have already been asked for when the details open.
        if (code == LBN_SELCHANGE)
            ShowRecipients();
        else if (code == LBN_DBLCLK)
            OnShowDetails();
        return true;
    case IDC_HIST_SORT:
        if (code == CBN_SELCHANGE) {
            m_sortKey = (int)SendItemMessage(IDC_HIST_SORT, CB_GETCURSEL);
            // Guards the cast in SortAndFill: no selection gives -1, and the six sort choices are
            // 0 to 5.
            if (m_sortKey < 0 || m_sortKey > 5)
                m_sortKey = 0;
            SortAndFill();
        }
        return true;
    case IDC_HIST_EXPORT:
        ExportCsv();
        return true;
    case IDC_HIST_REUSE:
        OnReuse();
        return true;
    default:
        return CSkinDialog::OnCommand(id, code, control);
    }
}

bool CHistoryDlg::OnNotify(int id, NMHDR* header, LRESULT* result)
{
    // The header is the start of a larger NMLISTVIEW for this notification, so the cast is valid
    // only after the code has been checked; iSubItem then holds the clicked column.
    if (id == IDC_RECIPIENTS && header->code == LVN_COLUMNCLICK) {
        OnRecipientColumnClick(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
        return true;
    }
    return false;
}

// The list draws its own rows, so its drawing messages are offered to m_list first; whatever it
// does not handle goes to the base class.
bool CHistoryDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result)
{
    if (m_list.HandleOwnerDraw(message, wParam, lParam, IDC_HIST_LIST, result))
        return true;
    return CSkinDialog::OnMessage(message, wParam, lParam, result);
}

// Emptying the shared list keeps the records from outliving the dialog. The handles are set to
// null after they are freed, so a repeated call finds nothing to free.
void CHistoryDlg::OnDestroy()
{
    TheNotificationList().clear();
    m_recipients.clear();
    if (m_bold)
        DeleteObject(m_bold);
    m_bold = nullptr;
    if (m_images)
        ImageList_Destroy(m_images);
    m_images = nullptr;
    CSkinDialog::OnDestroy();
}
