// The windows of another program that the UI driver's tests search and answer: one whose
// thread is busy and runs no messages for a while, and a question in a message box.
#include <windows.h>

#include <stdlib.h>

#include "ChildMain.h"

namespace {

// A window titled with the first argument, after which ("reached") the thread sleeps for
// the second (in ms) without running its messages.
int BusyWindow(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    HWND window = CreateWindowA("STATIC", argv[0], WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 120, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    if (!window)
        return 2;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    ChildReached();
    Sleep((DWORD)atoi(argv[1]));
    DestroyWindow(window);
    return 0;
}

// A Yes/No question titled with the first argument, the text the second; the exit code is
// the button pressed.
int Question(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    return MessageBoxA(nullptr, argv[1], argv[0], MB_YESNO | MB_ICONQUESTION);
}

const ChildScenario kScenarios[] = {
    {"busy-window", BusyWindow},
    {"question", Question},
};

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios);
