// The agent's pop-up windows as a test finds and drives them from outside: the pop-ups
// that show a caption, their OK, and the end of every pop-up process left open.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Handles.h"
#include "UiDriver.h"

class AgentPopupWindows {
public:
    // The pop-up's title, caption box and OK button.
    static constexpr const char* kMessageTitle = "Message - Tidewell";
    static const int kCaptionBox = 203;
    static const int kOkButton = 202;
    static const DWORD kPopupWaitMs = 30000;

    // Ends the pop-up processes the service started (they ignore a WM_CLOSE), by the
    // process of each pop-up window.
    static void EndPopups()
    {
        for (HWND popup : uidriver::FindWindows(uidriver::WindowQuery{"#32770", "", 0, false})) {
            if (!GetPropA(popup, "TidewellAgentWindow"))
                continue;
            DWORD pid = 0;
            GetWindowThreadProcessId(popup, &pid);
            KernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
            if (process.IsValid() && TerminateProcess(process, 1))
                WaitForSingleObject(process, 5000);
        }
    }

    // The pop-ups that show one of these captions now.
    static std::vector<HWND> FindPopups(const std::set<std::string>& captions)
    {
        std::vector<HWND> popups;
        for (HWND popup : uidriver::FindWindows(uidriver::WindowQuery{"#32770", kMessageTitle}))
            if (captions.count(Caption(popup)))
                popups.push_back(popup);
        return popups;
    }
    // The same (a pop-up an earlier test left may still be open), once there are count of
    // them or the time is up.
    static std::vector<HWND> WaitForPopups(const std::set<std::string>& captions, size_t count)
    {
        std::vector<HWND> popups = FindPopups(captions);
        for (DWORD waited = 0; waited < kPopupWaitMs && popups.size() < count; waited += 250) {
            Sleep(250);
            popups = FindPopups(captions);
        }
        return popups;
    }
    static std::string Caption(HWND popup) { return uidriver::GetText(uidriver::FindControl(popup, kCaptionBox)); }
    // The pop-up's own OK; the pop-up then closes.
    static void PressOk(HWND popup)
    {
        EXPECT_EQ(uidriver::ClickResult::Done,
                  uidriver::Click(uidriver::FindControl(popup, kOkButton), uidriver::ClickMode::Send));
        for (int i = 0; i < 100 && IsWindow(popup); ++i)
            Sleep(100);
        EXPECT_FALSE(IsWindow(popup)) << "the OK closed the pop-up";
    }
};
