// uidriver: the UI driver (UiDriver.h) on a command line, for shell scripts and tests.
// Every command first finds its window: --hwnd, or the first visible top-level window
// that matches --class, --title and --pid, waiting up to --timeout milliseconds for one.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "UiDriver.h"

namespace {

// Exit codes.
enum {
    // The numbers are what a calling script sees and kUsageText lists them as well, so a change
    // here has to be made in both places.
    kOk = 0,
    kUsage = 1,
    kNoWindow = 2,   // no window matched within the time (wait-gone: one is still there)
    kNoControl = 3,  // the window has no control with the id
    kFailed = 4,     // the control is disabled, an item does not exist, a file failed...
};

const char kUsageText[] = "usage: uidriver COMMAND [WINDOW] [ARGUMENTS]\n"
                          "WINDOW: --hwnd H | [--class C] [--title T] [--pid N]   (--timeout MS, default 5000)\n"
                          "  list                         every matching window: handle, process, class, title\n"
                          "  find                         the first matching window's handle\n"
                          "  wait-gone                    waits until no window matches\n"
                          "  controls                     every control: id, class, state, text\n"
                          "  text [ID]                    the window's or the control's text\n"
                          "  state ID                     enabled=, visible= (on screen), checked= (buttons), selection= (lists)\n"
                          "  items ID                     list, combo, list-view or tree items, one a line\n"
                          "  settext ID TEXT              sets the text and tells the parent as typing would (EN_CHANGE,\n"
                          "                               CBN_EDITCHANGE)\n"
                          "  click ID [--post]            clicks as a person would (refused when disabled or not on\n"
                          "                               screen); --post for clicks that open a modal dialog\n"
                          "  select ID INDEX | --text T   selects a list or combo item\n"
                          "  tick ID INDEX | --text T     clicks a tree item's check box\n"
                          "  send MSG WPARAM LPARAM [--post] [--control ID]   prints the result\n"
                          "  snap FILE.png                saves the window's picture, prints WIDTHxHEIGHT (refused while\n"
                          "                               an edit of the window shows selected text)\n"
                          "exit codes: 0 done, 1 usage, 2 no window, 3 no control, 4 failed\n";

// Filled once by ParseOptions and only read afterwards. Without any of --hwnd, --class, --title or
// --pid the query stays empty and matches the first visible window, since no option changes its
// visibleOnly default.
struct Options {
    std::string command;
    uidriver::WindowQuery query;
    HWND hwnd = nullptr;
    DWORD timeoutMs = 5000;
    bool post = false;
    bool hasItemText = false;
    std::string itemText;
    int controlId = 0;
    bool hasControlId = false;
    std::vector<std::string> arguments;
};

// Decimal, or hexadecimal after 0x.
bool ParseNumber(const char* text, long long* value)
{
    // Base 0 takes the base from the prefix: 16 is sixteen, 0x10 is sixteen too, and 010 is octal,
    // so eight. A leading minus is accepted.
    char* end = nullptr;
    *value = strtoll(text, &end, 0);
    // Both ends are checked: an empty string is no number, and 12ab fails because parsing stops at
    // the a instead of at the terminator.
    return *text && end && *end == '\0';
}

struct NamedMessage {
    const char* name;
    UINT message;
};

// The message names that send accepts; others must be given by number. PSM_SETCURSEL is spelled
// out as WM_USER + 101, which is 1024 + 101 = 1125.
const NamedMessage kMessages[] = {
    {"WM_CLOSE", WM_CLOSE}, {"WM_COMMAND", WM_COMMAND},       {"WM_SYSCOMMAND", WM_SYSCOMMAND},
    {"WM_TIMER", WM_TIMER}, {"WM_KEYDOWN", WM_KEYDOWN},       {"WM_SETTEXT", WM_SETTEXT},
    {"WM_USER", WM_USER},   {"PSM_SETCURSEL", WM_USER + 101},
};

bool ParseMessage(const char* text, UINT* message)
{
    for (const NamedMessage& named : kMessages) {
        // Names match in any case, so wm_close works like WM_CLOSE. Text that matches no name
        // falls through to the number parser, where 0x10 gives the same message.
        if (_stricmp(text, named.name) == 0) {
            *message = named.message;
            return true;
        }
    }
    long long value;
    if (!ParseNumber(text, &value))
        return false;
    *message = (UINT)value;
    return true;
}

// Options may stand anywhere after the command, before, between or after the positional arguments,
// which keep their order. False means a usage error, and the options may then be half filled.
bool ParseOptions(int argc, char** argv, Options* options)
{
    if (argc < 2)
        return false;
    options->command = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        long long number;
        // Tested ahead of the check for a missing value because --post takes none and may
        // therefore be the last word.
        if (arg == "--post") {
            options->post = true;
        } else if (!hasValue && arg.compare(0, 2, "--") == 0) {
            // A word beginning with -- in last place has no value to follow it. Refusing it here
            // keeps each argv[++i] below within argc.
            return false;
        } else if (arg == "--class") {
            // The increment consumes the value, so the loop does not look at it again: after
            // --title, the word --post is a title and not an option.
            options->query.className = argv[++i];
        } else if (arg == "--title") {
            options->query.title = argv[++i];
        } else if (arg == "--text") {
            // The flag is kept apart from the text so that an empty --text still means a search by
            // text and not by index.
            options->hasItemText = true;
            options->itemText = argv[++i];
        } else if (arg == "--pid" || arg == "--hwnd" || arg == "--timeout" || arg == "--control") {
            if (!ParseNumber(argv[++i], &number))
                return false;
            if (arg == "--pid")
                options->query.processId = (DWORD)number;
            else if (arg == "--hwnd")
                options->hwnd = (HWND)(INT_PTR)number;
            else if (arg == "--timeout")
                options->timeoutMs = (DWORD)number;
            else {
                options->controlId = (int)number;
                // Zero is a possible control id, so the flag and not the number tells whether
                // --control was given.
                options->hasControlId = true;
            }
        } else {
            // Whatever is no known option is positional. Negative numbers such as -1 arrive here
            // too, as they begin with a single dash.
            options->arguments.push_back(arg);
        }
    }
    return true;
}

