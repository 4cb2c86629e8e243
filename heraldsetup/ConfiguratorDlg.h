// CConfiguratorDlg: the agent configuration tool's one dialog. It shows the gateway
// settings of config.dat in the tool's own folder (where the agent lives), takes the
// gateway key twice, writes the settings back and restarts the agent service.
#pragma once

#include <windows.h>

#include <string>

#include "AgentSettings.h"
#include "Dialog.h"
#include "Handles.h"

class CConfiguratorDlg : public ui::Dialog {
public:
    // The service handle may be none (the service is not installed or cannot be opened).
    CConfiguratorDlg(ServiceHandle manager, ServiceHandle service);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnSysCommand(UINT command, LPARAM lParam) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;
    void OnDestroy() override;

private:
    void OnKeyChange();
    void OnSave();
    // False (after naming the field and why) when a port or the key is not one the agent
    // would use as it stands.
    bool CheckFields();
    // False (after saying so) when config.dat could not be written.
    bool WriteSettings();
    void ShowMessage(const std::string& text, UINT type) const;

    std::string m_filePath;
    CAgentSettings m_settings;  // the file only: the tool reads no policy
    ServiceHandle m_manager;
    ServiceHandle m_service;
    IconHandle m_icon;
    IconHandle m_smallIcon;
};
