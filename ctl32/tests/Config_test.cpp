/*
 * Tests ConfigStore against the real registry: what the store reports is compared with what raw
 * registry calls read and write beside it. The fixture gives each test key paths built from its
 * name and the process id, and TearDown deletes them. A typical test constructs a store, selects a
 * configuration so that writes have a key to go to, and runs a table of cases through it. Flag
 * masks, the write-open fault, the product id and the trace are process-wide; SetUp clears the
 * first two, while the migration tests set the product id before they construct a store.
 */
#include "Config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EventManager.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TraceClient.h"
#include "ZorbString.h"
#include "util.h"

namespace {

// Both bases end in a backslash so that a product name can be appended directly. RefuseProductKey
// searches for the vendor part of the user base, so the two must change together.
const char kMachineBase[] = "Software\\Halvorn\\";
const char kUserBase[] = "Software\\Corvane Ltd\\";

// Reads one registry value as it is stored.
LONG ReadRaw(HKEY hRoot, const std::string& path, const char* pszName, DWORD* pdwType, std::string* pData)
{
    HKEY hKey;
    LONG err = RegOpenKeyExA(hRoot, path.c_str(), 0, KEY_READ, &hKey);
    if (err)
        return err;
    DWORD cb = 0;
    // The first query passes no buffer and just learns the size; the second fills a string of that
    // size.
    err = RegQueryValueExA(hKey, pszName, nullptr, pdwType, nullptr, &cb);
    if (!err) {
        // The string keeps the stored bytes as they are, with the terminating NUL if there is one:
        // "30" comes back as three bytes. Callers therefore compare with an added '\0' or go
        // through c_str().
        pData->assign(cb, '\0');
        err = RegQueryValueExA(hKey, pszName, nullptr, pdwType, (BYTE*)&(*pData)[0], &cb);
    }
    RegCloseKey(hKey);
    return err;
}

// Missing keys along the path are created, so one call can set up a whole configuration. The size
// is passed on as given, which lets a test store REG_SZ data without its NUL.
LONG WriteRaw(HKEY hRoot, const std::string& path, const char* pszName, DWORD dwType, const void* pData, DWORD cb)
{
    HKEY hKey;
    LONG err = RegCreateKeyExA(hRoot, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr);
    if (err)
        return err;
    err = RegSetValueExA(hKey, pszName, 0, dwType, (const BYTE*)pData, cb);
    RegCloseKey(hKey);
    return err;
}

// The size includes the terminating NUL, so "10" is stored as three bytes.
LONG WriteText(HKEY hRoot, const std::string& path, const char* pszName, const char* pszText)
{
    return WriteRaw(hRoot, path, pszName, REG_SZ, pszText, (DWORD)strlen(pszText) + 1);
}

// Any failure to open the key for reading counts as absent, refused access included.
bool KeyExists(HKEY hRoot, const std::string& path)
{
    HKEY hKey;
    if (RegOpenKeyExA(hRoot, path.c_str(), 0, KEY_READ, &hKey))
        return false;
    RegCloseKey(hKey);
    return true;
}

// Each test works on product keys of its own, removed afterwards, and starts with the
// process-wide masks and the fault seam cleared.
class ConfigStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test processes that run at the same time apart, and the test name
        // separates the tests of one process.
        m_product = std::string("ZT_") + info->name() + "_" + std::to_string(GetCurrentProcessId());
        m_userPath = kUserBase + m_product;
        m_machinePath = kMachineBase + m_product;
        // The scratch path lies outside both product bases. The root choice test puts its custom
        // roots there, under either registry root.
        m_scratchPath = "Software\\ZorbTest\\" + m_product;
        // The overrides outlive the store that set them and flow into stores constructed later, so
        // a leftover bit from an earlier test would change the root or make a store volatile.
        SetConfigFlagOverrides(0, 0);
        SetConfigWriteOpenFault(nullptr);
    }
    void TearDown() override
    {
        // A failed ASSERT leaves the test body early but still reaches TearDown, which is why the
        // cleanup sits here and not at the end of the tests.
        SetConfigFlagOverrides(0, 0);
        SetConfigWriteOpenFault(nullptr);
        // The three paths are deleted under both roots, whichever of them the test used. Deleting
        // a key that does not exist just returns an error, which is ignored.
        for (HKEY hRoot : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            RegDeleteTreeA(hRoot, m_userPath.c_str());
            RegDeleteTreeA(hRoot, m_machinePath.c_str());
            RegDeleteTreeA(hRoot, m_scratchPath.c_str());
        }
        // The virtual store belongs to the user, so this key exists under HKEY_CURRENT_USER alone.
        RegDeleteTreeA(HKEY_CURRENT_USER, ("Software\\Classes\\VirtualStore\\MACHINE\\" + m_machinePath).c_str());
    }

    // The path is relative to HKEY_CURRENT_USER. "Standard" is also the name that SelectConfig
    // falls back to when it gets a null name and none is remembered.
    std::string UserConfig(const char* pszConfig = "Standard") const
    {
        return m_userPath + "\\ConfigList\\" + pszConfig;
    }

    std::string m_product;
    std::string m_userPath;
    std::string m_machinePath;
    std::string m_scratchPath;
};

