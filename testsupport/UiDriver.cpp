#include "UiDriver.h"

#include <commctrl.h>
#include <richedit.h>

#include <string.h>

#include "DeviceContext.h"
#include "GdiPlus.h"
#include "Handles.h"

namespace uidriver {

namespace {

const DWORD kPollMs = 20;
// Pictures from the screen: how long a window may take to paint, the wait between two
// pictures, and how many are taken at the most.
const DWORD kPaintTimeoutMs = 5000;
const DWORD kSettleMs = 100;
const int kMaxCopies = 20;
const DWORD kScreenTurnTimeoutMs = 60000;  // another test's picture takes a few seconds at most

bool IsClass(HWND window, const char* name)
{
    return _stricmp(GetClass(window).c_str(), name) == 0;
}

// A top-level window's title as the system keeps it. Unlike WM_GETTEXT this never waits on
// the window's thread, so a program busy in a long call cannot hold a search for its windows.
std::string TitleOf(HWND window)
{
    char title[1024] = "";
    int length = GetWindowTextA(window, title, sizeof title);
    return std::string(title, length > 0 ? length : 0);
}

struct FindContext {
    const WindowQuery* query;
    std::vector<HWND>* found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM param)
{
    FindContext& context = *reinterpret_cast<FindContext*>(param);
    const WindowQuery& query = *context.query;
    if (query.visibleOnly && !IsWindowVisible(window))
        return TRUE;
    if (query.processId) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process != query.processId)
            return TRUE;
    }
    if (!query.className.empty() && GetClass(window) != query.className)
        return TRUE;
    if (!query.title.empty() && TitleOf(window) != query.title)
        return TRUE;
    context.found->push_back(window);
    return TRUE;
}

struct ControlSearch {
    int id;
    HWND found;
};

BOOL CALLBACK MatchControl(HWND child, LPARAM param)
{
    ControlSearch& search = *reinterpret_cast<ControlSearch*>(param);
    if (GetDlgCtrlID(child) != search.id)
        return TRUE;
    search.found = child;
    return FALSE;
}

