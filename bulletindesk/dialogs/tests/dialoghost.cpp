// The dialogs' test host: opens one of the console's dialogs by name over a list of
// gateways, as the main dialog would, and writes what the dialog handed back to a results
// file. A scheduled notification chosen in the schedule dialog is then broadcast to every
// validated gateway the way the console sends one.
//
//   dialoghost.exe <results> <gateways> <dialog> [arguments] [--choose <path>]...
//   gateways: one line per gateway, "validated|name|address|key|operator|password"
//   dialogs:  schedule <timing> <department> | history | scheduled | status <id> <caption>
//             | customise | about
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AboutDlg.h"
#include "BroadcastHelper.h"
#include "CommonControls.h"
#include "CustomiseDlg.h"
#include "DialogIds.h"
#include "DeskHelpers.h"
#include "FileChooser.h"
#include "GatewayLogin.h"
#include "GdiPlus.h"
#include "HistoryDlg.h"
#include "RecipientStatusDlg.h"
#include "RefPtr.h"
#include "ScheduleDlg.h"
#include "ScheduledListDlg.h"

namespace {

// Splits each line at '|' and keeps the first six fields; further ones are ignored. The sixth must
// not be empty: "1|a|b|c|d|" yields only five parts, as getline gives no part after a closing '|',
// and the line is skipped. A file that can't be opened gives an empty list.
GatewayLoginList ReadGateways(const std::string& path)
{
    GatewayLoginList gateways;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::vector<std::string> parts;
        std::stringstream stream(line);
        std::string part;
        while (std::getline(stream, part, '|'))
            parts.push_back(part);
        if (parts.size() < 6)
            continue;
        GatewayLogin gateway;
        // Text that is not a number reads as 0.
        gateway.validated = atoi(parts[0].c_str());
        gateway.name = parts[1];
        gateway.address = parts[2];
        gateway.key = parts[3];
        gateway.operatorName = parts[4];
        gateway.password = parts[5];
        gateways.push_back(gateway);
    }
    return gateways;
}

// Calls the DLL's own DllRegisterServer. The result is only reported: WinMain goes on to the
// dialog even when registration fails.
HRESULT RegisterComponent()
{
    HMODULE module = LoadLibraryA("NyxGatewayAgent.dll");
    if (!module)
        return HRESULT_FROM_WIN32(GetLastError());
    typedef HRESULT(STDAPICALLTYPE * RegisterProc)();
    RegisterProc proc = reinterpret_cast<RegisterProc>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
    HRESULT hr = proc ? proc() : E_FAIL;
    // Only after the call has returned, since proc points into the module.
    FreeLibrary(module);
    return hr;
}

// A scheduled notification to one department of every validated gateway.
long BroadcastScheduled(const GatewayLoginList& gateways, const ScheduleInfo& schedule, const std::string& department)
{
    TestNotification notification;
    notification.uniqueId = "{5C4E0001-0000-4000-8000-00000000D1A1}";
    notification.caption = "Scheduled caption";
    notification.text = "Scheduled text";
    notification.flags = 0x2040;
    notification.department = department;
    // The notification holds a pointer to the caller's schedule, which must therefore outlive the
    // broadcasts below.
    notification.schedule = &schedule;
    long accepted = 0;
    // Counts the gateways for which BroadcastTo returned exactly 1. With three validated gateways
    // returning 1, 0 and 1 the result is 2; one that isn't validated is not contacted.
    for (const GatewayLogin& gateway : gateways) {
        if (gateway.IsValidated())
            accepted += BroadcastTo(gateway, notification) == 1 ? 1 : 0;
    }
    return accepted;
}

}  // namespace

// Exits with 2, before any results file is made, when an argument is missing. Otherwise it exits
// with 0 however the dialog ended, so the outcome must be read from the results file: a "register"
// line, the dialog's own lines if any, then "closed" with its result.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // __argc counts the program's name too, so 4 means three arguments.
    if (__argc < 4)
        return 2;
    // Binary mode keeps each "\n" a single byte.
    std::ofstream results(__argv[1], std::ios::binary);
    GatewayLoginList gateways = ReadGateways(__argv[2]);
    std::string dialog = __argv[3];
    std::vector<std::string> arguments;
    for (int i = 4; i < __argc; ++i) {
        // File choices are queued before a dialog opens. "schedule 1 Sales --choose a.png" queues
        // one path and leaves the arguments "1" and "Sales"; a closing --choose without a path
        // counts as an ordinary argument.
        if (std::string(__argv[i]) == "--choose" && i + 1 < __argc)
            QueueFileChoice(__argv[++i]);
        else
            arguments.push_back(__argv[i]);
    }
    // COM must be ready before the component is registered and the dialogs run.
    CoInitialize(nullptr);
    ui::GdiPlusSession gdiplus;
    ui::InitControlClasses(ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_DATE_CLASSES | ICC_LISTVIEW_CLASSES |
                           ICC_USEREX_CLASSES);
    // Hexadecimal shows a failure in its usual form, E_FAIL as 80004005; std::dec then returns the
    // stream to decimal for the numbers below.
    results << "register " << std::hex << RegisterComponent() << std::dec << "\n";
    // Puts the line in the file before the modal dialog blocks.
    results.flush();
    // Stays -1 when the dialog's name is unknown or it has too few arguments, so the file then
    // ends in "closed -1".
    INT_PTR result = -1;
    if (dialog == "schedule" && arguments.size() >= 2) {
        CScheduleDlg schedule(nullptr, atoi(arguments[0].c_str()));
        result = schedule.DoModal();
        // Refers to the dialog object's own schedule, so it may be used only while that object
        // lives.
        const ScheduleInfo& s = schedule.Schedule();
        if (result == IDOK) {
            results << "schedule " << s.Timing << " " << s.StartDate << "|" << s.EndDate << "|" << s.Time << " "
                    << s.WeekDays << " " << s.WeekParity << " " << s.Occurrence << " " << s.Day << " " << s.Month
                    << " " << s.Year << " " << s.TimeZoneBias << "\n";
            results << "broadcast " << BroadcastScheduled(gateways, s, arguments[1]) << "\n";
        }
    } else if (dialog == "history") {
        CHistoryDlg history(gateways);
        result = history.DoModal();
        if (result == IDC_REUSE_RESULT)
            results << "reuse " << history.ReuseCaption() << "|" << history.ReuseFlags() << "\n";
    } else if (dialog == "scheduled") {
        result = CScheduledListDlg(gateways).DoModal();
    } else if (dialog == "status" && arguments.size() >= 2) {
        result = CRecipientStatusDlg(gateways, arguments[0], arguments[1]).DoModal();
    } else if (dialog == "customise") {
        CustomiseValues values;
        CCustomiseDlg customise(gateways, values);
        result = customise.DoModal();
        const CustomiseValues& v = customise.Values();
        if (result == IDOK)
            results << "customise " << v.textColour << " " << v.backColour << " " << v.logoPath << "|" << v.sounds[0]
                    << "|" << v.sounds[4] << "\n";
    } else if (dialog == "about") {
        result = CAboutDlg().DoModal();
    }
    results << "closed " << (long long)result << "\n";
    results.close();
    CoUninitialize();
    return 0;
}
