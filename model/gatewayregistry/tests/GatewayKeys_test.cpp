/*
 * Drives the gateway key list against a real registry root and checks what it accepts, stores and
 * traces. Tests plant scrambled entries through StoreKey or call Add, then present digests to
 * Check, since the list is asked about digests and not about key text. A store knows what its last
 * Load or Reload read, plus what its own Add, Remove and Clear changed since, so many tests open a
 * second store or reload to compare memory with the registry. Stores are counted objects: they are
 * made with new and given up with Release. The trace test also needs g_traceFile set before the
 * trace client is loaded.
 */
#include "GatewayKeys.h"

#include "KeysTestRegistry.h"
#include "TempFolder.h"
#include "TraceClient.h"

#include <atomic>
#include <thread>

namespace {

// kId1 is spelled in lower case and kId2 in upper case, and both must pass as GUID text. The
// re-add test turns the letters of kId2 round to reach the same subkey by another spelling.
const char kId1[] = "{0f8fad5b-d9cb-469f-a165-70867728950e}";
const char kId2[] = "{7C9E6679-7425-40DE-944B-E07FC1F90AE7}";

class GatewayKeysTest : public GatewayRegistryTest {
protected:
    // A Gsk entry as another writer may leave it: any text, scrambled without limits.
    void StoreKey(const std::string& id, const char* text)
    {
        // Writes the Key value alone, past the length checks of Add. Such an entry has no
        // Description and no Created, and Load must still take it.
        SetText(EntryPath(GATEWAY_KEYS_SUBKEY, id), "Key", Scrambled(text));
    }
    // The new store is empty until Load, and the caller holds its one reference, to be given up
    // with Release.
    CGatewayKeys* NewStore() { return new CGatewayKeys(m_root.c_str()); }
};

// One key text and whether the store has to take it. The load test and the add test share it, so
// both ways in are held to the same lengths.
struct StoredKeyCase {
    const char* text;
    bool accepted;
};

// The stored key must unscramble to 8 characters at least; a Key value longer than 31
// characters (a key of 16 or more) does not fit the 32 bytes read and is skipped.
TEST_F(GatewayKeysTest, LoadKeepsTheLengthRules)
{
    // The texts stand on either side of both limits: 7 characters refused and 8 taken, 15 taken
    // and 16 refused. The empty text covers an entry whose Key unscrambles to nothing.
    const StoredKeyCase cases[] = {
        {"SEVEN77", false}, {"EIGHT888", true}, {"FIFTEEN15151515", true}, {"SIXTEEN161616161", false}, {"", false},
    };
    std::vector<std::string> ids;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char id[64];
        // The index becomes the last group of the id, so case 2 is stored under the id ending in
        // 000000000002. That lets the loop below tell which entry a digest was matched with.
        snprintf(id, sizeof id, "{00000000-0000-0000-0000-%012u}", (unsigned)i);
        ids.push_back(id);
        StoreKey(id, cases[i].text);
    }
    // An entry without a Key value must be passed over without ending the load or adding to the
    // count. Its last group ends in ff, which the decimal ids above cannot produce.
    SetText(EntryPath(GATEWAY_KEYS_SUBKEY, "{00000000-0000-0000-0000-0000000000ff}"), "Description", "no key");

    CGatewayKeys* keys = NewStore();
    keys->Load();
    size_t accepted = 0;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(cases[i].text);
        GatewayKeyInfo info;
        EXPECT_EQ(keys->Check(Digest(cases[i].text).c_str(), &info), cases[i].accepted);
        if (cases[i].accepted) {
            // The id has to be that of the same case: a list that paired digests with the wrong
            // entries would still pass the plain yes or no check above.
            EXPECT_EQ(info.m_key_id, ids[i]);
            EXPECT_EQ(info.m_digest, Digest(cases[i].text));
            ++accepted;
        }
    }
    // Nor is a longer key taken in part.
    EXPECT_FALSE(keys->Check(Digest("SIXTEEN16161616").c_str()));
    // Two of the five texts are acceptable, so the count is 2. Skipped entries must leave no empty
    // place behind in the list.
    EXPECT_EQ(keys->Count(), accepted);
    EXPECT_EQ(keys->Release(), 0);
}