// Settings are values named "Section\Key" in the configuration's key; the key loses the
// characters below "0" in front of it when written, and one "*" when read.
TEST_F(ConfigStoreTest, ValuesAreNamedSectionBackslashKey)
{
    ConfigStore store(nullptr, 0, m_product.c_str());
    // The three flags of SelectConfig are, in order: create the configuration when it is missing,
    // select it read-only, and remember it as the current one.
    ASSERT_STREQ(store.SelectConfig("Standard", true, false, false), "Standard");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        const char* stored;
        // clang-format off
    } cases[] = {
        {"Gateway", "MaintenanceInterval", "30", "Gateway\\MaintenanceInterval"},
        {"Gateway", " *Spaced", "x", "Gateway\\Spaced"},
        {"Gateway", "#1", "y", "Gateway\\1"},
        {"", "Bare", "z", "\\Bare"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // In " *Spaced" the blank (0x20) and the "*" (0x2A) both lie below "0" (0x30) and are
        // dropped; in "#1" the "#" goes and the digit stays. An empty section still leaves the
        // backslash, as in "\Bare".
        ASSERT_TRUE(store.SetText(c.section, c.key, c.value));
        DWORD dwType = 0;
        std::string data;
        ASSERT_EQ(ReadRaw(HKEY_CURRENT_USER, UserConfig(), c.stored, &dwType, &data), ERROR_SUCCESS);
        EXPECT_EQ(dwType, (DWORD)REG_SZ);
        EXPECT_EQ(data, std::string(c.value) + '\0');
    }
    ASSERT_TRUE(store.SetInt("Gateway", "Level", -5));
    DWORD dwType = 0;
    std::string data;
    ASSERT_EQ(ReadRaw(HKEY_CURRENT_USER, UserConfig(), "Gateway\\Level", &dwType, &data), ERROR_SUCCESS);
    EXPECT_STREQ(data.c_str(), "-5");

    char szBuffer[32];
    // The result counts the terminating NUL, so "30" gives 3. Section and key are found whatever
    // their case.
    EXPECT_EQ(store.GetString("gateway", "MAINTENANCEINTERVAL", szBuffer, sizeof szBuffer), 3);
    EXPECT_STREQ(szBuffer, "30");
    EXPECT_EQ(store.GetString("Gateway", "*MaintenanceInterval", szBuffer, sizeof szBuffer), 3);
    EXPECT_STREQ(szBuffer, "30");
    // An absent value gives -1 and an emptied buffer, so the "30" of the read before must be gone.
    EXPECT_EQ(store.GetString("Gateway", "Absent", szBuffer, sizeof szBuffer), -1);
    EXPECT_STREQ(szBuffer, "");
    // A presence probe never reports absence and leaves the buffer alone.
    strcpy(szBuffer, "untouched");
    EXPECT_EQ(store.GetString("Gateway", "_present", szBuffer, sizeof szBuffer), (int)sizeof szBuffer);
    EXPECT_STREQ(szBuffer, "untouched");
}

TEST_F(ConfigStoreTest, RootChoiceByFlagsAndZorbUseHKLM)
{
    std::string customMachine = m_scratchPath + "\\Machine";
    std::string customUser = m_scratchPath + "\\User";
    // The custom roots must exist before a store is constructed: the MISSING rows show that a
    // custom path without a key falls back to the user path.
    ASSERT_EQ(WriteText(HKEY_LOCAL_MACHINE, customMachine, "x", "1"), ERROR_SUCCESS);
    ASSERT_EQ(WriteText(HKEY_CURRENT_USER, customUser, "x", "1"), ERROR_SUCCESS);
    // The row with %ZT_CONFIG_ROOT% expects this variable to be expanded within the ZorbUseHKLM
    // text.
    SetEnvironmentVariableA("ZT_CONFIG_ROOT", customUser.c_str());
    struct Case {
        const char* use;  // ZorbUseHKLM, or null when absent
        DWORD flags;
        HKEY root;
        std::string path;
        DWORD setMask;  // what the choice leaves in the process-wide set mask
        // clang-format off
    } cases[] = {
        {nullptr, 0, HKEY_CURRENT_USER, m_userPath, 0},
        {nullptr, CFG_FORCE_HKLM, HKEY_LOCAL_MACHINE, m_machinePath, 0},
        {"1", 0, HKEY_LOCAL_MACHINE, m_machinePath, CFG_FORCE_HKLM},
        {".", 0, HKEY_LOCAL_MACHINE, m_machinePath, CFG_FORCE_HKLM},
        {"2", 0, HKEY_LOCAL_MACHINE, m_machinePath, CFG_FORCE_HKLM | CFG_VOLATILE},
        {"0", 0, HKEY_CURRENT_USER, m_userPath, 0},
        {"0,r", 0, HKEY_CURRENT_USER, m_userPath, CFG_VOLATILE},
        {".,R", 0, HKEY_LOCAL_MACHINE, m_machinePath, CFG_FORCE_HKLM | CFG_VOLATILE},
        {"HKLM", 0, HKEY_LOCAL_MACHINE, m_machinePath, CFG_FORCE_HKLM},
        {"hklm\\", 0, HKEY_LOCAL_MACHINE, m_machinePath, CFG_FORCE_HKLM},
        {"HKLM\\Software\\ZorbTest\\MISSING", 0, HKEY_CURRENT_USER, m_userPath, CFG_FORCE_HKLM},
        {"HKCU\\%ZT_CONFIG_ROOT%", 0, HKEY_CURRENT_USER, customUser, 0},
        {"HKCU\\Software\\ZorbTest\\MISSING", 0, HKEY_CURRENT_USER, m_userPath, 0},
    };
    // clang-format on
    std::string machineDirect = customMachine;
    // This string must outlive the loop, because the extra row keeps a bare pointer to its text.
    std::string hklmCustom = "HKLM\\" + machineDirect;
    Case custom = {hklmCustom.c_str(), 0, HKEY_LOCAL_MACHINE, machineDirect, CFG_FORCE_HKLM};

    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back(custom);
    for (const Case& c : all) {
        SCOPED_TRACE(c.use ? c.use : "(absent)");
        // The store of the row before may have left CFG_FORCE_HKLM or CFG_VOLATILE in the
        // process-wide mask, which would override this row's own choice.
        SetConfigFlagOverrides(0, 0);
        // Removes the ZorbUseHKLM of the row before, so that a row with a null text really runs
        // without the value.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, m_machinePath.c_str());
        if (c.use) {
            ASSERT_EQ(WriteText(HKEY_LOCAL_MACHINE, m_machinePath, "ZorbUseHKLM", c.use), ERROR_SUCCESS);
        }
        ConfigStore store(nullptr, c.flags, m_product.c_str());
        EXPECT_EQ(store.GetRootKey(), c.root);
        EXPECT_STREQ(store.GetProductKeyPath(), c.path.c_str());
        // The store that made the choice is not made volatile by it; later ones are.
        EXPECT_EQ(store.GetFlags() & CFG_VOLATILE, 0u);
        DWORD dwSet = 0;
        GetConfigFlagOverrides(&dwSet, nullptr);
        EXPECT_EQ(dwSet, c.setMask);
        // A store constructed with no flags shows what the mask does to its successors: after "2"
        // it carries both CFG_FORCE_HKLM and CFG_VOLATILE.
        ConfigStore later(nullptr, 0, m_product.c_str());
        EXPECT_EQ(later.GetFlags(), c.setMask);
        if (!(c.setMask & CFG_VOLATILE)) {
            // The first store and a later one can differ in root. With
            // "HKLM\Software\ZorbTest\MISSING" the first falls back to the user path, yet the mask
            // keeps CFG_FORCE_HKLM and the later store uses HKEY_LOCAL_MACHINE.
            EXPECT_EQ(later.GetRootKey(), (c.setMask & CFG_FORCE_HKLM) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER);
        }
    }
}

