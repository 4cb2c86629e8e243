// A program that the error handler's tests drive through its windows.
//   ErrorHandler_child info          shows three lines in the Information window and waits
//                                    (at most 10 s) for its Cancel button: exit code 1 when
//                                    cancelled and the window closed, 2 when nobody pressed
//                                    it, 4 when the window stayed open after closing
//   ErrorHandler_child box <ms>      reports message 4711 (which has no string) with that
//                                    time-out: exit code 100 + the box's answer, 50 when
//                                    a WM_QUIT was left in the queue
#include <stdlib.h>

#include "ChildMain.h"
#include "ErrorHandler.h"

namespace {

int RunInformation(int, char**)
{
    ErrorHandler handler;
    handler.ShowInformation("First line", 0, 0);
    handler.ShowInformation("Second line %d", 0, 0, 2);
    handler.ShowInformation("Third line", 0, 0);
    for (DWORD dwStart = GetTickCount(); GetTickCount() - dwStart < 10000; Sleep(20)) {
        if (handler.CheckCancel(CC_QUERY, 0)) {
            HWND hInfo = ErrorHandler::GetInformationWindow();
            handler.CloseInformation();
            return ErrorHandler::GetInformationWindow() || IsWindow(hInfo) ? 4 : 1;
        }
    }
    return 2;
}

int RunBox(int argc, char** argv)
{
    if (argc < 1)
        return 99;
    ErrorHandler handler;
    handler.SetDefaultTimeout(atoi(argv[0]));
    int nResult = ReportResource(&handler, 4711, MB_OK);
    MSG msg;
    if (PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE))
        return 50;
    return 100 + nResult;
}

const ChildScenario kScenarios[] = {
    {"info", RunInformation},
    {"box", RunBox},
};

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios);