TEST_F(GatewayKeysTest, CheckIsExactAndRefusesShortDigests)
{
    StoreKey(kId1, "GOODKEY1");
    CGatewayKeys* keys = NewStore();
    keys->Load();
    const std::string good = Digest("GOODKEY1");
    // The cuts below rest on this length: 23 characters is one short, the added A makes 25, and 7
    // falls under the minimum that Match sets.
    ASSERT_EQ(good.size(), 24u);
    EXPECT_TRUE(keys->Check(good.c_str()));
    EXPECT_FALSE(keys->Check(Digest("GOODKEY2").c_str()));
    // Digests are compared with regard to letter case, unlike key ids, which name the same entry
    // in either case.
    EXPECT_FALSE(keys->Check(FlipCase(good).c_str()));
    EXPECT_FALSE(keys->Check(good.substr(0, 23).c_str()));
    EXPECT_FALSE(keys->Check((good + "A").c_str()));
    EXPECT_FALSE(keys->Check(good.substr(0, 7).c_str()));
    EXPECT_FALSE(keys->Check(""));
    EXPECT_FALSE(keys->Check(nullptr));
    keys->Clear();
    EXPECT_FALSE(keys->Check(good.c_str()));
    keys->Release();
}

TEST(GatewayKeysMatch, BothLongerThanSevenAndExactlyEqual)
{
    // The third row holds equal texts of 7 characters and still must not match, so equality alone
    // is not enough. A null on either side is a plain mismatch.
    struct Case {
        const char* control;
        const char* client;
        bool match;
    } const cases[] = {
        {"ABCDEFGH", "ABCDEFGH", true},   {"ABCDEFGH", "abcdefgh", false}, {"ABCDEFG", "ABCDEFG", false},
        {"ABCDEFGH", "ABCDEFGHI", false}, {nullptr, "ABCDEFGH", false},    {"ABCDEFGH", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.control ? c.control : "(null)") << " / "
                                        << (c.client ? c.client : "(null)"));
        EXPECT_EQ(CGatewayKeys::Match(c.control, c.client), c.match);
    }
}

TEST_F(GatewayKeysTest, AddWritesTheLayoutAndIsCheckedWithoutReload)
{
    CGatewayKeys* keys = NewStore();
    // Starts at 1 so that the check for 0 proves Add sets the error on success as well.
    DWORD error = 1;
    ASSERT_TRUE(keys->Add(kId1, "Branch office", "ADDEDKEY12", error));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(keys->Check(Digest("ADDEDKEY12").c_str()));

    const std::string entry = EntryPath(GATEWAY_KEYS_SUBKEY, kId1);
    EXPECT_EQ(Text(entry, "Description"), "Branch office");
    EXPECT_EQ(Unscrambled(Text(entry, "Key").c_str()), "ADDEDKEY12");
    EXPECT_EQ(Text(entry, "Created").size(), 24u);

    // The first store already holds the key in memory, so a second one on the same root is needed
    // to show that the entry written can be read back.
    CGatewayKeys* reloaded = NewStore();
    reloaded->Load();
    EXPECT_TRUE(reloaded->Check(Digest("ADDEDKEY12").c_str()));
    reloaded->Release();
    keys->Release();
}

