/*
 * Tests the operator store against a registry root supplied by the fixture. Entries are either
 * planted directly, to imitate what other tools leave behind, or made through Add; Validate, Count
 * and the registry itself then show the outcome. A second store that calls Load proves what was
 * really persisted, as it shares nothing with the first but the registry. A replaceable value
 * writer lets single registry writes fail on demand.
 */
#include "ControlUsers.h"

#include "KeysTestRegistry.h"

namespace {

// Each test creates its stores with NewStore and gives them back with Release.
class ControlUsersTest : public GatewayRegistryTest {
protected:
    // An operator entry as the configuration utility (or another tool) may leave it.
    void StoreOperator(const char* id, const char* name, const char* password, DWORD permissions,
                       bool withPermissions = true)
    {
        // Writing the values directly bypasses the checks of Add, so entries that Add would refuse
        // can be planted. A null name or password leaves that value out altogether, which differs
        // from storing an empty one.
        const std::string entry = EntryPath(GATEWAY_USERS_SUBKEY, id);
        if (name)
            SetText(entry, "Username", name);
        if (password)
            SetText(entry, "Password", Scrambled(password));
        if (withPermissions)
            SetDword(entry, "Permissions", permissions);
    }
    CControlUsers* NewStore(IOperatorValueWriter* writer = nullptr)
    {
        return new CControlUsers(m_root.c_str(), writer);
    }
};

TEST_F(ControlUsersTest, LoadSkipsShortNamesAndPasswords)
{
    StoreOperator("{00000000-0000-0000-0000-000000000001}", "Admin", "secret1", 1);
    StoreOperator("{00000000-0000-0000-0000-000000000002}", "ab", "secret2", 0);
    StoreOperator("{00000000-0000-0000-0000-000000000003}", "shortpwd", "pw", 0);
    StoreOperator("{00000000-0000-0000-0000-000000000004}", "nopassword", nullptr, 0);
    StoreOperator("{00000000-0000-0000-0000-000000000005}", nullptr, "orphan1", 0);
    // This id has no braces and the entry has no Permissions value; it must load all the same,
    // with no permissions.
    StoreOperator("00000000-0000-0000-0000-000000000006", "noperms", "secret6", 0, false);
    CControlUsers* users = NewStore();
    users->Load();
    // Only Admin and noperms count: "ab" and "pw" have two characters where three are needed, and
    // the other two entries lack a password or a name.
    EXPECT_EQ(users->Count(), 2u);
    EXPECT_TRUE(users->Validate("Admin", Digest("secret1").c_str(), PERM_ADD_OPERATORS));
    EXPECT_FALSE(users->Validate("ab", Digest("secret2").c_str(), 0));
    EXPECT_FALSE(users->Validate("shortpwd", Digest("pw").c_str(), 0));
    EXPECT_TRUE(users->Validate("noperms", Digest("secret6").c_str(), 0));
    DWORD reason = 0;
    // The same name and digest passed just above with nothing required, so this refusal can only
    // come from the permission.
    EXPECT_FALSE(users->Validate("noperms", Digest("secret6").c_str(), PERM_ADD_OPERATORS, &reason));
    EXPECT_EQ(reason, (DWORD)CONTROLUSER_NO_PERMISSION);
    users->Release();
}

TEST_F(ControlUsersTest, ValidateChecksNameDigestAndPermissions)
{
    StoreOperator("{00000000-0000-0000-0000-000000000001}", "Admin", "secret1", PERM_ADD_OPERATORS);
    StoreOperator("{00000000-0000-0000-0000-000000000002}", "viewer", "secret2", 0);
    CControlUsers* users = NewStore();
    users->Load();
    const std::string admin = Digest("secret1"), viewer = Digest("secret2");
    // The rows fix three rules: names match in any letter case, digests must match exactly in case
    // and length, and the permission is judged only after name and digest. So viewer with the
    // wrong digest is CONTROLUSER_REJECTED even where the permission is missing too.
    struct Case {
        const char* name;
        std::string digest;
        DWORD required;
        bool valid;
        DWORD reason;
        // clang-format off
    } const cases[] = {
        {"Admin", admin, 0, true, CONTROLUSER_REJECTED},
        {"aDMIN", admin, PERM_ADD_OPERATORS, true, CONTROLUSER_REJECTED},
        {"Admin", viewer, 0, false, CONTROLUSER_REJECTED},
        {"Admin", FlipCase(admin), 0, false, CONTROLUSER_REJECTED},
        {"Admin", admin.substr(0, 23), 0, false, CONTROLUSER_REJECTED},
        {"nobody", admin, 0, false, CONTROLUSER_REJECTED},
        {"viewer", viewer, 0, true, CONTROLUSER_REJECTED},
        {"viewer", viewer, PERM_ADD_OPERATORS, false, CONTROLUSER_NO_PERMISSION},
        {"viewer", admin, PERM_ADD_OPERATORS, false, CONTROLUSER_REJECTED},
        {"vi", viewer, 0, false, CONTROLUSER_REJECTED},
        {"viewer", "ab", 0, false, CONTROLUSER_REJECTED},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " required " << c.required);
        DWORD reason = 0;
        EXPECT_EQ(users->Validate(c.name, c.digest.c_str(), c.required, &reason), c.valid);
        // Accepted rows expect CONTROLUSER_REJECTED as well, so a caller must go by the return
        // value and read the reason only after a refusal.
        EXPECT_EQ(reason, c.reason);
    }
    // Null arguments are refused like wrong ones.
    EXPECT_FALSE(users->Validate(nullptr, admin.c_str(), 0));
    EXPECT_FALSE(users->Validate("Admin", nullptr, 0));
    users->Clear();
    // This pair was accepted before Clear, so the refusal shows that the operators are no longer
    // held.
    EXPECT_FALSE(users->Validate("Admin", admin.c_str(), 0));
    users->Release();
}

