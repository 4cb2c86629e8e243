// The gateway's table of connection records: its walk order and its hash index kept in step.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "NodeConnection.h"
#include "NodeConnectionTable.h"

namespace {

struct TableCase {
    const char* steps;  // "+N" inserts a new record under handle N, "-N" removes handle N
    const char* walk;   // the handles a walk then meets, in order
};

// clang-format off
const TableCase TABLE_CASES[] = {
    {"+1 +2 +3", "1 2 3"},
    {"+30 +10 +20", "10 20 30"},
    {"+1 +2 +3 +4 +5 -1 -3 -5", "2 4"},
    {"+1 +2 -9", "1 2"},
    {"+1 +2 +3 -2 -2", "1 3"},
    {"+1 +2 -1 -2", ""},
    {"+1 +2 -1 +1", "1 2"},
    {"+4000000000 +7 -7 +8", "8 4000000000"},
};
// clang-format on

std::string Walk(NodeConnectionTable& table)
{
    std::string handles;
    for (auto& entry : table)
        handles += (handles.empty() ? "" : " ") + std::to_string(entry.first);
    return handles;
}

TEST(NodeConnectionTable, WalksInHandleOrderAndFindsWhatIsIn)
{
    for (const TableCase& c : TABLE_CASES) {
        SCOPED_TRACE(std::string("steps \"") + c.steps + "\"");
        NodeConnectionTable table;
        std::map<DWORD, CNodeConnection*> expected;  // what each handle must find
        std::vector<CNodeConnection*> records;
        std::istringstream steps(c.steps);
        std::string step;
        while (steps >> step) {
            DWORD handle = (DWORD)std::stoul(step.substr(1));
            if (step[0] == '+') {
                records.push_back(new CNodeConnection(NULL));
                EXPECT_TRUE(table.Insert(handle, records.back()));
                expected[handle] = records.back();
            } else {
                auto it = expected.find(handle);
                EXPECT_EQ(it == expected.end() ? nullptr : it->second, table.Remove(handle));
                if (it != expected.end())
                    expected.erase(it);
            }
        }
        EXPECT_EQ(c.walk, Walk(table));
        EXPECT_EQ(expected.size(), table.size());
        for (auto& entry : expected)
            EXPECT_EQ(entry.second, table.Find(entry.first)) << "handle " << entry.first;
        std::istringstream all(c.steps);
        while (all >> step) {
            DWORD handle = (DWORD)std::stoul(step.substr(1));
            if (!expected.count(handle)) {
                EXPECT_EQ(nullptr, table.Find(handle)) << "handle " << handle;
            }
        }
        for (CNodeConnection* record : records)
            record->Release();
    }
}

TEST(NodeConnectionTable, ASecondRecordForAHandleIsRefused)
{
    CNodeConnection* first = new CNodeConnection(NULL);
    CNodeConnection* second = new CNodeConnection(NULL);
    NodeConnectionTable table;
    ASSERT_TRUE(table.Insert(5, first));
    EXPECT_FALSE(table.Insert(5, second));
    EXPECT_EQ(first, table.Find(5));
    EXPECT_EQ(first, table.Remove(5));
    EXPECT_EQ(nullptr, table.Find(5));
    EXPECT_EQ("", Walk(table));
    first->Release();
    second->Release();
}

// The walk that closes connections takes entries out as it goes; the lookup must then find
// none of them, and the rest still.
TEST(NodeConnectionTable, EntriesErasedDuringAWalkAreNoLongerFound)
{
    std::vector<CNodeConnection*> records;
    NodeConnectionTable table;
    for (DWORD handle = 1; handle <= 6; ++handle) {
        records.push_back(new CNodeConnection(NULL));
        ASSERT_TRUE(table.Insert(handle, records.back()));
    }
    for (auto it = table.begin(); it != table.end();)
        it = it->first % 2 == 0 ? table.Erase(it) : ++it;
    EXPECT_EQ("1 3 5", Walk(table));
    for (DWORD handle = 1; handle <= 6; ++handle)
        EXPECT_EQ(handle % 2 == 0 ? nullptr : records[handle - 1], table.Find(handle)) << "handle " << handle;
    for (CNodeConnection* record : records)
        record->Release();
}

}  // namespace