TEST_F(ConfigStoreTest, UserWithoutConfigurationGetsTheMachineOnesOfItsProduct)
{
    // The product id decides which machine configurations are copied: "Ours" carries 10 and is
    // taken, "Theirs" carries 3 and is not. It has to be set first, because the copying happens
    // while a store is constructed.
    SetProductId(10);
    std::string machineList = m_machinePath + "\\ConfigList\\";
    ASSERT_EQ(WriteText(HKEY_LOCAL_MACHINE, machineList + "Ours", "General\\ProductId", "10"), ERROR_SUCCESS);
    ASSERT_EQ(WriteText(HKEY_LOCAL_MACHINE, machineList + "Ours", "Gateway\\WebPort", "8443"), ERROR_SUCCESS);
    DWORD dw = 7;
    // A nested key holding a DWORD shows that the copy descends into subkeys and keeps the value
    // type.
    ASSERT_EQ(WriteRaw(HKEY_LOCAL_MACHINE, machineList + "Ours\\Nested", "n", REG_DWORD, &dw, sizeof dw),
              ERROR_SUCCESS);
    ASSERT_EQ(WriteText(HKEY_LOCAL_MACHINE, machineList + "Theirs", "General\\ProductId", "3"), ERROR_SUCCESS);

    {
        ConfigStore store(nullptr, 0, m_product.c_str());
        EXPECT_EQ(store.GetRootKey(), HKEY_CURRENT_USER);
        // Creation is off, so the selection can succeed only if the configuration was copied to
        // the user's list beforehand.
        ASSERT_STREQ(store.SelectConfig("Ours", false, false, false), "Ours");
        EXPECT_EQ(store.GetInt("Gateway", "WebPort", 0), 8443);
        EXPECT_EQ(store.SelectConfig("Theirs", false, false, false), nullptr);
    }
    DWORD dwType = 0;
    std::string data;
    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, UserConfig("Ours\\Nested"), "n", &dwType, &data), ERROR_SUCCESS);
    EXPECT_EQ(dwType, (DWORD)REG_DWORD);

    // Once the user has a configuration of the product, nothing more is copied.
    ASSERT_EQ(WriteText(HKEY_LOCAL_MACHINE, machineList + "Later", "General\\ProductId", "10"), ERROR_SUCCESS);
    ConfigStore again(nullptr, 0, m_product.c_str());
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, UserConfig("Later")));
}

TEST_F(ConfigStoreTest, MigrationFallsBackToTheVirtualStore)
{
    SetProductId(10);
    // Windows redirects machine key writes of programs without the rights for them to this
    // per-user place. The product has no configuration under HKEY_LOCAL_MACHINE here, so the copy
    // can come from nowhere else.
    std::string virtualList = "Software\\Classes\\VirtualStore\\MACHINE\\" + m_machinePath + "\\ConfigList\\";
    ASSERT_EQ(WriteText(HKEY_CURRENT_USER, virtualList + "Redirected", "General\\ProductId", "10"), ERROR_SUCCESS);
    ConfigStore store(nullptr, 0, m_product.c_str());
    // No SelectConfig call comes before this check: constructing the store is enough to migrate.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, UserConfig("Redirected")));
}

TEST_F(ConfigStoreTest, GetIntReadsStrtolBaseZero)
{
    ConfigStore store(nullptr, 0, m_product.c_str());
    ASSERT_TRUE(store.SelectConfig(nullptr, true, false, false));
    DWORD dwAll = 0xFFFFFFFF, dwSeven = 7;
    // SetText stores text, so the DWORD values have to be written past the store. Their rows have
    // a null text below and differ from "absent" in that a value exists.
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, UserConfig(), "N\\dwAll", REG_DWORD, &dwAll, 4), ERROR_SUCCESS);
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, UserConfig(), "N\\dwSeven", REG_DWORD, &dwSeven, 4), ERROR_SUCCESS);
    struct Case {
        const char* key;
        const char* text;  // null: not written
        int expected;
        // clang-format off
    } cases[] = {
        {"hex", "0x1E", 30},
        {"octal", "010", 8},
        {"negative", "-12", -12},
        {"blanks", "  42", 42},
        {"word", "abc", 0},
        {"unsigned", "4294967295", -1},
        {"tooLong", "123456789012345678901", -77},   // does not fit 16 bytes: the default
        {"absent", nullptr, -77},
        {"dwAll", nullptr, -1},
        {"dwSeven", nullptr, 7},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        if (c.text) {
            ASSERT_TRUE(store.SetText("N", c.key, c.text));
        }
        // The default -77 is the result of no successful conversion in the table, so it shows
        // plainly when the default was used. "4294967295" is 0xFFFFFFFF, whose 32 bits read as an
        // int give -1, the same answer as the DWORD in "dwAll".
        EXPECT_EQ(store.GetInt("N", c.key, -77), c.expected);
        if (!c.text)
            continue;
        // The memory layer gives the same answers.
        ASSERT_TRUE(store.SetText("M", c.key, c.text, CFG_SET_MEMORY_ONLY));
        // Section "M" has nothing stored in the registry, so the answer must come from memory.
        EXPECT_EQ(store.GetInt("M", c.key, -77), c.expected);
    }
}