TEST_F(ControlUsersTest, AddStoresTheOperatorAndRefusesTheSameNameInOtherCase)
{
    CControlUsers* users = NewStore();
    // Starts at 1 so that the 0 expected below proves Add wrote it.
    DWORD reason = 1;
    ASSERT_TRUE(users->Add("Admin", "The Administrator", "passw0rd", PERM_ADD_OPERATORS, reason));
    EXPECT_EQ(reason, 0u);
    EXPECT_TRUE(users->Validate("Admin", Digest("passw0rd").c_str(), PERM_ADD_OPERATORS));

    EXPECT_FALSE(users->Add("admin", "", "another1", 0, reason));
    EXPECT_EQ(reason, (DWORD)CONTROLUSER_EXISTS);
    // The refused Add must not have replaced the password held for Admin.
    EXPECT_FALSE(users->Validate("admin", Digest("another1").c_str(), 0));

    // One subkey in the list shows that the refused Add left nothing in the registry either.
    std::vector<std::string> ids = SubKeys(GATEWAY_USERS_SUBKEY);
    ASSERT_EQ(ids.size(), 1u);
    const std::string entry = EntryPath(GATEWAY_USERS_SUBKEY, ids[0]);
    EXPECT_EQ(Text(entry, "Username"), "Admin");
    EXPECT_EQ(Text(entry, "Fullname"), "The Administrator");
    EXPECT_EQ(Unscrambled(Text(entry, "Password").c_str()), "passw0rd");
    // The day is padded to two places, so the time text has 24 characters on any date, as in "Wed
    // Dec 16 04:46:43 2026".
    EXPECT_EQ(Text(entry, "Created").size(), 24u);
    DWORD permissions = 0;
    EXPECT_EQ(RegistryKey::GetDwordAt(HKEY_LOCAL_MACHINE, entry.c_str(), "Permissions", &permissions), 0);
    EXPECT_EQ(permissions, (DWORD)PERM_ADD_OPERATORS);

    ExpectSystemAndAdministratorsOnly(ListAccess(GATEWAY_USERS_SUBKEY));

    CControlUsers* reloaded = NewStore();
    reloaded->Load();
    // Only the registry can have supplied this operator, and the name still matches in another
    // letter case after a reload.
    EXPECT_TRUE(reloaded->Validate("ADMIN", Digest("passw0rd").c_str(), PERM_ADD_OPERATORS));
    reloaded->Release();
    users->Release();
}

