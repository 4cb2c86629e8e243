#include "PropertySheet.h"

#include "zorbassert.h"

namespace ui {

namespace {

// The sheet whose window PropertySheetA is creating on this thread: the creation
// callback carries no pointer of ours.
thread_local PropertySheet* t_creating = nullptr;

}  // namespace

PropertyPage::PropertyPage(UINT templateId, const char* caption, HINSTANCE instance)
    : Dialog(templateId, instance), m_caption(caption ? caption : "")
{
}

HPROPSHEETPAGE PropertyPage::CreatePage()
{
    PROPSHEETPAGEA page = {};
    page.dwSize = sizeof page;
    page.dwFlags = (m_caption.empty() ? PSP_DEFAULT : PSP_USETITLE) | m_flags;
    page.hInstance = Instance();
    page.pszTemplate = MAKEINTRESOURCEA(TemplateId());
    page.pszTitle = m_caption.c_str();
    page.pfnDlgProc = PageProc;
    page.lParam = (LPARAM)this;
    return CreatePropertySheetPageA(&page);
}

void PropertyPage::SetModified(bool changed)
{
    ::SendMessageA(GetSheet(), changed ? PSM_CHANGED : PSM_UNCHANGED, (WPARAM)m_hwnd, 0);
}

bool PropertyPage::OnNotify(int id, NMHDR* header, LRESULT* result)
{
    if (header->hwndFrom != GetSheet())
        return false;
    switch (header->code) {
    case PSN_APPLY:
        *result = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
        return true;
    case PSN_HELP:
        OnHelp();
        return true;
    case PSN_SETACTIVE:
        OnSetActive();
        *result = 0;
        return true;
    }
    return false;
}

// The page's WM_INITDIALOG carries the sheet's copy of the page description, whose
// lParam is the object; after that the page runs through the dialog's own procedure.
INT_PTR CALLBACK PropertyPage::PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        PropertyPage* page = reinterpret_cast<PropertyPage*>(reinterpret_cast<PROPSHEETPAGEA*>(lParam)->lParam);
        page->Bind(hwnd);
        return page->HandleMessage(message, wParam, lParam);
    }
    return DialogProc(hwnd, message, wParam, lParam);
}

PropertySheet::PropertySheet(const char* caption, DWORD flags) : m_caption(caption), m_flags(flags), m_hwnd(nullptr)
{
}

PropertySheet::~PropertySheet()
{
    Destroy();
}

bool PropertySheet::Create(HWND owner, int startPage)
{
    ZORB_ASSERT(m_hwnd == nullptr && !m_pages.empty());
    std::vector<HPROPSHEETPAGE> pages;
    for (PropertyPage* page : m_pages) {
        HPROPSHEETPAGE made = page->CreatePage();
        if (!made) {
            for (HPROPSHEETPAGE done : pages)
                DestroyPropertySheetPage(done);
            return false;
        }
        pages.push_back(made);
    }
    PROPSHEETHEADERA header = {};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_MODELESS | PSH_USECALLBACK | m_flags;
    header.hwndParent = owner;
    header.hInstance = GetModuleHandleA(nullptr);
    header.pszCaption = m_caption.c_str();
    header.nPages = (UINT)pages.size();
    header.nStartPage = startPage;
    header.phpage = pages.data();
    header.pfnCallback = SheetCallback;
    t_creating = this;
    INT_PTR made = ::PropertySheetA(&header);
    t_creating = nullptr;
    // A sheet that failed after its callback ran has unbound itself already.
    if (made <= 0 && m_hwnd) {
        DestroyWindow(m_hwnd);
        m_hwnd = nullptr;
    }
    return m_hwnd != nullptr;
}

bool PropertySheet::Apply()
{
    return m_hwnd && SendMessageA(m_hwnd, PSM_APPLY, 0, 0) != FALSE;
}

void PropertySheet::SetCurrentPage(int index)
{
    SendMessageA(m_hwnd, PSM_SETCURSEL, index, 0);
}

void PropertySheet::Destroy()
{
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

// Runs while the sheet's window is being initialised, before the start page is created,
// so the derived sheet also sees the messages that the start page sends from its own
// initialisation.
int CALLBACK PropertySheet::SheetCallback(HWND hwnd, UINT message, LPARAM lParam)
{
    if (message == PSCB_INITIALIZED && t_creating)
        t_creating->Bind(hwnd);
    return 0;
}

void PropertySheet::Bind(HWND hwnd)
{
    m_hwnd = hwnd;
    SetWindowSubclass(hwnd, SubclassProc, 1, (DWORD_PTR)this);
    MarkAsPropertySheet(hwnd, true);
}

LRESULT CALLBACK PropertySheet::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                             DWORD_PTR data)
{
    PropertySheet* sheet = reinterpret_cast<PropertySheet*>(data);
    if (message == WM_NCDESTROY) {
        MarkAsPropertySheet(hwnd, false);
        RemoveWindowSubclass(hwnd, SubclassProc, id);
        sheet->m_hwnd = nullptr;
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
    LRESULT result = 0;
    if (sheet->OnMessage(message, wParam, lParam, &result))
        return result;
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace ui
