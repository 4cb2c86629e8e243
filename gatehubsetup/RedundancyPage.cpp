/*
 * Edits the settings of two pages: one names the primary gateway that this one backs up, the other
 * holds the age of the notification history. Each page loads its settings in InitPage, and
 * CSetupPage::OnApply calls SavePage only after a change was marked. The redundancy page splits
 * the stored "address:port" text for its two controls and joins it again on saving. It remembers
 * the stored text, the port and whether the address was edited, so that a save can tell an
 * untouched primary from a changed one.
 */
#include "RedundancyPage.h"

#include "IpAddress.h"
#include "Resources.h"
#include "SetupRegistry.h"
#include "dbcs.h"
#include "resource.h"

namespace {

// The zero ends the list for the loop in CSetupPage::OnCommand and must stay last.
const int kRedundancyEdits[] = {IDC_PRIMARY_PORT, IDC_PRIMARY_ADDRESS, 0};
const int kPrimaryControls[] = {IDC_PRIMARY_LABEL, IDC_PRIMARY_ADDRESS, IDC_PRIMARY_PORT_LABEL, IDC_PRIMARY_PORT};
const int kDatabaseEdits[] = {IDC_HISTORY_AGE, 0};

}  // namespace

CRedundancyPage::CRedundancyPage()
    : CSetupPage(IDD_REDUNDANCY, "Redundancy", 2486, false, 3), m_secondary(SettingDefaultInt(GS_IS_SECONDARY_GATEWAY))
{
}

const int* CRedundancyPage::WatchedEdits() const
{
    return kRedundancyEdits;
}

void CRedundancyPage::LoadSettings()
{
    m_secondary = ReadSettingInt(GS_IS_SECONDARY_GATEWAY);
    m_storedPrimary = ReadSettingText(GS_PRIMARY_GATEWAY);
    std::string primary = m_storedPrimary;
    // Only the working copy is cut to 99 bytes; m_storedPrimary keeps the whole text.
    if (primary.size() > 99)
        primary.resize(99);
    // "gw1:8443" gives the address "gw1" and port 8443. Without a colon m_port keeps the value it
    // had, 443 at first.
    const char* colon = DbcsStrChr(primary.c_str(), ':');
    if (colon) {
        m_address = primary.substr(0, colon - primary.c_str());
        m_port = ParseDecimalSetting(colon + 1);
    } else if (!primary.empty()) {
        m_address = primary;  // the gateway's own port, 443, goes with it
    }
    // The port that SaveSettings compares with to see whether the field was changed.
    m_storedPort = m_port;
}

void CRedundancyPage::InitPage()
{
    LoadSettings();
    SendItemMessage(IDC_PRIMARY_PORT, EM_LIMITTEXT, 5);
    ui::IpAddress address(GetItem(IDC_PRIMARY_ADDRESS));
    // The control refused the text although it is usable, as with a host name, so it is kept aside
    // for Validate.
    if (!address.SetAddressText(m_address) && IsUsableAddress(m_address))
        m_hostAddress = m_address;
    SetItemInt(IDC_PRIMARY_PORT, m_port);
    CheckItem(IDC_SECONDARY, m_secondary >= 1 && m_secondary <= 2);
    EnableForSecondary();
}

void CRedundancyPage::EnableForSecondary()
{
    bool secondary = IsItemChecked(IDC_SECONDARY);
    for (int id : kPrimaryControls)
        EnableItem(id, secondary);
}

bool CRedundancyPage::OnCommand(int id, int code, HWND control)
{
    if (id == IDC_SECONDARY && code == BN_CLICKED) {
        MarkChanged();
        EnableForSecondary();
        return true;
    }
    // Filling the control in InitPage also raises EN_CHANGE, and the IsInitialized test keeps that
    // from counting as an edit. There is no return here, because the base class still has to mark
    // the page changed.
    if (id == IDC_PRIMARY_ADDRESS && code == EN_CHANGE && IsInitialized())
        m_addressEdited = true;
    return CSetupPage::OnCommand(id, code, control);
}

bool CRedundancyPage::SavePage()
{
    return Validate();
}

bool CRedundancyPage::Validate()
{
    m_secondary = IsItemChecked(IDC_SECONDARY) ? 1 : 0;
    FieldReader reader(*this);
    // A port that cannot be read becomes 0, which the range check below refuses for a secondary
    // gateway.
    reader.Int(IDC_PRIMARY_PORT, &m_port);
    if (!reader.Failed()) {
        m_address = ui::IpAddress(GetItem(IDC_PRIMARY_ADDRESS)).GetAddressText();
        // The control cannot show the kept host name, so its own text is used only once the
        // address was edited.
        if (!m_addressEdited && !m_hostAddress.empty())
            m_address = m_hostAddress;
    }
    // Address and port matter only for a secondary gateway; with the box clear neither is checked.
    if (m_secondary) {
        if (!IsUsableAddress(m_address)) {
            ShowError(m_hwnd, ui::LoadResString(IDS_BAD_ADDRESS));
            FocusItem(IDC_PRIMARY_ADDRESS);
            return false;
        }
        if (m_port <= 0 || m_port > 65535) {
            ShowError(m_hwnd, ui::LoadResString(IDS_BAD_PORT));
            FocusItem(IDC_PRIMARY_PORT);
            return false;
        }
    }
    SaveSettings();
    return true;
}

void CRedundancyPage::SaveSettings()
{
    WriteSettingInt(GS_IS_SECONDARY_GATEWAY, m_secondary);
    // An untouched "gw1" stays "gw1" instead of becoming "gw1:443". With nothing stored, the write
    // below takes place even without an edit.
    bool untouched = !m_addressEdited && m_port == m_storedPort;
    if (untouched && !m_storedPrimary.empty())
        return;  // left as the gateway reads it
    WriteSettingText(GS_PRIMARY_GATEWAY,
                     IsUsableAddress(m_address) ? m_address + ":" + std::to_string(m_port) : std::string());
    // Read back so that the next save compares with what the registry now holds.
    m_storedPrimary = ReadSettingText(GS_PRIMARY_GATEWAY);
    m_storedPort = m_port;
    if (m_addressEdited)
        m_hostAddress.clear();  // the control holds the address now
    m_addressEdited = false;
}

CDatabasePage::CDatabasePage()
    : CSetupPage(IDD_DATABASE, "Database", 2488, false, 4), m_historyAge(SettingDefaultInt(GS_NOTIFICATION_HISTORY_AGE))
{
}

const int* CDatabasePage::WatchedEdits() const
{
    return kDatabaseEdits;
}

void CDatabasePage::LoadSettings()
{
    m_historyAge = ReadSettingInt(GS_NOTIFICATION_HISTORY_AGE);
}

void CDatabasePage::InitPage()
{
    LoadSettings();
    // Five characters allow entries up to 99999.
    SendItemMessage(IDC_HISTORY_AGE, EM_LIMITTEXT, 5);
    SetItemInt(IDC_HISTORY_AGE, m_historyAge);
}

bool CDatabasePage::SavePage()
{
    FieldReader reader(*this);
    reader.Int(IDC_HISTORY_AGE, &m_historyAge);
    SaveSettings();
    return true;
}

void CDatabasePage::SaveSettings()
{
    WriteSettingInt(GS_NOTIFICATION_HISTORY_AGE, m_historyAge);
}