// What Add accepts is what a reload reads back: a password longer than 16 characters
// would be stored cut short and never match again.
TEST_F(ControlUsersTest, AddKeepsTheStoredLengthRules)
{
    struct Case {
        const char* name;
        const char* password;
        bool added;
        // clang-format off
    } const cases[] = {
        {"abc", "xyz", true},
        {"ab", "xyz", false},
        {"abcd", "xy", false},
        {"sixteen", "0123456789abcdef", true},
        {"seventeen", "0123456789abcdefg", false},
        {"", "password", false},
    };
    // clang-format on
    CControlUsers* users = NewStore();
    // The passwords of 16 and 17 characters stand on either side of the upper limit, and "abc"
    // with "xyz" sits exactly on both lower limits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD reason = 0;
        EXPECT_EQ(users->Add(c.name, "", c.password, 0, reason), c.added);
        if (!c.added) {
            EXPECT_EQ(reason, (DWORD)ERROR_INVALID_PARAMETER);
        }
    }
    // The two accepted rows, "abc" and "sixteen", are the only ones to leave a subkey.
    EXPECT_EQ(SubKeys(GATEWAY_USERS_SUBKEY).size(), 2u);
    CControlUsers* reloaded = NewStore();
    reloaded->Load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refused rows must fail here too, so Add and Load are held to the same limits.
        EXPECT_EQ(reloaded->Validate(c.name, Digest(c.password).c_str(), 0), c.added);
    }
    reloaded->Release();
    users->Release();
}

// Fails the write of one named value; every other write goes to the registry.
class FailingWriter : public IOperatorValueWriter {
public:
    // Keeps the pointer, not a copy, so the name must outlive the writer; the tests pass string
    // literals.
    FailingWriter(const char* failing, LONG error) : m_failing(failing), m_error(error) {}
    LONG SetValue(HKEY hKey, const char* pszName, DWORD dwType, const void* pData, DWORD cbData) override
    {
        // Writes before the failing one really reach the registry, which gives the clean-up a
        // partly filled subkey to remove.
        if (strcmp(pszName, m_failing) == 0)
            return m_error;
        return RegSetValueExA(hKey, pszName, 0, dwType, (const BYTE*)pData, cbData);
    }

private:
    const char* m_failing;
    LONG m_error;
};

// A write that fails is a failed Add: the operator is neither held nor left half-written.
TEST_F(ControlUsersTest, FailedRegistryWriteIsAFailedAdd)
{
    // Listed in the order WriteOperatorEntry writes them: failing at Username leaves an empty
    // subkey, failing at Created one that already holds four values.
    const char* const values[] = {"Username", "Fullname", "Password", "Permissions", "Created"};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        // Declared before the store that receives its address, and still alive when that store is
        // released at the end of the pass.
        FailingWriter writer(value, ERROR_ACCESS_DENIED);
        CControlUsers* users = NewStore(&writer);
        DWORD reason = 0;
        EXPECT_FALSE(users->Add("operator", "Full Name", "secret9", 0, reason));
        EXPECT_EQ(reason, (DWORD)ERROR_ACCESS_DENIED);
        EXPECT_FALSE(users->Validate("operator", Digest("secret9").c_str(), 0));
        EXPECT_EQ(users->Count(), 0u);
        // An operator left here would make the next pass start with an entry of the same name.
        EXPECT_TRUE(SubKeys(GATEWAY_USERS_SUBKEY).empty());
        users->Release();
    }
    // The same store adds the operator once the registry takes the writes.
    FailingWriter none("-", ERROR_ACCESS_DENIED);
    // No value is named "-", so every write goes through; this shows that the failures above came
    // from the writer and not from the arguments.
    CControlUsers* users = NewStore(&none);
    DWORD reason = 0;
    EXPECT_TRUE(users->Add("operator", "Full Name", "secret9", 0, reason));
    EXPECT_EQ(SubKeys(GATEWAY_USERS_SUBKEY).size(), 1u);
    users->Release();
}

}  // namespace
