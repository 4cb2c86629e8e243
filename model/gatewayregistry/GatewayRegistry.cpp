#include "GatewayRegistry.h"

#include <windows.h>
#include <objbase.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <vector>

#include "RegKey.h"
#include "SharedSecurity.h"
#include "keydigest.h"

namespace {

// Twice the longest stored text plus its NUL.
const int kScrambledKeySize = 2 * (GATEWAY_KEY_MAX_LENGTH + 1);
const int kScrambledPasswordSize = 2 * (OPERATOR_PASSWORD_MAX_LENGTH + 1);

class RegSetValueWriter : public IOperatorValueWriter {
public:
    LONG SetValue(HKEY hKey, const char* pszName, DWORD dwType, const void* pData, DWORD cbData) override
    {
        return RegSetValueExA(hKey, pszName, 0, dwType, (const BYTE*)pData, cbData);
    }
};

LONG SetText(IOperatorValueWriter& writer, HKEY hKey, const char* pszName, const char* pszText)
{
    return writer.SetValue(hKey, pszName, REG_SZ, pszText, (DWORD)strlen(pszText) + 1);
}

// Opens (or creates) the entry's subkey below the list; bCreated tells whether it is new.
LONG CreateEntry(const char* pszRoot, const char* pszList, const char* pszSubKey, RegistryKey& list, RegistryKey& entry,
                 bool& bCreated)
{
    bCreated = false;
    LONG error = CreateGatewayList(pszRoot, pszList, list);
    if (error != ERROR_SUCCESS)
        return error;
    DWORD disposition = 0;
    error =
        entry.Create(list, pszSubKey, KEY_ALL_ACCESS, REG_OPTION_NON_VOLATILE, SharedObjectSecurity(), &disposition);
    bCreated = error == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY;
    return error;
}

}  // namespace

std::string GatewayListPath(const char* pszRoot, const char* pszList)
{
    std::string path = pszRoot;
    path += '\\';
    path += pszList;
    return path;
}

LONG CreateGatewayList(const char* pszRoot, const char* pszList, RegistryKey& key)
{
    SECURITY_ATTRIBUTES* security = SharedObjectSecurity();
    DWORD disposition = 0;
    LONG error = key.Create(HKEY_LOCAL_MACHINE, GatewayListPath(pszRoot, pszList).c_str(), KEY_ALL_ACCESS,
                            REG_OPTION_NON_VOLATILE, security, &disposition);
    // Some registries ignore the descriptor given at creation: set it once more on a new list.
    // A list that existed keeps the access list its administrator gave it.
    if (error == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY && security)
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                          security->lpSecurityDescriptor);
    return error;
}

LONG CreateGatewayListEntry(const char* pszRoot, const char* pszList, const char* pszId, RegistryKey& entry,
                            bool* pbCreated)
{
    RegistryKey list;
    bool created = false;
    LONG error = CreateEntry(pszRoot, pszList, pszId, list, entry, created);
    if (pbCreated)
        *pbCreated = created;
    return error;
}

bool IsGuidKeyId(const char* pszId)
{
    // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
    static const char kForm[] = "{........-....-....-....-............}";
    if (!pszId || strlen(pszId) != sizeof kForm - 1)
        return false;
    for (size_t i = 0; kForm[i]; ++i) {
        char c = pszId[i];
        if (kForm[i] == '.') {
            bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            if (!hex)
                return false;
        } else if (c != kForm[i]) {
            return false;
        }
    }
    return true;
}

std::string NewGuidText(bool bBraces)
{
    GUID guid;
    if (FAILED(CoCreateGuid(&guid)))
        return std::string();
    char text[40];
    snprintf(text, sizeof text, "%s%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x%s", bBraces ? "{" : "",
             (unsigned long)guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
             guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7], bBraces ? "}" : "");
    return text;
}

std::string CreatedTimeText()
{
    // Always the English names, whatever the user's locale, as asctime writes them.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32];
    snprintf(text, sizeof text, "%s %s %2u %02u:%02u:%02u %u", kDays[now.wDayOfWeek % 7],
             kMonths[(now.wMonth + 11) % 12], now.wDay, now.wHour, now.wMinute, now.wSecond, now.wYear);
    return text;
}

std::string DigestOf(const char* pszText)
{
    char* digest = HashKeyText(pszText);
    if (!digest)
        return std::string();
    std::string result = digest;
    SecureZeroMemory(digest, strlen(digest));
    free(digest);
    return result;
}

bool DigestsEqual(const char* a, const char* b)
{
    if (!a || !b)
        return false;
    size_t length = strlen(a);
    if (length != strlen(b))
        return false;  // every digest has 24 characters
    volatile unsigned char difference = 0;
    for (size_t i = 0; i < length; ++i)
        difference |= (unsigned char)(a[i] ^ b[i]);
    return difference == 0;
}

