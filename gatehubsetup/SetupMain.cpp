/*
 * Runs the configuration window from start to end. The title doubles as the mark of a running
 * instance: if a window with it exists, that one is brought forward and no sheet is made. After
 * the message loop, only OK leads to the firewall step and, if the command line asked for it, the
 * start of the gateway service.
 */
#include "SetupMain.h"

#include <windows.h>

#include "ConfigSheet.h"
#include "Dialog.h"
#include "Firewall.h"
#include "GatewayControl.h"
#include "SetupPage.h"
#include "dbcs.h"
#include "resource.h"

bool ParseCommandLine(const char* commandLine)
{
    std::string token;
    for (const char* p = commandLine ? commandLine : "";;) {
        // Slash and end of text both close a token: "/x/StartGateway" is tested as "", "x" and
        // "StartGateway", and the last one matches.
        if (*p == '\0' || *p == '/') {
            if (DbcsStrICmp(token.c_str(), "STARTGATEWAY") == 0)
                return true;
            token.clear();
            if (*p == '\0')
                return false;
            ++p;
            continue;
        }
        // A lead byte is taken with its trail byte, unless the text ends right after it; p thus
        // never passes the NUL.
        int length = DbcsIsLeadByte((unsigned char)*p) && p[1] ? 2 : 1;
        token.append(p, length);
        p += length;
    }
}

std::string ConfigSheetTitle()
{
    return FormatResString(IDS_TITLE, ProductDisplayName().c_str());
}

int RunConfigSheet(const char* commandLine, int showCommand)
{
    bool startGateway = ParseCommandLine(commandLine);
    std::string title = ConfigSheetTitle();
    HWND running = FindWindowA(nullptr, title.c_str());
    if (running) {
        SetForegroundWindow(running);
        return EXIT_OTHER_INSTANCE;
    }
    int result;
    {
        // The inner block destroys the sheet before the steps that follow OK.
        CConfigSheet sheet(title);
        if (!sheet.Create(nullptr, 0))
            return EXIT_OTHER_INSTANCE;
        ShowWindow(sheet.Handle(), showCommand);
        result = ui::RunMessageLoop();
    }
    if (result == EXIT_OK) {
        ConfigureFirewallOnExit();
        if (startGateway)
            StartGatewayService();
    }
    return result;
}