// A block of memory inside the process that owns a window, for messages whose
// structures hold pointers. The structures' layout is this program's, so the driver and
// its target must be built for the same architecture.
class RemoteBuffer {
public:
    RemoteBuffer(HWND window, SIZE_T size) : m_address(nullptr), m_size(size)
    {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        m_process.Reset(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId));
        if (m_process.IsValid())
            m_address = VirtualAllocEx(m_process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteBuffer()
    {
        if (m_address)
            VirtualFreeEx(m_process, m_address, 0, MEM_RELEASE);
    }
    bool IsValid() const { return m_address != nullptr; }
    char* Address(SIZE_T offset = 0) const { return static_cast<char*>(m_address) + offset; }
    bool Write(SIZE_T offset, const void* data, SIZE_T size)
    {
        SIZE_T done = 0;
        return offset + size <= m_size && WriteProcessMemory(m_process, Address(offset), data, size, &done) &&
               done == size;
    }
    bool Read(SIZE_T offset, void* data, SIZE_T size) const
    {
        SIZE_T done = 0;
        return offset + size <= m_size && ReadProcessMemory(m_process, Address(offset), data, size, &done) &&
               done == size;
    }

private:
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;
    KernelHandle m_process;
    void* m_address;
    SIZE_T m_size;
};

const SIZE_T kTextOffset = 256;  // after the item structure in a remote buffer

const int kTextSize = 1024;

std::string CheckMark(bool checked)
{
    return checked ? "[x] " : "[ ] ";
}

std::string Narrow(const wchar_t* text, int length)
{
    int size = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string narrow(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_ACP, 0, text, length, &narrow[0], size, nullptr, nullptr);
    return narrow;
}

// Items of list and combo boxes, whose strings the system marshals itself. Wine hands an
// ANSI caller of another process the item's wide characters, so they are asked for wide.
bool GetBoxItems(HWND box, UINT countMessage, UINT lengthMessage, UINT textMessage, bool hasStrings,
                 std::vector<std::string>* items)
{
    int count = (int)SendMessageA(box, countMessage, 0, 0);
    if (count < 0)
        return false;
    for (int i = 0; i < count; ++i) {
        std::string text;
        // An owner-drawn box without strings holds only item data: its items read as empty.
        int length = hasStrings ? (int)SendMessageW(box, lengthMessage, i, 0) : 0;
        if (length > 0) {
            std::wstring wide(length + 1, L'\0');
            length = (int)SendMessageW(box, textMessage, i, (LPARAM)&wide[0]);
            text = Narrow(wide.c_str(), length > 0 ? length : 0);
        }
        items->push_back(text);
    }
    return true;
}

bool GetListViewItems(HWND list, std::vector<std::string>* items)
{
    RemoteBuffer remote(list, kTextOffset + kTextSize);
    if (!remote.IsValid())
        return false;
    HWND header = (HWND)SendMessageA(list, LVM_GETHEADER, 0, 0);
    int columns = header ? (int)SendMessageA(header, HDM_GETITEMCOUNT, 0, 0) : 1;
    if (columns < 1)
        columns = 1;
    bool checkBoxes = (SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_CHECKBOXES) != 0;
    int count = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) {
        std::string line;
        if (checkBoxes)
            line = CheckMark(((SendMessageA(list, LVM_GETITEMSTATE, i, LVIS_STATEIMAGEMASK) >> 12) & 0xF) == 2);
        for (int column = 0; column < columns; ++column) {
            LVITEMA item = {};
            item.iSubItem = column;
            item.pszText = remote.Address(kTextOffset);
            item.cchTextMax = kTextSize;
            char text[kTextSize] = "";
            if (!remote.Write(0, &item, sizeof item))
                return false;
            int length = (int)SendMessageA(list, LVM_GETITEMTEXTA, i, (LPARAM)remote.Address());
            if (length > 0 && !remote.Read(kTextOffset, text, length < kTextSize ? length : kTextSize - 1))
                return false;
            if (column > 0)
                line += '\t';
            line += text;
        }
        items->push_back(line);
    }
    return true;
}

bool AddTreeItems(HWND tree, RemoteBuffer& remote, HTREEITEM first, int depth, bool checkBoxes,
                  std::vector<std::string>* items)
{
    for (HTREEITEM node = first; node; node = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)node)) {
        TVITEMA item = {};
        item.mask = TVIF_TEXT | TVIF_HANDLE;
        item.hItem = node;
        item.pszText = remote.Address(kTextOffset);
        item.cchTextMax = kTextSize;
        char text[kTextSize] = "";
        if (!remote.Write(0, &item, sizeof item) || !SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)remote.Address()) ||
            !remote.Read(kTextOffset, text, kTextSize - 1))
            return false;
        std::string line(2 * depth, ' ');
        if (checkBoxes)
            line +=
                CheckMark(((SendMessageA(tree, TVM_GETITEMSTATE, (WPARAM)node, TVIS_STATEIMAGEMASK) >> 12) & 0xF) == 2);
        items->push_back(line + text);
        HTREEITEM child = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)node);
        if (child && !AddTreeItems(tree, remote, child, depth + 1, checkBoxes, items))
            return false;
    }
    return true;
}

bool GetTreeItems(HWND tree, std::vector<std::string>* items)
{
    RemoteBuffer remote(tree, kTextOffset + kTextSize);
    if (!remote.IsValid())
        return false;
    bool checkBoxes = (GetWindowLongPtrA(tree, GWL_STYLE) & TVS_CHECKBOXES) != 0;
    HTREEITEM root = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
    return AddTreeItems(tree, remote, root, 0, checkBoxes, items);
}

bool IsAllZero(const void* pixels, size_t count)
{
    const DWORD* pixel = static_cast<const DWORD*>(pixels);
    for (size_t i = 0; i < count; ++i) {
        if (pixel[i] != 0)
            return false;
    }
    return true;
}

bool HasUpdateRegion(HWND window)
{
    return GetUpdateRect(window, nullptr, FALSE) != FALSE;
}