void PrintHandle(HWND hwnd)
{
    // The 0x prefix lets ParseNumber read the value back, so a script can pass the output of find
    // straight to --hwnd.
    printf("0x%llX\n", (unsigned long long)(UINT_PTR)hwnd);
}

int ListWindows(const Options& options)
{
    // Looks once and does not wait, so --timeout has no effect on list; neither has --hwnd, as
    // only the query is used.
    std::vector<HWND> found = uidriver::FindWindows(options.query);
    for (HWND hwnd : found) {
        DWORD process = 0;
        GetWindowThreadProcessId(hwnd, &process);
        printf("0x%llX %lu %s \"%s\"\n", (unsigned long long)(UINT_PTR)hwnd, (unsigned long)process,
               uidriver::GetClass(hwnd).c_str(), uidriver::GetText(hwnd).c_str());
    }
    return found.empty() ? kNoWindow : kOk;
}

void PrintState(HWND control)
{
    uidriver::ControlState state = uidriver::GetState(control);
    printf("enabled=%d visible=%d", state.enabled, state.visible);
    if (state.checked >= 0)
        printf(" checked=%d", state.checked);
    // A control that is not a button prints selection=-1 when nothing is selected, so a script can
    // tell that case from a missing field. A button has the field left out.
    if (state.selection != -1 || uidriver::GetClass(control) != "Button")
        printf(" selection=%d", state.selection);
    printf("\n");
}

BOOL CALLBACK PrintControl(HWND child, LPARAM)
{
    printf("%d %s ", GetDlgCtrlID(child), uidriver::GetClass(child).c_str());
    uidriver::ControlState state = uidriver::GetState(child);
    printf("enabled=%d visible=%d \"%s\"\n", state.enabled, state.visible, uidriver::GetText(child).c_str());
    // TRUE keeps the enumeration going. EnumChildWindows also visits nested children, so controls
    // inside property pages are printed as well.
    return TRUE;
}

// The control of the command's first argument, or the code to end with.
int ControlArgument(const Options& options, HWND window, HWND* control)
{
    long long id;
    if (options.arguments.empty() || !ParseNumber(options.arguments[0].c_str(), &id)) {
        fputs(kUsageText, stderr);
        return kUsage;
    }
    *control = uidriver::FindControl(window, (int)id);
    if (!*control) {
        fprintf(stderr, "uidriver: no control %lld\n", id);
        return kNoControl;
    }
    return kOk;
}