TEST_F(ConfigStoreTest, DwordValuesReadAsDecimalText)
{
    ConfigStore store(nullptr, 0, m_product.c_str());
    ASSERT_TRUE(store.SelectConfig(nullptr, true, false, false));
    DWORD dwAll = 0xFFFFFFFF, dwSeven = 7;
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, UserConfig(), "D\\all", REG_DWORD, &dwAll, 4), ERROR_SUCCESS);
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, UserConfig(), "D\\seven", REG_DWORD, &dwSeven, 4), ERROR_SUCCESS);
    struct Case {
        const char* key;
        int buffer;
        int result;
        const char* text;  // null: the raw four bytes
        // clang-format off
    } cases[] = {
        {"all", 16, 11, "4294967295"},
        {"all", 11, 11, "4294967295"},
        {"all", 10, 4, nullptr},
        {"seven", 16, 2, "7"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " in " + std::to_string(c.buffer));
        char szBuffer[16];
        // The fill makes sure that a NUL found later was written by the store, in particular the
        // one right after the four raw bytes.
        memset(szBuffer, 'Z', sizeof szBuffer);
        // "4294967295" takes ten digits and a NUL, 11 bytes in all. A buffer of 11 just holds it;
        // with 10 the text does not fit and the four raw bytes come back with the result 4.
        EXPECT_EQ(store.GetString("D", c.key, szBuffer, c.buffer), c.result);
        if (c.text) {
            EXPECT_STREQ(szBuffer, c.text);
        } else {
            EXPECT_EQ(memcmp(szBuffer, &dwAll, 4), 0);
            EXPECT_EQ(szBuffer[4], '\0');
        }
    }
}

// A value that does not fit never leaves an unterminated buffer behind.
TEST_F(ConfigStoreTest, ReadsThatDoNotFitEndWithANul)
{
    ConfigStore store(nullptr, 0, m_product.c_str());
    ASSERT_TRUE(store.SelectConfig(nullptr, true, false, false));
    // Twelve letters and a NUL make 13 bytes, more than the buffer of 8 used below.
    ASSERT_TRUE(store.SetText("S", "long", "abcdefghijkl"));
    ASSERT_TRUE(store.SetText("S", "memory", "abcdefghijkl", CFG_SET_MEMORY_ONLY));
    // These eight bytes would fill the buffer exactly and leave no room for a NUL. The three bytes
    // of "short" leave room, so one is added and counted, which gives 4.
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, UserConfig(), "S\\unterminated", REG_SZ, "abcdefgh", 8), ERROR_SUCCESS);
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, UserConfig(), "S\\short", REG_SZ, "abc", 3), ERROR_SUCCESS);
    struct Case {
        const char* key;
        DWORD flags;
        int result;
        const char* text;
        // clang-format off
    } cases[] = {
        {"long", 0, 13, ""},                        // the size it needs, nothing half-read
        {"memory", 0, 8, "abcdefg"},                // the memory layer cuts and terminates
        {"memory", CFG_GET_STORED_LENGTH, 13, "abcdefg"},
        {"unterminated", 0, 9, ""},                 // 8 bytes without a NUL need 9
        {"short", 0, 4, "abc"},
        {"absent", 0, -1, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        char szBuffer[8];
        memset(szBuffer, 'Z', sizeof szBuffer);
        EXPECT_EQ(store.GetString("S", c.key, szBuffer, sizeof szBuffer, c.flags), c.result);
        // This has to be an ASSERT and come before the text comparison, which would read past the
        // end of a buffer without a NUL.
        ASSERT_NE(memchr(szBuffer, 0, sizeof szBuffer), nullptr);
        EXPECT_STREQ(szBuffer, c.text);
    }
    // The string form reads long values whole.
    std::string big(3000, 'q');
    ASSERT_TRUE(store.SetText("S", "big", big.c_str()));
    ASSERT_TRUE(store.SetText("S", "bigMemory", (big + big).c_str(), CFG_SET_MEMORY_ONLY));
    ZorbString nsValue;
    // The result counts the NUL, so 3000 characters give 3001. Length() does not, so the doubled
    // text below gives 6001 here and 6000 there.
    EXPECT_EQ(store.GetString("S", "big", nsValue), 3001);
    EXPECT_EQ(std::string(nsValue.GetText()), big);
    EXPECT_EQ(store.GetString("S", "bigMemory", nsValue), 6001);
    EXPECT_EQ(nsValue.Length(), 6000);
    // The string still holds the 6000 characters of the read before, so an absent value must clear
    // it as well as give -1.
    EXPECT_EQ(store.GetString("S", "absent", nsValue), -1);
    EXPECT_TRUE(nsValue.IsEmpty());
}

// OnConfigEvent fills this through the user pointer given at registration, so a log must stay
// alive for as long as it is registered.
struct EventLog {
    int nSet = 0;
    int nSelect = 0;
    ZorbEventData* pLastData = nullptr;
};

// The event data is the store that raised the event, which lets tests compare the pointer with the
// address of their store.
int OnConfigEvent(DWORD dwEvent, ZorbEventData* pData, void* pUser)
{
    EventLog* pLog = (EventLog*)pUser;
    if (dwEvent == EV_CONFIGSET)
        ++pLog->nSet;
    if (dwEvent == EV_CONFIGSELECT)
        ++pLog->nSelect;
    pLog->pLastData = pData;
    return 0;
}

