/*
 * Opens the help file through an entry point looked up at run time, so the console also starts
 * where HTML Help is absent; the help call then does nothing.
 */
#include "ConsoleHelp.h"

#include <string>

namespace {

// HTML Help's commands, as its header numbers them.
const UINT kDisplayTopic = 0x0000;
const UINT kHelpContext = 0x000F;

typedef HWND(WINAPI* HtmlHelpProc)(HWND, const char*, UINT, DWORD_PTR);

HtmlHelpProc HtmlHelpEntry()
{
    // Looked up once, and a failure is remembered too. The module stays loaded because the pointer
    // is kept.
    static HtmlHelpProc entry = [] {
        HMODULE module = LoadLibraryA("hhctrl.ocx");
        return module ? reinterpret_cast<HtmlHelpProc>(reinterpret_cast<void*>(GetProcAddress(module, "HtmlHelpA")))
                      : nullptr;
    }();
    return entry;
}

std::string HelpFilePath()
{
    char path[MAX_PATH] = "";
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut; the bare file name is used then.
    std::string folder(path, length < MAX_PATH ? length : 0);
    size_t slash = folder.find_last_of("\\/");
    return (slash == std::string::npos ? std::string() : folder.substr(0, slash + 1)) + "twl.chm";
}

}  // namespace

void ShowConsoleHelp(HWND owner, int context)
{
    HtmlHelpProc entry = HtmlHelpEntry();
    if (!entry)
        return;
    std::string file = HelpFilePath();
    if (context == 0)
        entry(owner, file.c_str(), kDisplayTopic, 0);
    else
        entry(owner, file.c_str(), kHelpContext, (DWORD_PTR)context);
}