// Another writer removes keys while a gateway loads its list: every key that stays is
// loaded, however the removals fall between the entries read.
TEST_F(GatewayKeysTest, KeysRemovedWhileTheListLoadsCostNoOtherKeyItsPlace)
{
    const unsigned kRemoved = 150, kKept = 150;
    // The removed ids, 0 to 149, are numbered below the kept ones, 150 to 299. Registry
    // enumeration goes by index, so each removal in front of a kept entry can move it down a
    // place, where a reader stepping onward would miss it.
    auto id = [](unsigned i) {
        char text[64];
        snprintf(text, sizeof text, "{00000000-0000-0000-0000-%012u}", i);
        return std::string(text);
    };
    auto text = [](unsigned i) {
        char key[16];
        // Always 11 characters here, such as KEY00000150, so the length rules cannot be what keeps
        // a key out.
        snprintf(key, sizeof key, "KEY%08u", i);
        return std::string(key);
    };
    std::vector<std::string> keptDigests;
    for (unsigned i = 0; i < kRemoved + kKept; ++i) {
        StoreKey(id(i), text(i).c_str());
        if (i >= kRemoved)
            keptDigests.push_back(Digest(text(i).c_str()));
    }

    // Set before the thread starts, so the loop below cannot take the removals for finished before
    // they have begun.
    std::atomic<bool> removing{true};
    std::thread remover([&] {
        RegistryKey list;
        if (list.Open(HKEY_LOCAL_MACHINE, ListPath(GATEWAY_KEYS_SUBKEY).c_str(), KEY_ALL_ACCESS) == ERROR_SUCCESS)
            for (unsigned i = 0; i < kRemoved; ++i) {
                list.DeleteSubKey(id(i).c_str());
                // The pause spreads the 150 removals over several loads instead of letting them
                // all fall into one.
                Sleep(1);
            }
        removing = false;
    });
    int loads = 0;
    size_t fewestKept = kKept;
    // Three loads are made even if the remover is done early. Each takes a fresh store, as a
    // reused one could hide a lost key behind an earlier load.
    while (removing || loads < 3) {
        CGatewayKeys* keys = NewStore();
        keys->Load();
        size_t kept = 0;
        for (const std::string& digest : keptDigests)
            kept += keys->Check(digest.c_str()) ? 1 : 0;
        // Keeps the worst load, so a single load that lost a key fails the test however many
        // others were complete.
        fewestKept = std::min(fewestKept, kept);
        keys->Release();
        ++loads;
    }
    // The thread uses locals of this test by reference and must have ended before they go out of
    // scope.
    remover.join();
    EXPECT_EQ(fewestKept, kKept) << "in " << loads << " loads";
}

// Ids arrive from the wire and become subkey names: only a braced GUID text is taken.
TEST_F(GatewayKeysTest, AddAndRemoveRefuseIdsThatAreNoGuid)
{
    // Covers path parts before and after a good GUID, missing braces, a last group one digit
    // short, the letter g among the hex digits and a dot in place of a dash.
    const char* const ids[] = {
        "..\\x",
        "a\\b",
        "",
        "x",
        "{0f8fad5b-d9cb-469f-a165-70867728950e}\\x",
        "0f8fad5b-d9cb-469f-a165-70867728950e",
        "{0f8fad5b-d9cb-469f-a165-70867728950}",
        "{0f8fad5b-d9cb-469f-a165-70867728950g}",
        "{0f8fad5b.d9cb-469f-a165-70867728950e}",
        "..\\..\\Control Users\\{0f8fad5b-d9cb-469f-a165-70867728950e}",
    };
    CGatewayKeys* keys = NewStore();
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        DWORD error = 0;
        EXPECT_FALSE(keys->Add(id, "bad", "VALIDKEY1", error));
        EXPECT_EQ(error, (DWORD)ERROR_INVALID_NAME);
        // Remove treats an empty id as success with nothing to do, so the empty text is tried with
        // Add alone.
        if (*id) {
            EXPECT_FALSE(keys->Remove(id, error));
            EXPECT_EQ(error, (DWORD)ERROR_INVALID_NAME);
        }
    }
    // A refused id must leave memory as untouched as the registry: the key text itself was
    // acceptable, so only the id can have kept it out.
    EXPECT_FALSE(keys->Check(Digest("VALIDKEY1").c_str()));
    EXPECT_TRUE(SubKeys(GATEWAY_KEYS_SUBKEY).empty());
    EXPECT_FALSE(Exists(m_root + "\\x"));
    EXPECT_FALSE(Exists(m_root + "\\a"));
    EXPECT_FALSE(Exists(ListPath(GATEWAY_USERS_SUBKEY)));
    keys->Release();
}