BOOL CALLBACK FindUnpaintedChild(HWND child, LPARAM unpainted)
{
    if (!HasUpdateRegion(child))
        return TRUE;
    *reinterpret_cast<bool*>(unpainted) = true;
    return FALSE;
}

// Waits (at most the time) until the window and every child of it have painted.
void WaitUntilPainted(HWND window, DWORD timeoutMs)
{
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        bool unpainted = HasUpdateRegion(window);
        if (!unpainted)
            EnumChildWindows(window, FindUnpaintedChild, reinterpret_cast<LPARAM>(&unpainted));
        if (!unpainted || GetTickCount64() >= deadline)
            return;
        Sleep(kPollMs);
    }
}

// The window's picture from the screen, where nothing may cover it: windows of other
// tests on the same display may lie over it, so it comes to the top for the picture and
// goes back to the normal windows afterwards. It paints anew first, and the picture is
// taken until two in a row agree, since the display shows what a window painted a
// little later. A window that stays over it even then (one it owns, a dialog or a message
// box of its program, or another topmost window) would be in the picture in its place:
// the copy fails once such a window has not gone within the copies.
bool CopyFromScreen(HWND window, const RECT& rect, HDC dc, const void* bits, size_t pixels)
{
    // Tests run side by side on one display: two pictures taken at once would each raise
    // their window over the other's, so one copy from the screen runs at a time.
    KernelHandle turn(CreateMutexA(nullptr, FALSE, "Global\\ZorbScreenCopy"));
    bool ownsTurn = turn.IsValid() && WaitForSingleObject(turn, kScreenTurnTimeoutMs) != WAIT_TIMEOUT;
    bool topmost = (GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    const UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    if (!topmost)
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, keep);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    WaitUntilPainted(window, kPaintTimeoutMs);
    std::vector<DWORD> last;
    bool copied = false, covered = false;
    for (int attempt = 0; attempt < kMaxCopies; ++attempt) {
        Sleep(kSettleMs);
        ui::ClientDC screen(nullptr);
        copied = BitBlt(dc, 0, 0, rect.right - rect.left, rect.bottom - rect.top, screen, rect.left, rect.top,
                        SRCCOPY) != FALSE;
        GdiFlush();
        covered = WindowOver(window) != nullptr;
        if (covered) {
            last.clear();
            continue;
        }
        const DWORD* pixel = static_cast<const DWORD*>(bits);
        std::vector<DWORD> now(pixel, pixel + pixels);
        if (!copied || now == last)
            break;
        last.swap(now);
    }
    if (!topmost)
        SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, keep);
    if (ownsTurn)
        ReleaseMutex(turn);
    return copied && !covered;
}

// True once the window has gone or is hidden within the time.
bool WaitUntilClosed(HWND window, DWORD timeoutMs)
{
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (IsWindow(window) && IsWindowVisible(window)) {
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(kPollMs);
    }
    return true;
}

void PostNotification(HWND control, int code)
{
    PostMessageA(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), (LPARAM)control);
}

// The tree's items in the order GetItems lists them (depth first).
void CollectTreeNodes(HWND tree, HTREEITEM first, std::vector<HTREEITEM>* nodes)
{
    for (HTREEITEM node = first; node; node = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)node)) {
        nodes->push_back(node);
        CollectTreeNodes(tree, (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)node), nodes);
    }
}

}  // namespace

std::vector<HWND> FindWindows(const WindowQuery& query)
{
    std::vector<HWND> found;
    FindContext context = {&query, &found};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&context));
    return found;
}

HWND WaitForWindow(const WindowQuery& query, DWORD timeoutMs)
{
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        std::vector<HWND> found = FindWindows(query);
        if (!found.empty())
            return found.front();
        if (GetTickCount64() >= deadline)
            return nullptr;
        Sleep(kPollMs);
    }
}

bool WaitUntilGone(const WindowQuery& query, DWORD timeoutMs)
{
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (FindWindows(query).empty())
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(kPollMs);
    }
}

