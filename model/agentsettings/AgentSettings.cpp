/*
 * Looks up the agent's settings in the user's policies, then the machine's, then config.dat, and
 * writes to the file alone. Open or SetFile has to come first: Open also builds the policy path,
 * and without that path GetValue skips the registry. Most settings take the first place that has a
 * value, but ReadDepartments asks each place by itself and joins the answers.
 */
#include "AgentSettings.h"

#include <mbctype.h>
#include <mbstring.h>
#include <stdio.h>
#include <string.h>

#include "Handles.h"
#include "Labelpack.h"
#include "RegKey.h"
#include "SharedSecurity.h"

const char AGENT_POLICY_FORMAT[] = "SOFTWARE\\Policies\\%s\\%s\\Agent";

namespace {

const DWORD kPolicyNameLimit = 79;
const DWORD kDepartmentLimit = 511;

std::string Cut(const char* text, size_t limit)
{
    std::string cut = text;
    return cut.size() > limit ? cut.substr(0, limit) : cut;
}

}  // namespace

CAgentSettings::CAgentSettings() : m_usable(false)
{
}

CAgentSettings::~CAgentSettings()
{
}

bool CAgentSettings::Open(const char* filePath)
{
    // One shared buffer holds each label: the company name is copied before the product's.
    std::string company = Cut(LoadLabelString(LABEL_COMPANY_NAME), kPolicyNameLimit);
    std::string product = Cut(LoadLabelString(LABEL_PRODUCT_NAME), kPolicyNameLimit);
    // With both names cut to 79 characters the path has at most 25 + 158 = 183, so it fits whole.
    char path[256];
    snprintf(path, sizeof path, AGENT_POLICY_FORMAT, company.c_str(), product.c_str());
    m_policyPath = path;
    // The policy path is already set at this point, so policies can be read even when the file
    // path is refused.
    return SetFile(filePath);
}

bool CAgentSettings::SetFile(const char* filePath)
{
    // A refused path leaves the earlier path and the usable state as they were.
    if (!filePath || strlen(filePath) >= MAX_PATH)
        return false;
    m_filePath = filePath;
    m_usable = true;
    return true;
}

bool CAgentSettings::ReadPolicyValue(HKEY root, const char* name, char* buffer, DWORD* size)
{
    RegistryKey key;
    bool opened = root ? key.Open(root, m_policyPath.c_str(), KEY_READ) == ERROR_SUCCESS
                       : OpenUserPolicyKey(KEY_READ, m_policyPath.c_str(), key);
    if (!opened)
        return false;
    DWORD type = 0, needed = 0;
    // An empty string still has its NUL and so a size above 0. It counts as found and hides the
    // places after it, unlike an empty value in the file.
    if (key.QueryValue(name, &type, NULL, &needed) != ERROR_SUCCESS || needed == 0)
        return false;
    // A value that leaves no room for its NUL fails here, and the next place is asked.
    DWORD bytes = *size;
    if (key.GetStringBuf(name, buffer, &bytes) != ERROR_SUCCESS)
        return false;
    *size = (DWORD)strlen(buffer);
    return true;
}

bool CAgentSettings::GetValue(const char* key, char* buffer, DWORD* size, const char* section, int* fromPolicy,
                              int source)
{
    if (fromPolicy)
        *fromPolicy = 0;
    if (!key || !buffer || !size || *size == 0)
        return false;
    buffer[0] = '\0';
    // On input *size is the room in the buffer, on return the length of the text. The room is kept
    // here so that each place starts with all of it.
    DWORD capacity = *size;
    if (!m_policyPath.empty()) {
        std::string name = std::string(section ? section : "Gateway") + "\\" + key;
        const HKEY roots[2] = {NULL, HKEY_LOCAL_MACHINE};  // null: the user's hive
        const int sources[2] = {SETTINGS_SOURCE_USER_POLICY, SETTINGS_SOURCE_MACHINE_POLICY};
        for (int i = 0; i < 2; ++i) {
            if (source != SETTINGS_SOURCE_ALL && source != sources[i])
                continue;
            *size = capacity;
            if (ReadPolicyValue(roots[i], name.c_str(), buffer, size)) {
                if (fromPolicy)
                    *fromPolicy = 1;
                return true;
            }
        }
    }
    // The caller asked for one policy only, so the file must not answer in its place.
    if (source != SETTINGS_SOURCE_ALL && source != SETTINGS_SOURCE_FILE) {
        *size = 0;
        buffer[0] = '\0';
        return false;
    }
    *size = capacity;
    return ReadFileValue(key, buffer, size, section ? section : "gateway");
}

