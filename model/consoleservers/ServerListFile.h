// The console's settings file: a profile (ini) file named after the product, given without
// a folder so that the profile functions place it in the Windows directory. Section Servers
// holds the server list (Count, Name_%d, Address_%d, Key_%d with the key scrambled); the
// main dialog reads and writes sections Settings and Customise through the helpers here.
#pragma once

#include <string>

#include "ServerEntry.h"

// Fills servers (emptied first) from section Servers; returns Count as read, at most 20.
// Loading stops at the first entry whose name or address is missing or empty; an empty key
// is loaded, so that an entry saved without one is not lost.
int LoadServerListFile(const std::string& file, ServerList* servers);
// Writes Count and the first 20 entries, and removes the entries of an earlier, longer list.
// The file is created first, when missing, readable and writable by its owner and the
// Administrators only. Write failures are not reported.
void SaveServerListFile(const std::string& file, const ServerList& servers);

// The full path of the file in the Windows directory.
std::string SettingsFilePath(const std::string& file);
// Creates the file empty, with the access list above, when it does not exist.
void CreateSettingsFile(const std::string& file);

// One value; the default when missing. Values are read into buffers of `size` characters.
std::string ReadSetting(const std::string& file, const char* section, const char* key, const char* fallback,
                        int size = 256);
int ReadSettingInt(const std::string& file, const char* section, const char* key, int fallback);
void WriteSetting(const std::string& file, const char* section, const char* key, const std::string& value);
void WriteSettingInt(const std::string& file, const char* section, const char* key, int value);