TEST_F(ConfigStoreTest, ConfigSetIsRaisedOnlyWhenAValueChanges)
{
    EventManager events;
    EventLog log;
    events.Register(EV_CONFIGSET, OnConfigEvent, 0, (EventQueue*)nullptr, &log);
    events.Register(EV_CONFIGSELECT, OnConfigEvent, 0, (EventQueue*)nullptr, &log);
    ConfigStore store(&events, 0, m_product.c_str());
    ASSERT_TRUE(store.SelectConfig(nullptr, true, false, false));
    EXPECT_EQ(log.nSelect, 1);
    EXPECT_EQ(log.pLastData, &store);

    // The rows build on each other and must stay in order: "a" goes from absent to 1, stays 1,
    // becomes 2, then 3, is deleted, and is then deleted once more while absent. Writing the same
    // value to memory twice raises the event both times, unlike a stored value.
    struct Case {
        const char* what;
        const char* key;
        const char* value;  // null deletes
        DWORD flags;
        int events;
        // clang-format off
    } cases[] = {
        {"new value", "a", "1", 0, 1},
        {"same value", "a", "1", 0, 0},
        {"other value", "a", "2", 0, 1},
        {"no event asked", "a", "3", CFG_SET_NO_EVENT, 0},
        {"delete existing", "a", nullptr, 0, 1},
        {"delete absent", "a", nullptr, 0, 0},
        {"memory only", "m", "1", CFG_SET_MEMORY_ONLY, 1},
        {"memory only again", "m", "1", CFG_SET_MEMORY_ONLY, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.nSet = 0;
        log.pLastData = nullptr;
        // The result tells success and not change: rewriting the same value or deleting an absent
        // one also gives true.
        EXPECT_TRUE(store.SetText("E", c.key, c.value, c.flags));
        EXPECT_EQ(log.nSet, c.events);
        if (c.events) {
            EXPECT_EQ(log.pLastData, &store);
        }
    }
    // Locals are destroyed in reverse order, so the log would go before the event manager.
    // Unregistering here keeps a pointer to a dead log out of it.
    events.Unregister(EV_CONFIGSET, OnConfigEvent, 0, &log);
    events.Unregister(EV_CONFIGSELECT, OnConfigEvent, 0, &log);
}

// TraceItem gets no context pointer in these tests, so the path reaches it through this global,
// which must be set before TraceClientLoad.
std::string g_traceFile;

// Answers a single item and gives -1 for the others. The result counts the NUL, so a name of five
// characters gives 6.
int TraceItem(void*, const char* pszItem, char* pszBuffer, int cbBuffer)
{
    if (strcmp(pszItem, "TraceFileName") != 0)
        return -1;
    snprintf(pszBuffer, cbBuffer, "%s", g_traceFile.c_str());
    return (int)g_traceFile.size() + 1;
}

// With _debug\traceConfig at 2 every write is traced with whether the event went out;
// values of keys and passwords stay out of the trace.
TEST_F(ConfigStoreTest, ConfigurationTraceHidesSecrets)
{
    TempFolder folder("configtrace");
    g_traceFile = folder.File(m_product + ".trc");
    TraceClientLoad(TraceItem, nullptr);

    EventManager events;
    ConfigStore store(&events, 0, m_product.c_str());
    ASSERT_TRUE(store.SelectConfig(nullptr, true, false, false));
    // The trace setting is itself a value of the configuration, so it is written first and the
    // configuration is selected again before the writes that are to be traced.
    ASSERT_TRUE(store.SetInt("_debug", "traceConfig", 2));
    ASSERT_TRUE(store.SelectConfig(nullptr, false, false, false));
    ASSERT_TRUE(store.SetText("Gateway", "WebPort", "443"));
    // The repeated value changes nothing, so this write must produce the "*NOT* Sending" line
    // instead of an event.
    ASSERT_TRUE(store.SetText("Gateway", "WebPort", "443"));
    ASSERT_TRUE(store.SetText("Operator", "Password", "hunter2"));
    ASSERT_TRUE(store.SetText("Gsk", "Value", "s3cr3t"));
    ASSERT_TRUE(store.SetText("Gateway", "WebPort", nullptr));
    // Tracing ends before the file is read and before the temporary folder goes out of scope.
    TraceClientUnload();

    std::string trace = ReadWholeFile(g_traceFile);
    char szPrefix[32];
    // Trace lines begin with the address of the store in hexadecimal, cut to 32 bits by the cast.
    snprintf(szPrefix, sizeof szPrefix, "cfg %x: ", (unsigned)(UINT_PTR)&store);
    EXPECT_NE(trace.find(std::string(szPrefix) + "Set [Gateway]WebPort=443\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Send EV_CONFIGSET from "), std::string::npos);
    EXPECT_NE(trace.find("WARNING: *NOT* Sending EV_CONFIGSET from "), std::string::npos);
    EXPECT_NE(trace.find("Set [Operator]Password=(hidden)\n"), std::string::npos);
    EXPECT_NE(trace.find("Set [Gsk]Value=(hidden)\n"), std::string::npos);
    EXPECT_NE(trace.find("Set [Gateway]WebPort=(NULL)\n"), std::string::npos);
    // The search covers the whole trace and not just the "Set" lines, so a secret written out in
    // some other line fails the test too.
    EXPECT_EQ(trace.find("hunter2"), std::string::npos);
    EXPECT_EQ(trace.find("s3cr3t"), std::string::npos);
}

// A fault function gets the subkey about to be opened for writing and returns the error to report,
// or ERROR_SUCCESS to let the open go ahead. The product key is recognised by part of its path,
// while the two functions below match the bare names "ConfigList" and "Standard".
LONG RefuseProductKey(HKEY, const char* pszSubKey)
{
    return strstr(pszSubKey, "Corvane Ltd") ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}
LONG RefuseConfigList(HKEY, const char* pszSubKey)
{
    return strcmp(pszSubKey, "ConfigList") == 0 ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}
LONG RefuseConfiguration(HKEY, const char* pszSubKey)
{
    return strcmp(pszSubKey, "Standard") == 0 ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

// Keys that open only for reading make the store read-only: writes stay in memory, are
// read back, and leave the registry as it was.
TEST_F(ConfigStoreTest, RefusedWriteAccessKeepsWritesInMemory)
{
    // The configuration must exist beforehand, since a store that is refused write access cannot
    // create it. Each row finds 443 again because the 8443 of the row before stayed in memory.
    ASSERT_EQ(WriteText(HKEY_CURRENT_USER, UserConfig(), "Gateway\\WebPort", "443"), ERROR_SUCCESS);
    struct Case {
        const char* what;
        ConfigWriteOpenFault fault;
        // A refused product key or ConfigList already shows after construction; a refused
        // configuration shows once it is selected.
        bool storeReadOnly;  // at construction
    } cases[] = {
        {"product key", RefuseProductKey, true},
        {"ConfigList", RefuseConfigList, true},
        {"configuration", RefuseConfiguration, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetConfigWriteOpenFault(c.fault);
        EventManager events;
        EventLog log;
        events.Register(EV_CONFIGSET, OnConfigEvent, 0, (EventQueue*)nullptr, &log);
        ConfigStore store(&events, 0, m_product.c_str());
        EXPECT_EQ(store.IsReadOnly(), c.storeReadOnly);
        ASSERT_STREQ(store.SelectConfig("Standard", false, false, false), "Standard");
        EXPECT_TRUE(store.IsReadOnly());
        EXPECT_EQ(store.GetInt("Gateway", "WebPort", 0), 443);
        EXPECT_TRUE(store.SetText("Gateway", "WebPort", "8443"));
        EXPECT_EQ(store.GetInt("Gateway", "WebPort", 0), 8443);
        // A write kept in memory still raises the event, so listeners learn of the new value.
        EXPECT_EQ(log.nSet, 1);
        DWORD dwType = 0;
        std::string data;
        ASSERT_EQ(ReadRaw(HKEY_CURRENT_USER, UserConfig(), "Gateway\\WebPort", &dwType, &data), ERROR_SUCCESS);
        EXPECT_STREQ(data.c_str(), "443");
        EXPECT_FALSE(store.SaveConfigAs("Copy", false));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, UserConfig("Copy")));
        events.Unregister(EV_CONFIGSET, OnConfigEvent, 0, &log);
    }
    // A product key that cannot be opened at all leaves nothing to select.
    RegDeleteTreeA(HKEY_CURRENT_USER, m_userPath.c_str());
    SetConfigWriteOpenFault(RefuseProductKey);
    ConfigStore store(nullptr, 0, m_product.c_str());
    EXPECT_TRUE(store.IsReadOnly());
    EXPECT_EQ(store.SelectConfig(nullptr, true, false, false), nullptr);
    // With no configuration selected, the write still succeeds and can be read back, because the
    // read-only store keeps it in memory.
    EXPECT_TRUE(store.SetText("Gateway", "WebPort", "1"));
    EXPECT_EQ(store.GetInt("Gateway", "WebPort", 0), 1);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, UserConfig()));
}