TEST_F(GatewayKeysTest, AddKeepsTheStoredLengthRules)
{
    const StoredKeyCase cases[] = {
        {"SHORT77", false},
        {"EIGHT888", true},
        {"FIFTEEN15151515", true},
        {"SIXTEEN161616161", false},
    };
    CGatewayKeys* keys = NewStore();
    for (const StoredKeyCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A new id for each case ties the entry looked for below to this case's Add and not to an
        // earlier one.
        std::string id = NewGuidText(true);
        DWORD error = 0;
        EXPECT_EQ(keys->Add(id.c_str(), "", c.text, error), c.accepted);
        // A key of the wrong length gives ERROR_INVALID_PARAMETER, whereas a bad id gives
        // ERROR_INVALID_NAME.
        EXPECT_EQ(error, c.accepted ? 0u : (DWORD)ERROR_INVALID_PARAMETER);
        EXPECT_EQ(Exists(EntryPath(GATEWAY_KEYS_SUBKEY, id)), c.accepted);
    }
    // What was added at run time is what a reload reads back.
    CGatewayKeys* reloaded = NewStore();
    reloaded->Load();
    for (const StoredKeyCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(reloaded->Check(Digest(c.text).c_str()), c.accepted);
        EXPECT_EQ(keys->Check(Digest(c.text).c_str()), c.accepted);
    }
    reloaded->Release();
    keys->Release();
}

TEST_F(GatewayKeysTest, ReAddReplacesTheKeyInMemoryAndRegistry)
{
    StoreKey(kId2, "OLDKEY-TEXT");
    CGatewayKeys* keys = NewStore();
    keys->Load();
    ASSERT_TRUE(keys->Check(Digest("OLDKEY-TEXT").c_str()));
    DWORD error = 0;
    // The same id in other letter case is the same registry subkey.
    std::string sameId = FlipCase(kId2);
    ASSERT_TRUE(keys->Add(sameId.c_str(), "renewed", "NEWKEY-TEXT", error));
    EXPECT_FALSE(keys->Check(Digest("OLDKEY-TEXT").c_str()));
    GatewayKeyInfo info;
    EXPECT_TRUE(keys->Check(Digest("NEWKEY-TEXT").c_str(), &info));
    // Ids must be compared without regard to case in memory too. Otherwise the flipped id would
    // become a second entry and the old key would go on being accepted.
    EXPECT_EQ(keys->Count(), 1u);
    EXPECT_EQ(SubKeys(GATEWAY_KEYS_SUBKEY).size(), 1u);

    // Up to here the answers came from memory; after the reload they show that the registry entry
    // was replaced as well.
    keys->Reload();
    EXPECT_FALSE(keys->Check(Digest("OLDKEY-TEXT").c_str()));
    EXPECT_TRUE(keys->Check(Digest("NEWKEY-TEXT").c_str()));
    keys->Release();
}

