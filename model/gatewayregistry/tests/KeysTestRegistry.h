// A gateway root of its own below HKEY_LOCAL_MACHINE for each test, removed afterwards, so
// that tests running side by side (and other programs' tests) never share keys.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>
#include <sddl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "GatewayRegistry.h"
#include "RegKey.h"
#include "keydigest.h"

// HashKeyText returns memory that must go back through free, so the text is copied first. A null
// result becomes an empty string, which SetUp takes as the sign that hashing does not work.
inline std::string Digest(const char* text)
{
    char* digest = HashKeyText(text);
    std::string result = digest ? digest : "";
    free(digest);
    return result;
}

// The scrambled form of any text, without the stored length limits.
inline std::string Scrambled(const char* text)
{
    // Room for two characters per character of text and two more: 8 characters give a buffer of 18
    // bytes.
    std::vector<char> out(2 * strlen(text) + 2);
    ScrambleText(SCRAMBLE_SEED_STORED_KEY, text, out.data(), (int)strlen(text) + 1);
    return out.data();
}

inline std::string Unscrambled(const char* scrambled)
{
    char out[300];
    UnscrambleText(SCRAMBLE_SEED_STORED_KEY, scrambled, out, sizeof out);
    return out;
}

// Changes the letters a to z and A to Z alone, so braces, dashes and digits of an id stay, and a
// second call gives the first text back.
inline std::string FlipCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    }
    return text;
}

class GatewayRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Digest("probe").empty()) << "hashvault.dll must be beside the tests";
        char root[128];
        // The process id keeps programs running at once apart, and the tick count parts one run
        // from another. Process 1234 at tick 56789 gets a root ending in 1234-56789. Only the name
        // is made here, so a test starts with no key below it.
        snprintf(root, sizeof root, "SOFTWARE\\Halvorn\\GatewayTest\\%lu-%lu", GetCurrentProcessId(), GetTickCount());
        m_root = root;
    }
    void TearDown() override
    {
        RegistryKey parent;
        // A subkey is deleted by its name relative to an open parent, hence the cut after the last
        // backslash.
        if (parent.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvorn\\GatewayTest", KEY_ALL_ACCESS) == ERROR_SUCCESS)
            parent.DeleteTree(m_root.substr(m_root.rfind('\\') + 1).c_str());
        // Closed before the same object is opened one level up, so that no handle of this fixture
        // is left on GatewayTest when it is deleted.
        parent.Close();
        // Fails while another test's root is still there, which is what we want.
        if (parent.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvorn", KEY_ALL_ACCESS) == ERROR_SUCCESS)
            parent.DeleteSubKey("GatewayTest");
    }

    std::string ListPath(const char* list) const { return GatewayListPath(m_root.c_str(), list); }
    std::string EntryPath(const char* list, const std::string& id) const { return ListPath(list) + "\\" + id; }
    // Means that the key can be opened for reading; any other failure to open counts as missing
    // too.
    bool Exists(const std::string& path) const
    {
        RegistryKey key;
        return key.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ) == ERROR_SUCCESS;
    }
    std::vector<std::string> SubKeys(const char* list) const
    {
        std::vector<std::string> names;
        RegistryKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, ListPath(list).c_str(), KEY_READ) != ERROR_SUCCESS)
            return names;
        char name[256];
        for (DWORD i = 0;; ++i) {
            // Set again on every turn, because the call replaces it with the length of the name it
            // returned.
            DWORD length = sizeof name;
            if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            names.push_back(name);
        }
        return names;
    }
    std::string Text(const std::string& path, const char* value) const
    {
        char buffer[512];
        DWORD size = sizeof buffer, type = 0;
        // A value that is absent, too long for the buffer or not REG_SZ gives a marker that
        // differs from a stored empty text.
        if (RegistryKey::QueryValueAt(HKEY_LOCAL_MACHINE, path.c_str(), value, &type, buffer, &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return "<missing>";
        // Registry text may come with or without its terminator, so the length is sought within
        // the bytes returned.
        return std::string(buffer, strnlen(buffer, size));
    }
    void SetText(const std::string& path, const char* value, const std::string& text)
    {
        // A fatal assertion in a helper leaves the helper only: the test is marked failed but runs
        // on.
        ASSERT_EQ(RegistryKey::SetStringAt(HKEY_LOCAL_MACHINE, path.c_str(), value, text.c_str()), 0);
    }
    void SetDword(const std::string& path, const char* value, DWORD data)
    {
        ASSERT_EQ(RegistryKey::SetDwordAt(HKEY_LOCAL_MACHINE, path.c_str(), value, data), 0);
    }

    // The access list of a list key in SDDL form ("" when it cannot be read).
    std::string ListAccess(const char* list) const
    {
        RegistryKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, ListPath(list).c_str(), READ_CONTROL) != ERROR_SUCCESS)
            return "";
        char buffer[1024];
        DWORD size = sizeof buffer;
        if (RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, buffer, &size) != ERROR_SUCCESS)
            return "";
        char* sddl = nullptr;
        if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(buffer, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                  &sddl, nullptr))
            return "";
        std::string text = sddl;
        // The conversion allocates the text, which has to be copied before it is given back with
        // LocalFree.
        LocalFree(sddl);
        return text;
    }
    // System and Administrators only: no entry for users or everyone.
    static void ExpectSystemAndAdministratorsOnly(const std::string& sddl)
    {
        // An entry in SDDL ends with its account, as in (A;;KA;;;SY). SY and BA must be there; BU
        // (users), WD (everyone) and AU (authenticated users) must not.
        EXPECT_NE(sddl.find(";;;SY)"), std::string::npos) << sddl;
        EXPECT_NE(sddl.find(";;;BA)"), std::string::npos) << sddl;
        EXPECT_EQ(sddl.find(";;;BU)"), std::string::npos) << sddl;
        EXPECT_EQ(sddl.find(";;;WD)"), std::string::npos) << sddl;
        EXPECT_EQ(sddl.find(";;;AU)"), std::string::npos) << sddl;
    }

    std::string m_root;
};