// Another program deleting the configuration under the store's feet is a failure to
// report, not a reason to end the process.
TEST_F(ConfigStoreTest, DeletedConfigurationFailsWritesWithoutEnding)
{
    EventManager events;
    EventLog log;
    events.Register(EV_CONFIGSET, OnConfigEvent, 0, (EventQueue*)nullptr, &log);
    ConfigStore store(&events, 0, m_product.c_str());
    ASSERT_TRUE(store.SelectConfig(nullptr, true, false, false));
    ASSERT_TRUE(store.SetText("Gateway", "WebPort", "443"));
    // The store still holds its open handle. Windows lets a key be deleted while it is open, and
    // later calls on such a handle fail.
    ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, UserConfig().c_str()), ERROR_SUCCESS);
    // Drops the event of the successful write above, so that the count covers the failed writes
    // alone.
    log.nSet = 0;
    EXPECT_FALSE(store.SetText("Gateway", "WebPort", "8443"));
    EXPECT_FALSE(store.SetText("Gateway", "WebPort", nullptr));
    EXPECT_EQ(log.nSet, 0);
    // The old 443 must not come back from some copy in memory: with the key gone the default is
    // returned.
    EXPECT_EQ(store.GetInt("Gateway", "WebPort", -1), -1);
    EXPECT_FALSE(store.ClearAll());
    EXPECT_FALSE(store.SaveConfigAs("Copy", false));
    events.Unregister(EV_CONFIGSET, OnConfigEvent, 0, &log);
}

TEST_F(ConfigStoreTest, SelectConfigNamesCreationAndRemembering)
{
    ConfigStore store(nullptr, 0, m_product.c_str());
    EXPECT_EQ(store.SelectConfig(nullptr, false, false, false), nullptr);  // Standard does not exist
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, UserConfig()));
    EXPECT_STREQ(store.SelectConfig(nullptr, true, false, false), "Standard");
    // The last flag writes the name to "CurrConfig" in the product key, which is what a later null
    // name picks up.
    EXPECT_STREQ(store.SelectConfig("Second", true, false, true), "Second");
    DWORD dwType = 0;
    std::string data;
    ASSERT_EQ(ReadRaw(HKEY_CURRENT_USER, m_userPath, "CurrConfig", &dwType, &data), ERROR_SUCCESS);
    EXPECT_STREQ(data.c_str(), "Second");
    EXPECT_EQ(store.SelectConfig("Missing", false, false, false), nullptr);
    // A failed selection leaves the one before it in place.
    EXPECT_STREQ(store.GetConfigName(), "Second");
    // A name of 64 characters is refused even though creation is allowed.
    EXPECT_EQ(store.SelectConfig(std::string(64, 'n').c_str(), true, false, false), nullptr);

    ConfigStore other(nullptr, 0, m_product.c_str());
    // The null name now gives the remembered "Second" and not "Standard", although both exist.
    EXPECT_STREQ(other.SelectConfig(nullptr, false, false, false), "Second");
    // The gateway core's way: read-only, created when it does not exist.
    EXPECT_STREQ(other.SelectConfig("Third", true, true, false), "Third");
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, UserConfig("Third")));
    // A read-only selection turns the store read-only for good.
    EXPECT_STREQ(other.SelectConfig("Standard", false, true, false), "Standard");
    EXPECT_TRUE(other.IsReadOnly());
    EXPECT_TRUE(other.SetText("Gateway", "WebPort", "1"));
    EXPECT_EQ(other.GetInt("Gateway", "WebPort", 0), 1);
    // The write to the read-only store was answered from memory, so the stored configuration must
    // not have the value.
    EXPECT_NE(ReadRaw(HKEY_CURRENT_USER, UserConfig(), "Gateway\\WebPort", &dwType, &data), ERROR_SUCCESS);
}