// Commands that work on the whole window come first and return; those after ControlArgument need a
// control id as their first argument. A new command without an id belongs above that call, or it
// ends as a usage or no-control error.
int RunOnWindow(const Options& options, HWND window)
{
    const std::string& command = options.command;
    const std::vector<std::string>& args = options.arguments;
    if (command == "find") {
        PrintHandle(window);
        return kOk;
    }
    if (command == "controls") {
        EnumChildWindows(window, PrintControl, 0);
        return kOk;
    }
    // Only text without an argument means the window itself; with an id it goes on to the control
    // branch below.
    if (command == "text" && args.empty()) {
        printf("%s\n", uidriver::GetText(window).c_str());
        return kOk;
    }
    if (command == "snap") {
        int width = 0, height = 0;
        if (args.size() != 1)
            return kUsage;
        // SavePicture refuses such a window too, but only with false. Asking first lets the
        // message name the control that is in the way.
        if (HWND selected = uidriver::EditShowingSelection(window)) {
            fprintf(stderr, "uidriver: control %d shows selected text, which the picture would show; no picture saved\n",
                    GetDlgCtrlID(selected));
            return kFailed;
        }
        if (!uidriver::SavePicture(window, args[0], &width, &height)) {
            fprintf(stderr, "uidriver: could not save the picture to %s\n", args[0].c_str());
            return kFailed;
        }
        printf("%dx%d\n", width, height);
        return kOk;
    }
    if (command == "send") {
        UINT message;
        long long wParam, lParam;
        if (args.size() != 3 || !ParseMessage(args[0].c_str(), &message) || !ParseNumber(args[1].c_str(), &wParam) ||
            !ParseNumber(args[2].c_str(), &lParam))
            return kUsage;
        HWND target = window;
        // The message goes to the window unless --control names one of its controls; an id that is
        // not found ends the command before anything is sent.
        if (options.hasControlId && !(target = uidriver::FindControl(window, options.controlId)))
            return kNoControl;
        // A posted message has no result to print, so the exit code tells only whether it was
        // queued, not whether it was handled.
        if (options.post)
            return PostMessageA(target, message, (WPARAM)wParam, (LPARAM)lParam) ? kOk : kFailed;
        // Returns only when the target has handled the message. The result is printed signed, so
        // an LRESULT of -1 appears as -1.
        printf("%lld\n", (long long)SendMessageA(target, message, (WPARAM)wParam, (LPARAM)lParam));
        return kOk;
    }

    HWND control = nullptr;
    int code = ControlArgument(options, window, &control);
    if (code != kOk)
        return code;
    if (command == "text") {
        printf("%s\n", uidriver::GetText(control).c_str());
    } else if (command == "state") {
        PrintState(control);
    } else if (command == "items") {
        std::vector<std::string> items;
        if (!uidriver::GetItems(control, &items))
            return kFailed;
        for (const std::string& item : items)
            printf("%s\n", item.c_str());
    } else if (command == "settext") {
        // The id is args[0] and the text args[1], so text with blanks must be quoted in the shell
        // to arrive as one argument.
        if (args.size() != 2)
            return kUsage;
        return uidriver::SetText(control, args[1]) ? kOk : kFailed;
    } else if (command == "click") {
        uidriver::ClickResult result =
            uidriver::Click(control, options.post ? uidriver::ClickMode::Post : uidriver::ClickMode::Send);
        // Disabled and Hidden get a message of their own; Failed shows only in the exit code,
        // which is kFailed for all three.
        if (result == uidriver::ClickResult::Disabled)
            fprintf(stderr, "uidriver: control %s is disabled: a person could not click it\n", args[0].c_str());
        if (result == uidriver::ClickResult::Hidden)
            fprintf(stderr, "uidriver: control %s is not on the screen: a person could not click it\n",
                    args[0].c_str());
        return result == uidriver::ClickResult::Done ? kOk : kFailed;
    } else if (command == "select" || command == "tick") {
        long long index = -1;
        // With --text the index comes from FindItem and a positional index is ignored. A text that
        // is not found gives -1, which the calls below refuse as out of range, so the command ends
        // with kFailed.
        if (options.hasItemText)
            index = uidriver::FindItem(control, options.itemText);
        else if (args.size() != 2 || !ParseNumber(args[1].c_str(), &index))
            return kUsage;
        bool done = command == "tick" ? uidriver::ClickTreeCheckBox(control, (int)index)
                                      : uidriver::SelectIndex(control, (int)index);
        return done ? kOk : kFailed;
    } else {
        fputs(kUsageText, stderr);
        return kUsage;
    }
    return kOk;
}

// Must name each command handled in main and RunOnWindow: one missing here is refused before its
// branch can run.
const char* const kCommands[] = {"list",  "find",    "wait-gone", "controls", "text", "state",
                                 "items", "settext", "click",     "select",   "tick", "send", "snap"};

bool IsCommand(const std::string& name)
{
    for (const char* command : kCommands) {
        if (name == command)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    // The command is checked before any window is looked for, so a misspelt one fails at once
    // instead of after the time-out.
    if (!ParseOptions(argc, argv, &options) || !IsCommand(options.command)) {
        fputs(kUsageText, stderr);
        return kUsage;
    }
    // list and wait-gone are handled before the search below, which would make list wait for a
    // window and wait-gone wait for one to appear when it should be gone.
    if (options.command == "list")
        return ListWindows(options);
    if (options.command == "wait-gone")
        return uidriver::WaitUntilGone(options.query, options.timeoutMs) ? kOk : kNoWindow;

    HWND window = options.hwnd;
    // A handle given with --hwnd is checked once and not waited for. A stale one becomes null and
    // ends in the error below, without falling back to the query, which could pick a different
    // window.
    if (window && !IsWindow(window))
        window = nullptr;
    else if (!window)
        window = uidriver::WaitForWindow(options.query, options.timeoutMs);
    if (!window) {
        fprintf(stderr, "uidriver: no matching window within %lu ms\n", (unsigned long)options.timeoutMs);
        return kNoWindow;
    }
    int code = RunOnWindow(options, window);
    // Serves the branches of RunOnWindow that return kUsage without printing anything.
    if (code == kUsage)
        fputs(kUsageText, stderr);
    fflush(stdout);
    return code;
}