LONG WriteGatewayKeyEntry(const char* pszRoot, const char* pszId, const char* pszDescription, const char* pszKeyText)
{
    RegistryKey list, entry;
    bool created = false;
    LONG error = CreateEntry(pszRoot, GATEWAY_KEYS_SUBKEY, pszId, list, entry, created);
    if (error != ERROR_SUCCESS)
        return error;

    char scrambled[kScrambledKeySize];
    ScrambleText(SCRAMBLE_SEED_STORED_KEY, pszKeyText, scrambled, GATEWAY_KEY_MAX_LENGTH + 1);
    error = entry.SetString("Created", CreatedTimeText().c_str());
    if (error == ERROR_SUCCESS)
        error = entry.SetString("Description", pszDescription);
    if (error == ERROR_SUCCESS)
        error = entry.SetString("Key", scrambled);
    SecureZeroMemory(scrambled, sizeof scrambled);
    if (error != ERROR_SUCCESS && created) {
        entry.Close();
        list.DeleteSubKey(pszId);
    }
    return error;
}

LONG WriteOperatorEntry(const char* pszRoot, const char* pszSubKey, const char* pszName, const char* pszFullName,
                        const char* pszPassword, DWORD dwPermissions, IOperatorValueWriter* pWriter)
{
    RegSetValueWriter direct;
    IOperatorValueWriter& writer = pWriter ? *pWriter : direct;
    RegistryKey list, entry;
    bool created = false;
    LONG error = CreateEntry(pszRoot, GATEWAY_USERS_SUBKEY, pszSubKey, list, entry, created);
    if (error != ERROR_SUCCESS)
        return error;

    char scrambled[kScrambledPasswordSize];
    ScrambleText(SCRAMBLE_SEED_STORED_KEY, pszPassword, scrambled, OPERATOR_PASSWORD_MAX_LENGTH + 1);
    error = SetText(writer, entry, "Username", pszName);
    if (error == ERROR_SUCCESS)
        error = SetText(writer, entry, "Fullname", pszFullName ? pszFullName : "");
    if (error == ERROR_SUCCESS)
        error = SetText(writer, entry, "Password", scrambled);
    if (error == ERROR_SUCCESS)
        error = writer.SetValue(entry, "Permissions", REG_DWORD, &dwPermissions, sizeof dwPermissions);
    if (error == ERROR_SUCCESS)
        error = SetText(writer, entry, "Created", CreatedTimeText().c_str());
    SecureZeroMemory(scrambled, sizeof scrambled);
    if (error != ERROR_SUCCESS && created) {
        entry.Close();
        list.DeleteSubKey(pszSubKey);
    }
    return error;
}

void WipeText(std::string& text)
{
    if (!text.empty())
        SecureZeroMemory(&text[0], text.size());
    text.clear();
}

namespace {

// The list's subkey count and the time it last changed, which an added or removed entry moves.
bool ListState(HKEY list, DWORD& count, FILETIME& changed)
{
    return RegQueryInfoKeyA(list, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, &changed) == ERROR_SUCCESS;
}

// The registry's own order of subkeys: by name, letter case aside, as upper case compares.
struct RegistryOrder {
    bool operator()(const std::string& a, const std::string& b) const
    {
        size_t i = 0;
        for (; i < a.size() && i < b.size(); ++i) {
            int x = toupper((unsigned char)a[i]), y = toupper((unsigned char)b[i]);
            if (x != y)
                return x < y;
        }
        return a.size() < b.size();
    }
};

// The names of the list's entries. Read by index, a walk skips an entry whenever one before
// it is removed meanwhile (an administrator removing a key while a gateway loads). So while
// the list changed under a walk, it is walked again, 50 times at most, and every name seen
// in any walk is kept: a walk under which nothing changed holds every entry, and under
// changes that never pause an entry is lost only if every walk skipped it. Names of
// entries that went meanwhile no longer open, and their visitor skips them.
std::vector<std::string> ListEntryNames(HKEY list)
{
    std::set<std::string, RegistryOrder> names;
    for (int walk = 0; walk < 50; ++walk) {
        DWORD countBefore = 0, countAfter = 0;
        FILETIME before = {}, after = {};
        if (!ListState(list, countBefore, before))
            break;
        for (DWORD index = 0;; ++index) {
            char id[50];  // a braced GUID text and more
            DWORD idLength = sizeof id;
            LONG error = RegEnumKeyExA(list, index, id, &idLength, nullptr, nullptr, nullptr, nullptr);
            if (error == ERROR_NO_MORE_ITEMS)
                break;
            if (error == ERROR_SUCCESS)
                names.insert(id);
        }
        if (ListState(list, countAfter, after) && countAfter == countBefore && CompareFileTime(&after, &before) == 0)
            break;
    }
    return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace

void ForEachListEntry(const char* pszRoot, const char* pszList,
                      const std::function<void(const char* id, RegistryKey& entry)>& visit)
{
    RegistryKey list;
    if (list.Open(HKEY_LOCAL_MACHINE, GatewayListPath(pszRoot, pszList).c_str(), KEY_READ) != ERROR_SUCCESS)
        return;
    for (const std::string& id : ListEntryNames(list)) {
        RegistryKey entry;
        if (entry.Open(list, id.c_str(), KEY_READ) == ERROR_SUCCESS)
            visit(id.c_str(), entry);
    }
}
