// The windows of another program that the UI driver's tests search and answer: one whose
// thread is busy and runs no messages for a while, a question in a message box, and a
// window with selected text.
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

// A window titled with the first argument holding an edit (id 100) whose text "Hello" is
// selected whole and shown so (ES_NOHIDESEL) wherever the focus is; it runs its messages
// until it is closed, or for at most 60 s.
int SelectedEdit(int argc, char** argv)
{
    if (argc < 1)
        return 1;
    HWND window = CreateWindowA("STATIC", argv[0], WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 120, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    HWND edit = CreateWindowA("EDIT", "Hello", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_NOHIDESEL, 10, 10, 200, 24,
                              window, (HMENU)100, GetModuleHandleA(nullptr), nullptr);
    if (!window || !edit)
        return 2;
    SendMessageA(edit, EM_SETSEL, 0, -1);
    ChildReached();
    ULONGLONG end = GetTickCount64() + 60000;
    while (IsWindow(window) && GetTickCount64() < end) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
    return 0;
}

const ChildScenario kScenarios[] = {
    {"busy-window", BusyWindow},
    {"question", Question},
    {"selected-edit", SelectedEdit},
};

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios);
