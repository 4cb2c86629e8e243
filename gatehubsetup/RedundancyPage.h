// The Redundancy page (this gateway as the backup of a primary) and the Database page
// (days of notification history kept).
#pragma once

#include <string>

#include "SetupPage.h"

class CRedundancyPage : public CSetupPage {
public:
    CRedundancyPage();
    void LoadSettings();
    void SaveSettings();

protected:
    void InitPage() override;
    bool SavePage() override;
    const int* WatchedEdits() const override;
    bool OnCommand(int id, int code, HWND control) override;

private:
    // Validate: accepts (and saves) or refuses without changing the selected page.
    bool Validate();
    void EnableForSecondary();

    int m_secondary;
    std::string m_address;
    int m_port = 443;
    // The primary as stored: written back as it stands while neither its address nor its port
    // is edited, so that a host name or an address without a port (the gateway then uses 443)
    // survives a save of the page.
    std::string m_storedPrimary;
    int m_storedPort = 443;
    // A stored address that the address control cannot show (a host name), kept while the
    // administrator does not edit the address.
    std::string m_hostAddress;
    bool m_addressEdited = false;
};

class CDatabasePage : public CSetupPage {
public:
    CDatabasePage();
    void LoadSettings();
    void SaveSettings();

protected:
    void InitPage() override;
    bool SavePage() override;
    const int* WatchedEdits() const override;

private:
    int m_historyAge;
};
