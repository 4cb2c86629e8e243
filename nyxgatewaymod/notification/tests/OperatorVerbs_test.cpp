// The operator verbs against the real gateway: VALIDATEOPERATOR under the policy of the app
// type it names, and ADDOPERATOR with its caller's permission, its refusals and what it
// writes to the registry.
#include "NotificationFixture.h"

#include <algorithm>

#include "ControlUsers.h"
#include "keydigest.h"

namespace {

// The switches one test starts its gateway with. ValidateOperatorTest receives them as its
// parameter; the ADDOPERATOR fixtures return fixed values from PoliciesForTest.
struct Policies {
    bool controls;  // EnableUserPolicy
    bool agents;    // EnableUserPolicyForTidewell
};

// googletest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Policies; without it a failing parameter would be printed as raw bytes.
void PrintTo(const Policies& p, std::ostream* out)
{
    *out << "controls " << (p.controls ? "on" : "off") << ", agents " << (p.agents ? "on" : "off");
}

// Gives the form in which NEWPWD carries a password. The buffer is twice the length passed to
// ScrambleText, and the result is read back as zero-terminated text.
std::string ScrambledPassword(const std::string& password)
{
    char scrambled[2 * (OPERATOR_PASSWORD_MAX_LENGTH + 1)];
    ScrambleText(SCRAMBLE_SEED_NEW_PASSWORD, password.c_str(), scrambled, OPERATOR_PASSWORD_MAX_LENGTH + 1);
    return scrambled;
}

// Operators with permission to add operators (admin) and without (clerk), and the policies
// of the test; operators that the gateway adds are deleted again after the test.
class OperatorFixture : public NotificationFixture {
protected:
    // Asks the derived class for its policies and creates both operators. PoliciesForTest is
    // virtual, so this must not move into the constructor, where the override could not be
    // reached.
    void MoreSettings() override
    {
        Policies policies = PoliciesForTest();
        SetSettingForStart("Gateway\\EnableUserPolicy", policies.controls ? "1" : "0");
        SetSettingForStart("Gateway\\EnableUserPolicyForTidewell", policies.agents ? "1" : "0");
        // The random suffix keeps parallel tests, which share one registry, from meeting each
        // other's operators.
        m_admin = "admin" + RandomText(6);
        m_adminPassword = RandomText(10);
        AddOperator(m_admin, m_adminPassword, PERM_ADD_OPERATORS);
        m_clerk = "clerk" + RandomText(6);
        m_clerkPassword = RandomText(10);
        // The clerk has a good password but permission value 0, so a refused ADDOPERATOR from it
        // can only be about permission.
        AddOperator(m_clerk, m_clerkPassword, 0);
    }

    void TearDown() override
    {
        NotificationFixture::TearDown();
        // GatehubFixture deletes just the entries that AddOperator recorded. The gateway wrote
        // these itself under subkeys the test doesn't know, so they are looked up by name.
        RemoveOperatorsNamed(m_added);
    }

    virtual Policies PoliciesForTest() = 0;

    // A name for an operator the gateway may add, deleted again after the test.
    std::string NewOperatorName(const char* prefix)
    {
        // The name is recorded before the request is sent, so the entry is cleaned up even when
        // the test fails halfway or the gateway adds a name it should refuse.
        m_added.push_back(prefix + RandomText(6));
        return m_added.back();
    }

    // Returns the subkey whose Username equals the name, case included, or an empty string when
    // there is none or the list cannot be opened. It has to walk the list because entries are not
    // stored under the operator's name.
    static std::string OperatorSubkeyNamed(const std::string& name)
    {
        HKEY list;
        std::string found;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, GATEWAY_ROOT_KEY "\\" GATEWAY_USERS_SUBKEY, 0, KEY_READ, &list) !=
            ERROR_SUCCESS)
            return found;
        char subkey[256];
        for (DWORD index = 0; found.empty(); ++index) {
            // RegEnumKeyExA replaces the length with that of the name it found, so the full buffer
            // size must be set again on each round.
            DWORD length = sizeof subkey;
            if (RegEnumKeyExA(list, index, subkey, &length, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
                break;
            char user[300] = "";
            DWORD size = sizeof user - 1;
            if (RegGetValueA(list, subkey, "Username", RRF_RT_REG_SZ, NULL, user, &size) == ERROR_SUCCESS &&
                name == user)
                found = subkey;
        }
        RegCloseKey(list);
        return found;
    }

    static void RemoveOperatorsNamed(const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            std::string subkey;
            // The search starts afresh after a deletion, since removing a subkey shifts the
            // indexes of an enumeration; this also finds a second entry of the same name.
            while (!(subkey = OperatorSubkeyNamed(name)).empty())
                RegDeleteKeyA(HKEY_LOCAL_MACHINE, (GATEWAY_ROOT_KEY "\\" GATEWAY_USERS_SUBKEY "\\" + subkey).c_str());
        }
    }

