/*
 * Stores the console's server list and single settings in an ini file through the Windows profile
 * functions. Values are written through WriteSetting, which has CreateSettingsFile make a missing
 * file first, so that it gets its restricted access list before the profile functions would create
 * it with an inherited one. The profile calls take the file name as given, while creation needs
 * the full path from SettingsFilePath. The server list is stored by position: loading walks the
 * numbered keys from 0 and unscrambles each key, and saving rewrites them and deletes the numbers
 * no longer used.
 */
#include "ServerListFile.h"

#include <windows.h>
#include <sddl.h>

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "Handles.h"
#include "keydigest.h"

namespace {

const char kServers[] = "Servers";
// Keys are scrambled and unscrambled with this limit on both sides.
const int kKeyLimit = 128;

std::string Numbered(const char* name, int index)
{
    char key[32];
    snprintf(key, sizeof key, "%s_%d", name, index);
    return key;
}

// The SID text of the process's user, empty when it cannot be read.
std::string UserSidText()
{
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
        return std::string();
    KernelHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // At least one byte, so a failed size query still leaves a valid buffer; the second query then
    // fails and the result stays empty.
    std::vector<BYTE> buffer(size ? size : 1);
    char* text = nullptr;
    std::string result;
    if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        result = text;
        // ConvertSidToStringSidA allocates the text, and the caller has to release it with
        // LocalFree.
        LocalFree(text);
    }
    return result;
}

}  // namespace

std::string SettingsFilePath(const std::string& file)
{
    char folder[MAX_PATH] = "";
    UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
    // GetWindowsDirectoryA returns 0 on failure and the size needed when the buffer is too small.
    // Both leave the path empty, and the result is then the bare file name.
    std::string path(folder, length < MAX_PATH ? length : 0);
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    return path + file;
}

void CreateSettingsFile(const std::string& file)
{
    std::string path = SettingsFilePath(file);
    // A file that is already there keeps its contents and its access list.
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return;
    // Full access for the user who creates it and for the Administrators; nothing inherited.
    std::string sid = UserSidText();
    // "P" blocks inherited entries, "FA" is full access and "BA" the Administrators group. When
    // the user's SID could not be read, "OW" grants the access to whoever owns the file.
    std::string sddl = "D:P(A;;FA;;;BA)" + (sid.empty() ? std::string("(A;;FA;;;OW)") : "(A;;FA;;;" + sid + ")");
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    // CREATE_NEW fails rather than emptying a file that appeared since the check above. The handle
    // shares nothing, so it must be closed before the profile functions can write to the file.
    KernelHandle created(CreateFileA(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                     nullptr));
    LocalFree(descriptor);
}

std::string ReadSetting(const std::string& file, const char* section, const char* key, const char* fallback,
                        int size)
{
    // A value longer than size - 1 characters is cut, so the default of 256 holds 255. The size
    // must be positive.
    std::vector<char> buffer(size);
    GetPrivateProfileStringA(section, key, fallback, buffer.data(), size, file.c_str());
    return buffer.data();
}

int ReadSettingInt(const std::string& file, const char* section, const char* key, int fallback)
{
    return (int)GetPrivateProfileIntA(section, key, fallback, file.c_str());
}

void WriteSetting(const std::string& file, const char* section, const char* key, const std::string& value)
{
    CreateSettingsFile(file);
    WritePrivateProfileStringA(section, key, value.c_str(), file.c_str());
}

void WriteSettingInt(const std::string& file, const char* section, const char* key, int value)
{
    WriteSetting(file, section, key, std::to_string(value));
}

int LoadServerListFile(const std::string& file, ServerList* servers)
{
    servers->clear();
    int count = ReadSettingInt(file, kServers, "Count", 0);
    if (count > MAX_SERVERS)
        count = MAX_SERVERS;
    // The first entry without a name or address ends the loop, so the returned Count can be larger
    // than the number of servers loaded.
    for (int i = 0; i < count; ++i) {
        std::string name = ReadSetting(file, kServers, Numbered("Name", i).c_str(), "");
        std::string address = ReadSetting(file, kServers, Numbered("Address", i).c_str(), "");
        if (name.empty() || address.empty())
            break;
        std::string scrambled = ReadSetting(file, kServers, Numbered("Key", i).c_str(), "");
        char key[kKeyLimit] = "";
        UnscrambleText(SCRAMBLE_SEED_SERVER_KEY, scrambled.c_str(), key, kKeyLimit);
        // Ids are not stored but given by position: entries saved with ids 1 and 3 come back as 1
        // and 2.
        servers->push_back(CServerEntry(i + 1, name, address, key));
    }
    return count;
}

void SaveServerListFile(const std::string& file, const ServerList& servers)
{
    int count = (int)servers.size() < MAX_SERVERS ? (int)servers.size() : MAX_SERVERS;
    // The old Count has to be read before the next line overwrites it, as the clean-up at the end
    // depends on it.
    int before = ReadSettingInt(file, kServers, "Count", 0);
    WriteSettingInt(file, kServers, "Count", count);
    for (int i = 0; i < count; ++i) {
        const CServerEntry& entry = servers[i];
        char scrambled[2 * kKeyLimit] = "";
        ScrambleText(SCRAMBLE_SEED_SERVER_KEY, entry.m_key.c_str(), scrambled, kKeyLimit);
        WriteSetting(file, kServers, Numbered("Name", i).c_str(), entry.m_name);
        WriteSetting(file, kServers, Numbered("Address", i).c_str(), entry.m_address);
        WriteSetting(file, kServers, Numbered("Key", i).c_str(), scrambled);
    }
    // An earlier, longer list (or a file edited by hand) may hold more, up to any Count.
    int last = before > MAX_SERVERS ? before : MAX_SERVERS;
    // With 3 servers left, an old Count of 5 clears the numbers 3 to 19, and an old Count of 25
    // clears 3 to 24.
    for (int i = count; i < last; ++i) {
        // A null value makes the profile function delete the key. WriteSetting takes a string and
        // could only leave the key behind empty.
        for (const char* name : {"Name", "Address", "Key"})
            WritePrivateProfileStringA(kServers, Numbered(name, i).c_str(), nullptr, file.c_str());
    }
}
