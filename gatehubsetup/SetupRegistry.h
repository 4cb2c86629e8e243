// The configuration utility's side of the gateway's registry layout: the settings as the
// utility reads and writes them (numbers written as decimal text; read from text or a
// DWORD, the utility's own default otherwise), and the Gsk and Control Users lists, whose
// rows the utility holds with the secret already scrambled.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "GatewaySettingTable.h"

// "SOFTWARE\Halvorn\Gateway", under HKEY_LOCAL_MACHINE: the key the gateway reads.
std::string GetConfigRootKey();
// The root followed by "\" and the list or settings key.
std::string ConfigKeyPath(const char* subKey);

// Raw forms: ReadRegValue fills type and data (false when the value is missing);
// WriteRegValue creates the key and its parents when missing.
bool ReadRegValue(const std::string& keyPath, const char* section, const char* name, DWORD* type, std::string* data);
LONG WriteRegValue(const std::string& keyPath, const char* section, const char* name, DWORD type, const void* data,
                   DWORD size);

// One setting under the value name "section\name". A text default of a value of 65535 or
// less is a string-resource id.
int ReadRegInt(const std::string& keyPath, const char* section, const char* name, int defaultValue);
std::string ReadRegString(const std::string& keyPath, const char* section, const char* name, const char* defaultValue);
LONG WriteRegInt(const std::string& keyPath, const char* section, const char* name, int value);
LONG WriteRegString(const std::string& keyPath, const char* section, const char* name, const char* value);

// The utility's reading of a stored integer: leading decimal digits of a text (with an
// optional minus), 0 without digits.
int ParseDecimalSetting(const char* text);

// A setting of the gateway's settings key by its id in the shared table, with the
// utility's own default for it.
int ReadSettingInt(GatewaySettingId id);
std::string ReadSettingText(GatewaySettingId id);
// The stored text, or the fallback given when there is none.
std::string ReadSettingText(GatewaySettingId id, const char* fallback);
void WriteSettingInt(GatewaySettingId id, int value);
void WriteSettingText(GatewaySettingId id, const std::string& value);
// The utility's default of a setting (the gateway's own defaults differ for some).
int SettingDefaultInt(GatewaySettingId id);
std::string SettingDefaultText(GatewaySettingId id);

// "{" + a new GUID's text in lower case + "}".
std::string NewBracedGuid();
bool FileExists(const char* path);
// The program's own folder, without a trailing backslash.
std::string ProgramFolderPath();

// One row of the Gsk or Control Users list as the utility holds it: the subkey name, its
// values by name in the order they are written, whether its subkey exists, and the values
// edited in the utility since the row was read or saved. Another program (the gateway's
// ADDDOMAIN and REMOVEDOMAIN, the key tool) may change the list while the sheet is open, so
// a save writes a stored row's edited values only, never what it merely read.
struct ListEntry {
    std::string id;
    std::vector<std::pair<std::string, std::string>> texts;  // written as REG_SZ
    std::vector<std::pair<std::string, DWORD>> numbers;      // REG_DWORD values
    std::vector<std::string> edited;
    bool stored = false;

    std::string Text(const char* name) const;
    void SetText(const char* name, const std::string& value);
    DWORD Number(const char* name) const;
    void SetNumber(const char* name, DWORD value);
    // Sets the value and marks it for the next save.
    void EditNumber(const char* name, DWORD value);
    bool IsEdited(const char* name) const;
};

// What one list's entries hold: the list's name and the values of each entry.
struct ListLayout {
    const char* list;                       // GATEWAY_KEYS_SUBKEY or GATEWAY_USERS_SUBKEY
    std::vector<const char*> textValues;    // in writing order, REG_SZ or REG_EXPAND_SZ, read whole
    std::vector<const char*> numberValues;  // REG_DWORD, written after the texts
};
const ListLayout& KeyListLayout();       // Created, Description, Key
const ListLayout& OperatorListLayout();  // Created, Username, Fullname, Password; Permissions

// Reads the list's entries (fill) or only counts the entries that can be opened. The
// enumeration ends at the first name that does not fit 50 characters or the first subkey
// that cannot be opened.
int LoadListEntries(const ListLayout& layout, std::vector<ListEntry>* entries);
// Writes the entries added since the last save (every value) and the edited values of the
// stored entries whose subkeys still exist, marks them stored and unedited, then removes the
// subkeys of the deleted ids (and forgets them). Rows neither added nor edited are not
// written. Results of the writes are not reported.
void SaveListEntries(const ListLayout& layout, std::vector<ListEntry*>& entries, std::vector<std::string>* deletedIds);
