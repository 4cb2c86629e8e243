// The in-memory client index against the rules it replaces, read straight off the rows:
// exact (the last row whose four texts and app type are equal) and loose (the first row of
// the best score of at least two texts equal without regard to case).
#include "ClientIndex.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dbcs.h"

namespace {

// Compares CClientIndex with two plain scans over the same rows, so that a faster lookup has to
// give the answer the simple rule gives. Random rows go into a vector and into the index side by
// side, then each probe is looked up both ways; a second test fixes chosen cases by hand. Ties are
// settled by position, so the vector has to keep the order of the Add calls, and the index is
// queried after its load between BeginLoad and EndLoad has ended.
struct StoredRow {
    int clientId;
    ClientIdentity identity;
    bool exactMatch;
};

ClientIdentity Identity(const char* name, const char* address, const char* mac, const char* host, int appType = 256)
{
    ClientIdentity identity;
    identity.texts[ClientIdentity::NAME] = name;
    identity.texts[ClientIdentity::ADDRESS] = address;
    identity.texts[ClientIdentity::MAC] = mac;
    identity.texts[ClientIdentity::HOST] = host;
    identity.appType = appType;
    return identity;
}

// There is no early exit: found is overwritten at each equal row, which is what makes the last one
// win. Texts are compared with ==, so case counts, and a row stored with exactMatch false is
// passed over. The result is -1 when nothing is equal.
int ExactByScan(const std::vector<StoredRow>& rows, const ClientIdentity& node)
{
    int found = -1;
    for (const StoredRow& row : rows) {
        bool same = row.exactMatch && row.identity.appType == node.appType;
        for (int i = 0; same && i < ClientIdentity::TEXT_COUNT; ++i)
            same = row.identity.texts[i] == node.texts[i];
        if (same)
            found = row.clientId;
    }
    return found;
}

// best starts at 1, so a row needs a score of 2 to be taken, and the strict > keeps the earlier
// row on a tie: scores 2, 3, 3 give the second row. exactMatch is not consulted, so rows barred
// from the exact match still count here.
int LooseByScan(const std::vector<StoredRow>& rows, const ClientIdentity& node)
{
    int best = 1, found = -1;
    for (const StoredRow& row : rows) {
        if (row.identity.appType != node.appType)
            continue;
        int score = 0;
        for (int i = 0; i < ClientIdentity::TEXT_COUNT; ++i)
            if (!node.texts[i].empty() && DbcsStrICmp(node.texts[i].c_str(), row.identity.texts[i].c_str()) == 0)
                ++score;
        if (score > best) {
            best = score;
            found = row.clientId;
        }
    }
    return found;
}

// Texts from a few values in mixed case, some empty, so that rows share texts, often
// differ only in case, and many share one (a common address).
std::string RandomText(std::mt19937& random, const char* const* values, int count)
{
    std::string text = values[random() % count];
    for (char& c : text) {
        // Plain char may be signed; 0xE9 would then be negative and the comparison with 0xE9 could
        // not succeed.
        unsigned char u = (unsigned char)c;
        if (random() % 2 && ((u >= 'a' && u <= 'z') || u == 0xE9))
            c = (char)(u - 0x20);  // 0xE9 to 0xC9 in code page 1252
    }
    return text;
}

ClientIdentity RandomIdentity(std::mt19937& random)
{
    static const char* const names[] = {"", "pc-a", "pc-b", "pc-c", "pc-d"};
    static const char* const addresses[] = {"10.0.0.1", "10.0.0.1", "10.0.0.1", "10.0.0.2", ""};
    static const char* const macs[] = {"", "00aa", "00bb", "00cc"};
    static const char* const hosts[] = {"", "h\xE9te", "host-b", "host-c"};
    ClientIdentity identity;
    identity.texts[ClientIdentity::NAME] = RandomText(random, names, 5);
    identity.texts[ClientIdentity::ADDRESS] = RandomText(random, addresses, 5);
    identity.texts[ClientIdentity::MAC] = RandomText(random, macs, 4);
    identity.texts[ClientIdentity::HOST] = RandomText(random, hosts, 4);
    // About one identity in five gets app type 0, so both matches must keep two groups of rows
    // apart.
    identity.appType = random() % 5 == 0 ? 0 : 256;
    return identity;
}

TEST(ClientIndexTest, BothMatchesAgreeWithAScanOfTheRowsInTableOrder)
{
    std::mt19937 random(20261216);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<StoredRow> rows;
        CClientIndex index;
        index.BeginLoad();
        // At least one row, since a probe takes random() % rows.size().
        int rowCount = 1 + (int)(random() % 60);
        for (int i = 0; i < rowCount; ++i) {
            // Ids repeat now and then, as in a file that lost its counter.
            StoredRow row{1 + (int)(random() % (rowCount + 5)), RandomIdentity(random), random() % 8 != 0};
            rows.push_back(row);
            index.Add(row.clientId, row.identity, row.exactMatch);
        }
        index.EndLoad();
        for (int probe = 0; probe < 200; ++probe) {
            // About half the probes copy a stored row, because random texts alone would rarely
            // give an exact hit.
            ClientIdentity node = random() % 2 ? RandomIdentity(random) : rows[random() % rows.size()].identity;
            ASSERT_EQ(ExactByScan(rows, node), index.FindExact(node));
            ASSERT_EQ(LooseByScan(rows, node), index.FindLoose(node));
        }
    }
}

TEST(ClientIndexTest, NamedCases)
{
    CClientIndex index;
    index.BeginLoad();
    index.Add(1, Identity("PC-ONE", "10.0.0.1", "00AA", "host1"));
    index.Add(2, Identity("PC-TWO", "10.0.0.1", "00BB", "host2"));
    index.Add(3, Identity("PC-ONE", "10.0.0.1", "00AA", "host1"));  // the same identity again
    index.Add(4, Identity("PC-NULL", "", "", "host4"), false);      // NULL columns in the file
    index.Add(5, Identity("PC-ONE", "10.0.0.1", "00AA", "host1", 0));
    index.EndLoad();
    EXPECT_TRUE(index.IsLoaded());

    struct Case {
        const char* name;
        ClientIdentity node;
        int exact, loose;
    };
    const Case cases[] = {
        {"the last of equal rows, the first of equal scores", Identity("PC-ONE", "10.0.0.1", "00AA", "host1"), 3, 1},
        {"exact is case-sensitive", Identity("pc-one", "10.0.0.1", "00aa", "HOST1"), -1, 1},
        {"the address alone is not enough", Identity("PC-X", "10.0.0.1", "", ""), -1, -1},
        {"address and mac", Identity("", "10.0.0.1", "00bb", ""), -1, 2},
        {"a row with NULL texts is found only loosely", Identity("PC-NULL", "", "", "host4"), -1, 4},
        {"each app type has its own rows", Identity("PC-ONE", "10.0.0.1", "00AA", "host1", 0), 5, 5},
        {"an app type without rows", Identity("PC-ONE", "10.0.0.1", "00AA", "host1", 7), -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.exact, index.FindExact(c.node));
        EXPECT_EQ(c.loose, index.FindLoose(c.node));
    }

    index.Clear();
    EXPECT_FALSE(index.IsLoaded());
    EXPECT_EQ(-1, index.FindExact(Identity("PC-ONE", "10.0.0.1", "00AA", "host1")));
}

}  // namespace