// SaveConfigAs copies every value, whatever the length of its name or data, with its type.
TEST_F(ConfigStoreTest, SaveConfigAsCopiesEveryValue)
{
    ConfigStore store(nullptr, 0, m_product.c_str());
    ASSERT_TRUE(store.SelectConfig(nullptr, true, false, false));
    // The long name and the long data check that the copy sizes its buffers by what is stored.
    std::string longKey(200, 'k');
    std::string longData(5000, 'd');
    ASSERT_TRUE(store.SetText("S", "short", "1"));
    ASSERT_TRUE(store.SetText("S", longKey.c_str(), "2"));
    ASSERT_TRUE(store.SetText("S", "longData", longData.c_str()));
    DWORD dw = 9;
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, UserConfig(), "S\\dword", REG_DWORD, &dw, 4), ERROR_SUCCESS);
    ASSERT_TRUE(store.SetText("S", "memory", "m", CFG_SET_MEMORY_ONLY));

    // The second argument switches the store to the copy and remembers it in "CurrConfig", so the
    // reads that follow come from the copy.
    ASSERT_TRUE(store.SaveConfigAs("Copy", true));
    EXPECT_STREQ(store.GetConfigName(), "Copy");
    EXPECT_EQ(store.GetInt("S", "short", 0), 1);
    EXPECT_EQ(store.GetInt("S", longKey.c_str(), 0), 2);
    ZorbString nsValue;
    EXPECT_EQ(store.GetString("S", "longData", nsValue), 5001);
    DWORD dwType = 0;
    std::string data;
    ASSERT_EQ(ReadRaw(HKEY_CURRENT_USER, UserConfig("Copy"), "S\\dword", &dwType, &data), ERROR_SUCCESS);
    EXPECT_EQ(dwType, (DWORD)REG_DWORD);
    // Memory values are not the configuration's own.
    EXPECT_NE(ReadRaw(HKEY_CURRENT_USER, UserConfig("Copy"), "S\\memory", &dwType, &data), ERROR_SUCCESS);
    ASSERT_EQ(ReadRaw(HKEY_CURRENT_USER, m_userPath, "CurrConfig", &dwType, &data), ERROR_SUCCESS);
    EXPECT_STREQ(data.c_str(), "Copy");
    EXPECT_FALSE(store.SaveConfigAs("Standard", false));  // exists: nothing is copied
}

TEST_F(ConfigStoreTest, ConfigurationListing)
{
    ConfigStore store(nullptr, 0, m_product.c_str());
    const char* names[] = {"Alpha", "Beta", "Gamma"};
    int ids[] = {10, 3, 10};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(store.SelectConfig(names[i], true, false, false));
        ASSERT_TRUE(store.SetInt("General", "ProductID", ids[i]));
    }
    // The loop leaves "Gamma" selected. Selecting "Beta" makes it the current one, which the
    // listing flags and DeleteConfig refuses to delete.
    ASSERT_TRUE(store.SelectConfig("Beta", false, false, true));
    std::vector<std::string> seen;
    for (int i = 0;; ++i) {
        // Both start at values that "Beta", the current configuration, must change, so a call that
        // left them alone would fail there.
        int nId = -1;
        bool bCurrent = false;
        const char* pszName = store.EnumConfigs(i, &nId, &bCurrent);
        if (!pszName)
            break;
        SCOPED_TRACE(pszName);
        seen.push_back(pszName);
        EXPECT_EQ(nId, strcmp(pszName, "Beta") == 0 ? 3 : 10);
        EXPECT_EQ(bCurrent, strcmp(pszName, "Beta") == 0);
    }
    EXPECT_EQ(seen, std::vector<std::string>({"Alpha", "Beta", "Gamma"}));
    int nFirst = -1;
    // "Alpha" and "Gamma" have the id 10, which gives a count of 2 and 0 as the index of the
    // first. Without a match the index becomes -1.
    EXPECT_EQ(store.CountConfigsOfProduct(10, &nFirst), 2);
    EXPECT_EQ(nFirst, 0);
    EXPECT_EQ(store.CountConfigsOfProduct(4, &nFirst), 0);
    EXPECT_EQ(nFirst, -1);
    // The name is compared without regard to case, so "beta" counts as the current "Beta".
    EXPECT_FALSE(store.DeleteConfig("beta"));  // the current one
    EXPECT_TRUE(store.DeleteConfig("Gamma"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, UserConfig("Gamma")));
    EXPECT_STREQ(store.EnumConfigNames(1), "Beta");
    EXPECT_EQ(store.EnumConfigNames(2), nullptr);
}

// A stopAfter of -1 never equals a number of items, so such a collection runs to the end.
struct Collected {
    std::vector<std::string> items;
    int stopAfter = -1;
};

// Turns each value into text such as "B\two=22/3", where the 3 counts the NUL. The value is read
// as a string, so DWORDs have to arrive as text as well: 5 is expected as "5/2".
int Collect(ConfigStore*, const char* pszSection, const char* pszKey, const void* pValue, int cbValue, int, void* pUser)
{
    Collected* pCollected = (Collected*)pUser;
    pCollected->items.push_back(std::string(pszSection) + "\\" + pszKey + "=" + (const char*)pValue + "/" +
                                std::to_string(cbValue));
    // Zero stops the enumeration. With stopAfter at 2 the second call returns zero, and Enumerate
    // then reports 2, the stopping item included.
    return (int)pCollected->items.size() != pCollected->stopAfter;
}