    // Builds the request from plain passwords: the caller's goes out as a digest, the new
    // operator's scrambled. With the default permissions "0" the new operator gets no rights; "1"
    // lets it add operators.
    std::string AddOperatorBody(const std::string& caller, const std::string& callerPassword, const std::string& name,
                                const std::string& password, const char* permissions = "0")
    {
        return RequestBody("ADDOPERATOR", {"ON=" + caller, "PWD=" + DigestOf(callerPassword.c_str()), "NEWON=" + name,
                                           "NEWFN=Full Name of " + name, "NEWPWD=" + ScrambledPassword(password),
                                           std::string("NEWPERMS=") + permissions});
    }

    std::string m_admin, m_adminPassword, m_clerk, m_clerkPassword;
    std::vector<std::string> m_added;
};

// Runs its test once for each pair of switches listed in the instantiation below.
class ValidateOperatorTest : public OperatorFixture, public testing::WithParamInterface<Policies> {
protected:
    Policies PoliciesForTest() override { return GetParam(); }
};

// Sends five kinds of credentials for five app types, 25 requests for one pair of policies, all
// over one connection.
TEST_P(ValidateOperatorTest, AnswersByThePolicyOfTheAppType)
{
    const Policies policies = GetParam();
    const std::string good = DigestOf(m_clerkPassword.c_str());
    struct Credentials {
        const char* name;
        std::string user, password;
        bool valid;
    };
    // clang-format off
    const Credentials credentials[] = {
        {"valid", m_clerk, good, true},
        {"wrong password", m_clerk, DigestOf("not it"), false},
        {"password text", m_clerk, m_clerkPassword, false},
        {"unknown", "nobody" + RandomText(5), good, false},
        {"empty", "", "", false},
    };
    // clang-format on
    // No APPTYPE means -1: the controls' policy, as for any app type but 256.
    const char* const appTypes[] = {nullptr, "0", "256", "-1", "7"};
    PeerPtr console = NewPeer();
    for (const char* appType : appTypes) {
        // Picks the switch that must decide. With controls on and agents off, a wrong password is
        // accepted for "256" but answered with 6 for "7" and for a missing APPTYPE.
        bool policy = appType && strcmp(appType, "256") == 0 ? policies.agents : policies.controls;
        for (const Credentials& c : credentials) {
            SCOPED_TRACE(std::string(c.name) + " APPTYPE=" + (appType ? appType : "(none)"));
            std::string body = RequestBody("VALIDATEOPERATOR", {"ON=" + c.user, "PWD=" + c.password});
            if (appType)
                body += std::string("APPTYPE=") + appType + "\n";
            console->SendPost(body);
            // With the policy off even an empty name and password are accepted.
            bool accepted = !policy || c.valid;
            EXPECT_EQ(Reply(std::string("CMD=VALIDATEOPERATOR_REPLY\nRESULT=") + (accepted ? "0" : "6") + "\n"),
                      console->Next().raw);
        }
    }
    // Refusals leave the connection open.
    EXPECT_TRUE(console->NothingPending());

    // A wrong key gets RESULT=1 and a closed connection although the credentials are valid.
    // Exchange is used because it reads until the gateway closes.
    Received refused = Exchange(
        Post("CMD=VALIDATEOPERATOR\nGSK=" + std::string(24, 'A') + "\nON=" + m_clerk + "\nPWD=" + good + "\n"));
    EXPECT_EQ(Reply("CMD=VALIDATEOPERATOR_REPLY\nRESULT=1\n"), refused.data);
    EXPECT_TRUE(refused.closed);
}

// The two mixed pairs matter most: they fail if the gateway consults the wrong switch for an app
// type.
INSTANTIATE_TEST_SUITE_P(Policies, ValidateOperatorTest,
                         testing::Values(Policies{false, false}, Policies{true, false}, Policies{false, true},
                                         Policies{true, true}));

// The controls' policy is on, so ADDOPERATOR checks its caller's name, password and permission.
class AddOperatorTest : public OperatorFixture {
protected:
    Policies PoliciesForTest() override { return {true, false}; }
};