HWND FindControl(HWND window, int id)
{
    HWND direct = GetDlgItem(window, id);
    if (direct)
        return direct;
    ControlSearch search = {id, nullptr};
    EnumChildWindows(window, MatchControl, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// GetWindowText does not ask a control of another process for its text; WM_GETTEXT does.
std::string GetText(HWND window)
{
    int length = (int)SendMessageA(window, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0)
        return std::string();
    std::string text(length + 1, '\0');
    length = (int)SendMessageA(window, WM_GETTEXT, text.size(), (LPARAM)&text[0]);
    text.resize(length > 0 ? length : 0);
    return text;
}

std::string GetClass(HWND window)
{
    char name[256] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

ControlState GetState(HWND control)
{
    ControlState state;
    state.enabled = IsWindowEnabled(control) != FALSE;
    state.visible = IsOnScreen(control);
    if (IsClass(control, "Button")) {
        LONG_PTR kind = GetWindowLongPtrA(control, GWL_STYLE) & BS_TYPEMASK;
        // A check box drawn by its owner keeps and reports its own state; an owner-drawn
        // push button says it is one to the dialog manager.
        bool ownerDrawnPush = kind == BS_OWNERDRAW && (SendMessageA(control, WM_GETDLGCODE, 0, 0) &
                                                       (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
        if (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON && kind != BS_GROUPBOX && !ownerDrawnPush)
            state.checked = (int)SendMessageA(control, BM_GETCHECK, 0, 0);
    } else if (IsClass(control, "ListBox")) {
        state.selection = (int)SendMessageA(control, LB_GETCURSEL, 0, 0);
    } else if (IsClass(control, "ComboBox")) {
        state.selection = (int)SendMessageA(control, CB_GETCURSEL, 0, 0);
    } else if (IsClass(control, WC_LISTVIEWA)) {
        state.selection = (int)SendMessageA(control, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
    }
    return state;
}

bool GetItems(HWND control, std::vector<std::string>* items)
{
    items->clear();
    LONG_PTR style = GetWindowLongPtrA(control, GWL_STYLE);
    if (IsClass(control, "ListBox")) {
        bool hasStrings = !(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (style & LBS_HASSTRINGS);
        return GetBoxItems(control, LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT, hasStrings, items);
    }
    if (IsClass(control, "ComboBox")) {
        bool hasStrings = !(style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) || (style & CBS_HASSTRINGS);
        return GetBoxItems(control, CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT, hasStrings, items);
    }
    if (IsClass(control, WC_LISTVIEWA))
        return GetListViewItems(control, items);
    if (IsClass(control, WC_TREEVIEWA))
        return GetTreeItems(control, items);
    return false;
}

bool SetText(HWND control, const std::string& text)
{
    if (!SendMessageA(control, WM_SETTEXT, 0, (LPARAM)text.c_str()))
        return false;
    if (IsClass(control, "ComboBox"))
        PostNotification(control, CBN_EDITCHANGE);
    else if (IsClass(control, "Edit"))
        PostNotification(control, EN_CHANGE);
    return true;
}

bool TypeText(HWND control, const std::string& text)
{
    if (!IsWindow(control))
        return false;
    for (unsigned char c : text)
        SendMessageA(control, WM_CHAR, c, 1);
    return IsWindow(control) != FALSE;
}

bool IsOnScreen(HWND control)
{
    RECT shown;
    if (!IsWindow(control) || !IsWindowVisible(control) || !GetWindowRect(control, &shown))
        return false;
    // What is left of it after each parent's client area has cut it, in screen coordinates.
    for (HWND parent = GetAncestor(control, GA_PARENT); parent && parent != GetDesktopWindow();
         parent = GetAncestor(parent, GA_PARENT)) {
        RECT client;
        POINT origin = {0, 0};
        if (!GetClientRect(parent, &client) || !ClientToScreen(parent, &origin))
            return false;
        OffsetRect(&client, origin.x, origin.y);
        if (!IntersectRect(&shown, &shown, &client))
            return false;
    }
    RECT screen = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
    screen.right = screen.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    screen.bottom = screen.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    return IntersectRect(&shown, &shown, &screen) != FALSE;
}

ClickResult Click(HWND control, ClickMode mode)
{
    if (!IsWindow(control))
        return ClickResult::Failed;
    if (!IsWindowEnabled(control))
        return ClickResult::Disabled;
    if (!IsOnScreen(control))
        return ClickResult::Hidden;
    if (mode == ClickMode::Send)
        SendMessageA(control, BM_CLICK, 0, 0);
    else
        PostNotification(control, BN_CLICKED);
    return ClickResult::Done;
}

bool AnswerMessageBox(HWND box, int button, std::string* text, DWORD timeoutMs)
{
    HWND message = FindControl(box, 0xFFFF);
    *text = message ? GetText(message) : std::string();
    HWND answer = FindControl(box, button);
    return answer && Click(answer, ClickMode::Post) == ClickResult::Done && WaitUntilClosed(box, timeoutMs);
}

bool SelectIndex(HWND control, int index)
{
    if (IsClass(control, "SysListView32"))
        return SelectListViewItem(control, index);
    bool list = IsClass(control, "ListBox");
    if (!list && !IsClass(control, "ComboBox"))
        return false;
    int count = (int)SendMessageA(control, list ? LB_GETCOUNT : CB_GETCOUNT, 0, 0);
    if (index < 0 || index >= count)
        return false;
    if (list && (GetWindowLongPtrA(control, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)))
        SendMessageA(control, LB_SETSEL, TRUE, index);
    else
        SendMessageA(control, list ? LB_SETCURSEL : CB_SETCURSEL, index, 0);
    PostNotification(control, list ? LBN_SELCHANGE : CBN_SELCHANGE);
    return true;
}

int FindItem(HWND control, const std::string& text)
{
    std::vector<std::string> items;
    if (!GetItems(control, &items))
        return -1;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == text)
            return (int)i;
    }
    return -1;
}

namespace {

bool SaveWindowPicture(HWND window, const std::string& path, int* width, int* height, bool screenOnly)
{
    RECT rect;
    if (!IsWindow(window) || !GetWindowRect(window, &rect) || EditShowingSelection(window))
        return false;
    int cx = rect.right - rect.left, cy = rect.bottom - rect.top;
    if (cx <= 0 || cy <= 0)
        return false;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = cx;
    info.bmiHeader.biHeight = -cy;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    GdiObject<HBITMAP> bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    MemoryDC dc(CreateCompatibleDC(nullptr));
    if (!bitmap.IsValid() || !dc.IsValid())
        return false;
    HGDIOBJ previous = SelectObject(dc, bitmap);
    bool printed = !screenOnly && PrintWindow(window, dc, 0) != FALSE && !IsAllZero(bits, (size_t)cx * cy);
    if (!printed) {
        // Wine's PrintWindow paints nothing for a window of another process; the picture
        // then comes from the screen (CopyFromScreen).
        printed = CopyFromScreen(window, rect, dc, bits, (size_t)cx * cy);
    }
    SelectObject(dc, previous);
    if (!printed)
        return false;
    ui::GdiPlusSession gdiplus;
    if (!gdiplus.IsStarted() || !ui::SavePng(bitmap, path.c_str()))
        return false;
    if (width)
        *width = cx;
    if (height)
        *height = cy;
    return true;
}

}  // namespace

namespace {

BOOL CALLBACK CollectTooltip(HWND window, LPARAM param)
{
    if (IsClass(window, TOOLTIPS_CLASSA))
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

// The tooltip holding the control's tool, with that tool (its text not read) in *found.
HWND FindTool(HWND control, RemoteBuffer& remote, TOOLINFOA* found)
{
    std::vector<HWND> tooltips;
    EnumThreadWindows(GetWindowThreadProcessId(control, nullptr), CollectTooltip, (LPARAM)&tooltips);
    for (HWND tooltip : tooltips) {
        int count = (int)SendMessageA(tooltip, TTM_GETTOOLCOUNT, 0, 0);
        for (int i = 0; i < count; ++i) {
            TOOLINFOA tool = {};
            tool.cbSize = TTTOOLINFOA_V2_SIZE;
            if (!remote.Write(0, &tool, sizeof tool) ||
                !SendMessageA(tooltip, TTM_ENUMTOOLSA, i, (LPARAM)remote.Address()) ||
                !remote.Read(0, &tool, sizeof tool))
                continue;
            bool idIsWindow = (tool.uFlags & TTF_IDISHWND) != 0;
            if ((idIsWindow && (HWND)tool.uId == control) || (!idIsWindow && tool.hwnd == control)) {
                *found = tool;
                return tooltip;
            }
        }
    }
    return nullptr;
}

}  // namespace

HWND TooltipOf(HWND control)
{
    RemoteBuffer remote(control, kTextOffset + kTextSize);
    TOOLINFOA tool = {};
    return remote.IsValid() ? FindTool(control, remote, &tool) : nullptr;
}

std::string TooltipText(HWND control)
{
    RemoteBuffer remote(control, kTextOffset + kTextSize * sizeof(wchar_t));
    TOOLINFOA tool = {};
    HWND tooltip = remote.IsValid() ? FindTool(control, remote, &tool) : nullptr;
    if (!tooltip)
        return std::string();
    // The wide message, which takes the buffer's size: the narrow one copies 80 characters.
    TOOLINFOW wide = {};
    wide.cbSize = TTTOOLINFOW_V2_SIZE;
    wide.uFlags = tool.uFlags;
    wide.hwnd = tool.hwnd;
    wide.uId = tool.uId;
    wide.lpszText = reinterpret_cast<wchar_t*>(remote.Address(kTextOffset));
    wchar_t text[kTextSize] = L"";
    if (!remote.Write(0, &wide, sizeof wide) || !remote.Write(kTextOffset, text, sizeof text))
        return std::string();
    SendMessageW(tooltip, TTM_GETTEXTW, kTextSize, (LPARAM)remote.Address());
    if (!remote.Read(kTextOffset, text, sizeof text))
        return std::string();
    text[kTextSize - 1] = L'\0';
    return Narrow(text, (int)wcslen(text));
}

HWND WindowOver(HWND window)
{
    RECT rect = {};
    if (!GetWindowRect(window, &rect))
        return nullptr;
    for (HWND above = GetWindow(window, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV)) {
        RECT other = {}, overlap = {};
        if (IsWindowVisible(above) && !IsIconic(above) && GetWindowRect(above, &other) &&
            IntersectRect(&overlap, &rect, &other))
            return above;
    }
    return nullptr;
}

namespace {

struct SelectionSearch {
    HWND focus;
    HWND found;
};

BOOL CALLBACK FindShownSelection(HWND control, LPARAM param)
{
    SelectionSearch* search = reinterpret_cast<SelectionSearch*>(param);
    bool rich = _strnicmp(GetClass(control).c_str(), "RichEdit", 8) == 0;
    if ((!rich && !IsClass(control, "Edit")) || !IsWindowVisible(control))
        return TRUE;
    bool shown = control == search->focus || (GetWindowLongPtrA(control, GWL_STYLE) & ES_NOHIDESEL);
    LONG start = 0, end = 0;
    if (rich) {
        if (!GetRichEditSelection(control, &start, &end))
            return TRUE;
    } else {
        DWORD range = (DWORD)SendMessageA(control, EM_GETSEL, 0, 0);
        start = LOWORD(range);
        end = HIWORD(range);
    }
    if (shown && start != end) {
        search->found = control;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND EditShowingSelection(HWND window)
{
    GUITHREADINFO thread = {};
    thread.cbSize = sizeof thread;
    SelectionSearch search = {nullptr, nullptr};
    if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread))
        search.focus = thread.hwndFocus;
    EnumChildWindows(window, FindShownSelection, (LPARAM)&search);
    return search.found;
}

bool SavePicture(HWND window, const std::string& path, int* width, int* height)
{
    return SaveWindowPicture(window, path, width, height, false);
}

bool SaveScreenPicture(HWND window, const std::string& path, int* width, int* height)
{
    return SaveWindowPicture(window, path, width, height, true);
}

namespace {

void PostClick(HWND window, int x, int y, WPARAM keys)
{
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(x, y));
    PostMessageA(window, WM_LBUTTONUP, keys, MAKELPARAM(x, y));
}

// Sent messages go before posted ones and input: what was posted or put in is handled once
// the window's thread has taken its queue after it, a few times over with pauses.
void LetInputArrive(HWND window)
{
    for (int round = 0; round < 3; ++round) {
        Sleep(100);
        DWORD_PTR ignored = 0;
        SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
    }
}

}  // namespace

void ClickAt(HWND window, int x, int y, WPARAM keys)
{
    PostClick(window, x, y, keys);
    LetInputArrive(window);
}

namespace {

// Real input to a client point: the absolute position in the 0..65535 space of the
// primary screen.
void MouseInput(HWND window, POINT point, DWORD flags)
{
    ClientToScreen(window, &point);
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = (LONG)(((LONGLONG)point.x * 65535 + width / 2) / (width > 1 ? width - 1 : 1));
    input.mi.dy = (LONG)(((LONGLONG)point.y * 65535 + height / 2) / (height > 1 ? height - 1 : 1));
    input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | flags;
    SendInput(1, &input, sizeof input);
}

}  // namespace

void MouseClick(HWND window, int x, int y)
{
    POINT point = {x, y};
    // Over the point first, as a hand brings it there.
    MouseInput(window, point, 0);
    LetInputArrive(window);
    MouseInput(window, point, MOUSEEVENTF_LEFTDOWN);
    MouseInput(window, point, MOUSEEVENTF_LEFTUP);
    LetInputArrive(window);
}

void MouseDrag(HWND window, POINT from, POINT to)
{
    MouseInput(window, from, 0);
    LetInputArrive(window);
    MouseInput(window, from, MOUSEEVENTF_LEFTDOWN);
    LetInputArrive(window);
    // In steps, as a hand moves it.
    for (int step = 1; step <= 4; ++step) {
        POINT at = {from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4};
        MouseInput(window, at, 0);
        Sleep(50);
    }
    MouseInput(window, to, MOUSEEVENTF_LEFTUP);
    LetInputArrive(window);
}

namespace {

// The edit of the common file dialogs' file name box, where a person types: inside a
// combo box (in an extended one in the Explorer-style dialog) or the box itself in the
// older dialog. Another dialog may have other controls of those ids.
HWND FileNameEdit(HWND dialog)
{
    HWND box = GetDlgItem(dialog, 0x47C /* cmb13 */);
    if (box && IsClass(box, WC_COMBOBOXEXA))
        box = FindWindowExA(box, nullptr, "ComboBox", nullptr);
    if (box && IsClass(box, "ComboBox"))
        box = FindWindowExA(box, nullptr, "Edit", nullptr);
    else
        box = GetDlgItem(dialog, 0x480 /* edt1 */);
    return box && IsClass(box, "Edit") && IsWindowVisible(box) ? box : nullptr;
}

}  // namespace

HWND WaitForFileDialog(DWORD processId, DWORD timeoutMs)
{
    WindowQuery query;
    query.className = "#32770";
    query.processId = processId;
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        for (HWND dialog : FindWindows(query)) {
            if (FileNameEdit(dialog))
                return dialog;
        }
        if (GetTickCount64() >= deadline)
            return nullptr;
        Sleep(kPollMs);
    }
}

bool ChooseInFileDialog(HWND dialog, const std::string& path, DWORD timeoutMs)
{
    HWND box = FileNameEdit(dialog);
    HWND ok = GetDlgItem(dialog, IDOK);
    if (!box || !ok || !SetText(box, path) || GetText(box) != path)
        return false;
    return Click(ok, ClickMode::Post) == ClickResult::Done && WaitUntilClosed(dialog, timeoutMs);
}

bool GetPickerTime(HWND picker, SYSTEMTIME* time)
{
    RemoteBuffer remote(picker, sizeof(SYSTEMTIME));
    if (!remote.IsValid() || SendMessageA(picker, DTM_GETSYSTEMTIME, 0, (LPARAM)remote.Address()) != GDT_VALID)
        return false;
    return remote.Read(0, time, sizeof *time);
}

bool GetRichEditSelection(HWND control, LONG* start, LONG* end)
{
    RemoteBuffer remote(control, sizeof(CHARRANGE));
    CHARRANGE range = {-1, -1};
    if (!remote.IsValid() || !remote.Write(0, &range, sizeof range))
        return false;
    SendMessageA(control, EM_EXGETSEL, 0, (LPARAM)remote.Address());
    if (!remote.Read(0, &range, sizeof range) || range.cpMin < 0)
        return false;
    *start = range.cpMin;
    *end = range.cpMax;
    return true;
}

bool ClickListViewHeader(HWND list, int x)
{
    HWND header = FindWindowExA(list, nullptr, WC_HEADERA, nullptr);
    if (!header)
        return false;
    ClickAt(header, x, 5);
    return true;
}

bool ClickListViewRow(HWND list, int row, WPARAM keys)
{
    if (row < 0 || row >= (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0))
        return false;
    RemoteBuffer remote(list, sizeof(RECT));
    RECT rect = {};
    rect.left = LVIR_LABEL;
    if (!remote.IsValid() || !remote.Write(0, &rect, sizeof rect) ||
        !SendMessageA(list, LVM_GETITEMRECT, row, (LPARAM)remote.Address()) || !remote.Read(0, &rect, sizeof rect))
        return false;
    ClickAt(list, rect.left + 10, (rect.top + rect.bottom) / 2, keys);
    return true;
}

bool ClickTreeCheckBox(HWND tree, int index)
{
    std::vector<HTREEITEM> nodes;
    CollectTreeNodes(tree, (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0), &nodes);
    if (index < 0 || index >= (int)nodes.size())
        return false;
    RemoteBuffer remote(tree, sizeof(TVHITTESTINFO) + sizeof(RECT));
    RECT rect = {};
    *reinterpret_cast<HTREEITEM*>(&rect) = nodes[index];
    if (!remote.IsValid() || !remote.Write(0, &rect, sizeof rect) ||
        !SendMessageA(tree, TVM_GETITEMRECT, TRUE, (LPARAM)remote.Address()) || !remote.Read(0, &rect, sizeof rect))
        return false;
    // The state picture lies left of the item's picture and text: the first point, going
    // left from the text, that the tree itself reports as on it.
    int y = (rect.top + rect.bottom) / 2;
    for (int x = rect.left - 1; x >= 0; --x) {
        TVHITTESTINFO hit = {};
        hit.pt.x = x;
        hit.pt.y = y;
        if (!remote.Write(0, &hit, sizeof hit))
            return false;
        HTREEITEM found = (HTREEITEM)SendMessageA(tree, TVM_HITTEST, 0, (LPARAM)remote.Address());
        if (!remote.Read(0, &hit, sizeof hit))
            return false;
        if (found == nodes[index] && (hit.flags & TVHT_ONITEMSTATEICON)) {
            PostClick(tree, x, y, 0);
            return true;
        }
    }
    return false;
}

// Selects only the item (focused too); the list view notifies its parent itself.
bool SelectListViewItem(HWND list, int index)
{
    if (index < 0 || index >= (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0))
        return false;
    RemoteBuffer remote(list, sizeof(LVITEMA));
    // Selects only the item (focused too): every item is unselected first. The list view
    // notifies its parent itself.
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    if (!remote.IsValid() || !remote.Write(0, &item, sizeof item) ||
        !SendMessageA(list, LVM_SETITEMSTATE, (WPARAM)-1, (LPARAM)remote.Address()))
        return false;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    return remote.Write(0, &item, sizeof item) &&
           SendMessageA(list, LVM_SETITEMSTATE, index, (LPARAM)remote.Address()) != FALSE;
}

}  // namespace uidriver