TEST_F(ConfigStoreTest, EnumerateCopyToAndClearAll)
{
    ConfigStore store(nullptr, 0, m_product.c_str());
    ASSERT_TRUE(store.SelectConfig(nullptr, true, false, false));
    ASSERT_TRUE(store.SetText("A", "one", "1"));
    ASSERT_TRUE(store.SetText("B", "two", "22"));
    DWORD dw = 5;
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, UserConfig(), "A\\dword", REG_DWORD, &dw, 4), ERROR_SUCCESS);
    // The name has no backslash and so no section, and none of the expected lists contains it.
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, UserConfig(), "NoSection", REG_SZ, "x", 2), ERROR_SUCCESS);
    ASSERT_TRUE(store.SetText("A", "mem", "m", CFG_SET_MEMORY_ONLY));

    struct Case {
        DWORD options;
        const char* section;
        std::vector<std::string> expected;
        // clang-format off
    } cases[] = {
        {0, nullptr, {"A\\one=1/2", "B\\two=22/3", "A\\dword=5/2", "A\\mem=m/2"}},
        {0, "a", {"A\\one=1/2", "A\\dword=5/2", "A\\mem=m/2"}},
        {CFG_ENUM_NO_MEMORY, nullptr, {"A\\one=1/2", "B\\two=22/3", "A\\dword=5/2"}},
        {CFG_ENUM_NO_REGISTRY, nullptr, {"A\\mem=m/2"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.options) + (c.section ? c.section : ""));
        Collected collected;
        EXPECT_EQ(store.Enumerate(c.options, c.section, Collect, &collected), (int)c.expected.size());
        // Sorting both sides keeps the test independent of the order in which values are
        // enumerated.
        std::vector<std::string> sorted = collected.items, expected = c.expected;
        std::sort(sorted.begin(), sorted.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
    }
    Collected stopped;
    stopped.stopAfter = 2;
    EXPECT_EQ(store.Enumerate(0, nullptr, Collect, &stopped), 2);

    // Copies without persist shadow the destination's stored value and leave it stored.
    ConfigStore dest(nullptr, 0, (m_product + "_dest").c_str());
    ASSERT_TRUE(dest.SelectConfig(nullptr, true, false, false));
    ASSERT_TRUE(dest.SetText("A", "one", "stored"));
    // The section limits the copy to "A", so "B\two" still reads as its default. "A\one" reads 1
    // from memory while "stored" stays in the registry.
    ASSERT_TRUE(store.CopyTo(&dest, false, "A"));
    EXPECT_EQ(dest.GetInt("A", "one", 0), 1);
    EXPECT_EQ(dest.GetInt("B", "two", 0), 0);
    DWORD dwType = 0;
    std::string data;
    std::string destConfig = kUserBase + m_product + "_dest\\ConfigList\\Standard";
    ASSERT_EQ(ReadRaw(HKEY_CURRENT_USER, destConfig, "A\\one", &dwType, &data), ERROR_SUCCESS);
    EXPECT_STREQ(data.c_str(), "stored");
    ASSERT_TRUE(store.CopyTo(&dest, true));
    ASSERT_EQ(ReadRaw(HKEY_CURRENT_USER, destConfig, "B\\two", &dwType, &data), ERROR_SUCCESS);
    EXPECT_STREQ(data.c_str(), "22");
    // The destination has a product key of its own that TearDown does not know, so it is removed
    // here.
    RegDeleteTreeA(HKEY_CURRENT_USER, (kUserBase + m_product + "_dest").c_str());

    ASSERT_TRUE(store.ClearAll());
    Collected after;
    EXPECT_EQ(store.Enumerate(0, nullptr, Collect, &after), 0);
    HKEY hKey;
    // ClearAll empties the configuration but keeps its key, so the open must succeed and the key
    // must hold no values.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, UserConfig().c_str(), 0, KEY_READ, &hKey), ERROR_SUCCESS);
    // Starts at a wrong count, so a query that fails cannot pass for an empty key.
    DWORD cValues = 99;
    RegQueryInfoKeyA(hKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &cValues, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(hKey);
    EXPECT_EQ(cValues, 0u);
}

TEST_F(ConfigStoreTest, VolatileStoreNeverTouchesTheRegistry)
{
    ConfigStore store(nullptr, CFG_VOLATILE, m_product.c_str());
    EXPECT_TRUE(store.SetText("A", "one", "1"));
    EXPECT_EQ(store.GetInt("A", "one", 0), 1);
    // An absent value counts as 0, so the first toggle gives 1 and the second goes back to 0.
    EXPECT_EQ(store.ToggleInt("A", "flag"), 1);
    EXPECT_EQ(store.ToggleInt("A", "flag"), 0);
    EXPECT_TRUE(store.SetText("A", "bytes", "0a, ff,10"));
    BYTE abOut[4] = {9, 9, 9, 9};
    // The text is read as hexadecimal bytes with commas and blanks between them, three in this
    // case. The fill of 9 shows that the rest of the buffer is set to zero.
    EXPECT_EQ(store.GetBinary("A", "bytes", abOut, sizeof abOut), 3);
    EXPECT_EQ(abOut[0], 0x0a);
    EXPECT_EQ(abOut[1], 0xff);
    EXPECT_EQ(abOut[2], 0x10);
    EXPECT_EQ(abOut[3], 0);
    // Neither the construction nor the writes may leave a product key behind, under either root.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, m_userPath));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, m_machinePath));
}

TEST_F(ConfigStoreTest, DefaultFontIsFixedPitchTerminal)
{
    // A volatile store is enough here, as the font is asked for without a configuration being
    // selected.
    ConfigStore store(nullptr, CFG_VOLATILE, m_product.c_str());
    LOGFONTA font;
    store.GetDefaultFont(true, &font);
    EXPECT_EQ(font.lfCharSet, 128);
    EXPECT_STREQ(font.lfFaceName, "Terminal");
    // In a LOGFONT a negative height asks for a character height, without the internal leading,
    // where a positive one would mean the cell height.
    EXPECT_EQ(font.lfHeight, -12);
    EXPECT_EQ(font.lfWidth, 8);
    EXPECT_EQ(font.lfPitchAndFamily, FIXED_PITCH);
    store.GetDefaultFont(false, &font);
    EXPECT_EQ(font.lfCharSet, OEM_CHARSET);  // Wine's system font is of a single-byte set
}

}  // namespace