TEST_F(AddOperatorTest, OperatorWithThePermissionAddsOperators)
{
    const std::string name = NewOperatorName("added");
    const std::string password = RandomText(12);
    PeerPtr admin = NewPeer();
    admin->SendPost(AddOperatorBody(m_admin, m_adminPassword, name, password, "1"));
    EXPECT_EQ(Reply("CMD=ADDOPERATOR_REPLY\nRESULT=1\n"), admin->Next().raw);

    // The new operator logs in at once with the password that travelled scrambled.
    PeerPtr console = NewPeer();
    // APPTYPE=0 falls under the controls' policy, which is on here, so RESULT=0 proves the stored
    // password. The next request, with another password, shows that the check is really in force.
    EXPECT_EQ("0",
              Request(*console, "VALIDATEOPERATOR", {"ON=" + name, "PWD=" + DigestOf(password.c_str()), "APPTYPE=0"})
                  .Field("RESULT"));
    EXPECT_EQ(
        "6",
        Request(*console, "VALIDATEOPERATOR", {"ON=" + name, "PWD=" + DigestOf("other"), "APPTYPE=0"}).Field("RESULT"));
    EXPECT_FALSE(OperatorSubkeyNamed(name).empty());
    // It holds the permission it was given: it adds operators itself.
    const std::string second = NewOperatorName("second");
    console->SendPost(AddOperatorBody(name, password, second, RandomText(8)));
    EXPECT_EQ(Reply("CMD=ADDOPERATOR_REPLY\nRESULT=1\n"), console->Next().raw);

    // Refusals by the operator store keep the connection.
    std::string upper = name;
    // The fixed prefix "added" guarantees that the upper-case name differs from the original.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // The number is the one expected in the ERROR line: 9 for a name already taken, and the
    // Windows code 87 for a name or password that is too short.
    struct Case {
        const char* what;
        std::string name, password;
        int error;
    };
    // clang-format off
    const Case cases[] = {
        {"existing name", name, RandomText(8), 9},
        {"existing name in other letters", upper, RandomText(8), 9},
        {"name too short", "ab", RandomText(8), ERROR_INVALID_PARAMETER},
        {"password too short", NewOperatorName("short"), "pw", ERROR_INVALID_PARAMETER},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        admin->SendPost(AddOperatorBody(m_admin, m_adminPassword, c.name, c.password));
        EXPECT_EQ(Reply("CMD=ADDOPERATOR_REPLY\nRESULT=0\nERROR=" + std::to_string(c.error) + "\n"), admin->Next().raw);
    }
    EXPECT_TRUE(admin->NothingPending());
    // The last recorded name is the "short" one from the table above. Another call of
    // NewOperatorName after the table would make this check look at the wrong operator.
    EXPECT_TRUE(OperatorSubkeyNamed(m_added.back()).empty());
}

TEST_F(AddOperatorTest, RefusedCallersAreDisconnected)
{
    // All cases share one name, so the single registry check at the end covers every refusal.
    const std::string name = NewOperatorName("refused");
    struct Case {
        const char* what;
        std::string body;
        std::string reply;
    };
    // An unknown caller and a wrong password both give 6, so the reply doesn't tell which part was
    // wrong; 10 needs a caller who logged in correctly.
    const Case cases[] = {
        {"no permission", AddOperatorBody(m_clerk, m_clerkPassword, name, "secret1"),
         "CMD=ADDOPERATOR_REPLY\nRESULT=0\nERROR=10\n"},
        {"wrong password", AddOperatorBody(m_admin, "wrong-one", name, "secret1"),
         "CMD=ADDOPERATOR_REPLY\nRESULT=0\nERROR=6\n"},
        {"unknown caller", AddOperatorBody("nobody" + RandomText(4), m_adminPassword, name, "secret1"),
         "CMD=ADDOPERATOR_REPLY\nRESULT=0\nERROR=6\n"},
        // A wrong key is answered "not added" without a reason.
        {"wrong key",
         "CMD=ADDOPERATOR\nGSK=" + std::string(24, 'B') + "\nON=" + m_admin + "\nPWD=" +
             DigestOf(m_adminPassword.c_str()) + "\nNEWON=" + name + "\nNEWPWD=" + ScrambledPassword("secret1") + "\n",
         "CMD=ADDOPERATOR_REPLY\nRESULT=0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own connection because the gateway ends it. If it stayed open, the
        // read would run into its time-out and closed would stay false.
        Received received = Exchange(Post(c.body));
        EXPECT_EQ(Reply(c.reply), received.data);
        EXPECT_TRUE(received.closed);
    }
    EXPECT_TRUE(OperatorSubkeyNamed(name).empty());
}

class AddOperatorWithoutPoliciesTest : public OperatorFixture {
protected:
    Policies PoliciesForTest() override { return {false, false}; }
};

TEST_F(AddOperatorWithoutPoliciesTest, AnyCallerWithTheKeyAddsOperators)
{
    const std::string name = NewOperatorName("open");
    PeerPtr console = NewPeer();
    // The caller's name is empty, which would be refused with the controls' policy on; here the
    // operator is added and written to the registry all the same.
    console->SendPost(AddOperatorBody("", "", name, "opensesame", "0"));
    EXPECT_EQ(Reply("CMD=ADDOPERATOR_REPLY\nRESULT=1\n"), console->Next().raw);
    EXPECT_FALSE(OperatorSubkeyNamed(name).empty());
}

}  // namespace
