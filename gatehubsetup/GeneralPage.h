// The General page: where the gateway listens (all interfaces on the ports of WebPort, or
// the addresses of ListenIPs), its management packet interval and its log files; and the
// dialog that adds or edits one listen address.
#pragma once

#include <string>

#include "CommonControls.h"
#include "Dialog.h"
#include "SetupPage.h"

class CListenAddressDlg : public ui::Dialog {
public:
    CListenAddressDlg(const std::string& address, int port);
    const std::string& Address() const { return m_address; }
    int Port() const { return m_port; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    std::string m_address;
    int m_port;
};

class CGeneralPage : public CSetupPage {
public:
    CGeneralPage();

    // The ListenIPs text of the list: "address:port" of every row, joined by ",".
    std::string BuildListenIPs() const;

protected:
    void InitPage() override;
    bool SavePage() override;
    const int* WatchedEdits() const override;
    bool OnCommand(int id, int code, HWND control) override;

private:
    void LoadSettings();
    void EnableForMode();
    int FindRow(const std::string& address, const std::string& port) const;
    void OnAdd();
    void OnDelete();
    void OnEdit();
    void OnBrowse();

    int m_listenMode = 0;
    std::string m_webPort;
    int m_cmpi;
    std::string m_logPath;
    int m_logSize;
    int m_chosenRadio = 0;
    ui::ListView m_list;
};
