// heraldsetup.exe, the agent configuration tool: one dialog that writes the agent's
// gateway settings into config.dat beside it and restarts the agent service.
// Exit code: 0 after the dialog closed, 1 when the service control manager refused it.
#include <windows.h>

#include "AgentServiceRestart.h"
#include "Application.h"
#include "CommonControls.h"
#include "ConfiguratorDlg.h"
#include "Handles.h"
#include "util.h"

namespace {

class CConfiguratorApp : public ui::Application {
protected:
    bool InitInstance() override
    {
        ui::InitControlClasses(ICC_STANDARD_CLASSES);
        ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        if (!manager.IsValid()) {
            char* text = SystemErrorText(ERROR_ACCESS_DENIED);
            MessageBoxA(nullptr, text, nullptr, MB_OK | MB_ICONERROR);
            delete[] text;
            SetExitCode(1);
            return false;
        }
        // Without the service the dialog still writes the file.
        ServiceHandle service(
            OpenServiceA(manager, AGENT_SERVICE_NAME, SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS));
        CConfiguratorDlg dialog(std::move(manager), std::move(service));
        dialog.DoModal();
        return false;
    }
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand)
{
    CConfiguratorApp app;
    return app.Main(instance, commandLine, showCommand);
}