TEST_F(GatewayKeysTest, RemoveStopsTheKeyAtOnce)
{
    StoreKey(kId1, "KEEPTHIS1");
    StoreKey(kId2, "DROPTHIS2");
    CGatewayKeys* keys = NewStore();
    keys->Load();
    DWORD error = 1;
    // An empty id reports success and removes nothing, so both keys are still counted.
    EXPECT_TRUE(keys->Remove("", error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(keys->Count(), 2u);

    EXPECT_TRUE(keys->Remove(kId2, error));
    EXPECT_EQ(error, 0u);
    EXPECT_FALSE(keys->Check(Digest("DROPTHIS2").c_str()));
    EXPECT_TRUE(keys->Check(Digest("KEEPTHIS1").c_str()));
    EXPECT_FALSE(Exists(EntryPath(GATEWAY_KEYS_SUBKEY, kId2)));

    EXPECT_FALSE(keys->Remove(kId2, error));
    EXPECT_EQ(error, (DWORD)ERROR_FILE_NOT_FOUND);
    keys->Release();
}

TEST_F(GatewayKeysTest, ReloadFollowsTheRegistry)
{
    CGatewayKeys* keys = NewStore();
    keys->Load();  // no Gsk yet: nothing
    EXPECT_EQ(keys->Count(), 0u);
    // Written behind the store's back, so the loaded list must not know the key until Reload.
    StoreKey(kId1, "LATERKEY1");
    EXPECT_FALSE(keys->Check(Digest("LATERKEY1").c_str()));
    keys->Reload();
    EXPECT_TRUE(keys->Check(Digest("LATERKEY1").c_str()));
    EXPECT_EQ(keys->AddRef(), 2);
    EXPECT_EQ(keys->Release(), 1);
    EXPECT_EQ(keys->Release(), 0);
}

// The list a store creates admits System and Administrators only.
TEST_F(GatewayKeysTest, AddCreatesGskForSystemAndAdministratorsOnly)
{
    CGatewayKeys* keys = NewStore();
    DWORD error = 0;
    ASSERT_TRUE(keys->Add(kId1, "", "SECUREKEY", error));
    keys->Release();
    ExpectSystemAndAdministratorsOnly(ListAccess(GATEWAY_KEYS_SUBKEY));
}

// Global because TraceItem is a plain callback and is registered with a null context.
std::string g_traceFile;

// Answers for the file name alone and gives -1 for other items. The result counts the terminator,
// so a path of 20 characters returns 21.
int TraceItem(void*, const char* item, char* buffer, int size)
{
    if (strcmp(item, "TraceFileName") != 0)
        return -1;
    snprintf(buffer, size, "%s", g_traceFile.c_str());
    return (int)g_traceFile.size() + 1;
}

// A short stored key is traced as invalid; no key text or digest is ever traced.
TEST_F(GatewayKeysTest, TraceNamesInvalidKeysButNoSecrets)
{
    TempFolder folder("gatewaykeys");
    g_traceFile = folder.File("gatewaykeys.trc");
    TraceClientLoad(TraceItem, nullptr);

    StoreKey(kId1, "SEVEN77");
    StoreKey(kId2, "TRACEDKEY");
    CGatewayKeys* keys = NewStore();
    keys->Load();
    DWORD error = 0;
    EXPECT_TRUE(keys->Add("{11111111-2222-3333-4444-555555555555}", "traced", "ADDEDKEY9", error));
    EXPECT_TRUE(keys->Check(Digest("TRACEDKEY").c_str()));
    EXPECT_FALSE(keys->Check(Digest("WRONGKEY1").c_str()));
    keys->Release();
    // Unloaded before the file is read, so that all tracing of this test is over by then.
    TraceClientUnload();

    std::string trace = ReadWholeFile(g_traceFile);
    EXPECT_NE(trace.find("CGatewayKeys::Load - invalid key encountered\r\n"), std::string::npos) << trace;
    // The four texts cover a key refused on load, one loaded, one added and one that failed the
    // check. Each is looked for plain, as a digest and scrambled.
    for (const char* secret : {"SEVEN77", "TRACEDKEY", "ADDEDKEY9", "WRONGKEY1"}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(trace.find(secret), std::string::npos);
        EXPECT_EQ(trace.find(Digest(secret)), std::string::npos);
        EXPECT_EQ(trace.find(Scrambled(secret)), std::string::npos);
    }
}

}  // namespace