bool CAgentSettings::ReadFileValue(const char* key, char* buffer, DWORD* size, const char* section)
{
    if (!key || !buffer || !size || *size == 0)
        return false;
    buffer[0] = '\0';
    if (!m_usable) {
        *size = 0;
        return false;
    }
    *size = GetPrivateProfileStringA(section ? section : "gateway", key, "", buffer, *size, m_filePath.c_str());
    // An empty value and a missing one look the same to the caller.
    return buffer[0] != '\0';
}

bool CAgentSettings::WriteFileValue(const char* key, const char* value, const char* section)
{
    if (!m_usable || !key)
        return false;
    // Only the service and administrators read and change the file: it holds the gateway key.
    KernelHandle created(CreateFileA(m_filePath.c_str(), GENERIC_WRITE, 0, SharedObjectSecurity(), CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, NULL));
    // CREATE_NEW applies the restricted security only to a new file, so this has to come before
    // the profile call, which would create the file with default rights. An existing file is the
    // normal case and keeps the rights it has.
    if (!created.IsValid() && GetLastError() != ERROR_FILE_EXISTS)
        return false;
    // The handle shares nothing, so the write below would fail while it is open.
    created.Close();
    // A null value removes the key from the section.
    bool written = WritePrivateProfileStringA(section ? section : "gateway", key, value, m_filePath.c_str()) != FALSE;
    WritePrivateProfileStringA(NULL, NULL, NULL, m_filePath.c_str());  // flush the profile cache
    return written;
}

bool CAgentSettings::ReadDepartments(char* buffer, DWORD size)
{
    if (!buffer || size == 0)
        return false;
    const int sources[3] = {SETTINGS_SOURCE_USER_POLICY, SETTINGS_SOURCE_MACHINE_POLICY, SETTINGS_SOURCE_FILE};
    std::string joined;
    bool found = false;
    for (int source : sources) {
        char value[kDepartmentLimit + 1];
        DWORD length = sizeof value;
        if (!GetValue("Department", value, &length, nullptr, nullptr, source))
            continue;
        found = true;
        // A blank value adds nothing to the list but still counts as found. With Sales from the
        // user's policy, blanks from the machine's and Support in the file, the result is
        // Sales,Support. Repeated names are kept.
        if (Trim(value) == 0)
            continue;
        if (!joined.empty())
            joined += ",";
        joined += ExpandSettingText(value, kDepartmentLimit);
    }
    lstrcpynA(buffer, joined.c_str(), (int)size);
    return found;
}

std::string ExpandSettingText(const char* text, DWORD limit)
{
    std::string expanded(limit + 1, '\0');
    DWORD needed = ExpandEnvironmentStringsA(text, &expanded[0], limit + 1);
    // The count includes the NUL. A text that would grow past the limit is returned unexpanded,
    // cut to the limit, instead of half expanded.
    if (needed == 0 || needed > limit + 1)
        return Cut(text, limit);
    expanded.resize(strlen(expanded.c_str()));
    return expanded;
}

// Works in place and returns the new length in bytes, 0 for null or blank text: "  Sales " becomes
// "Sales" and gives 5. The multibyte tests need unsigned characters, hence the cast.
int Trim(char* text)
{
    if (!text)
        return 0;
    unsigned char* start = (unsigned char*)text;
    while (*start && _ismbcspace(*start))
        ++start;
    size_t length = strlen((char*)start);
    while (length > 0 && _ismbcspace(start[length - 1]) && !_ismbblead(start[length - 1]))
        --length;
    // Source and target overlap when leading blanks are dropped, which memcpy does not allow.
    memmove(text, start, length);
    text[length] = '\0';
    return (int)length;
}
