/*
 * Checks how the department registry parses, merges and lists names. Each test fills a fresh
 * registry through Add, then reads it back through Enumerate into a set and compares the result
 * with literal values. The expected lists are in set order, by app type number first and then by
 * name without regard to case, so a change to that ordering fails here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "DeptManager.h"
#include "NyxNode.h"

namespace {

typedef std::vector<std::pair<std::string, int>> EntryList;

// Copies the entries in the set's own order, so callers compare order as well as content. The
// count can equal the set's size only because the set starts empty.
EntryList Listed(CDeptManager& registry, int appType)
{
    DeptEntrySet entries;
    int count = registry.Enumerate(appType, entries);
    EXPECT_EQ((int)entries.size(), count);
    EntryList list;
    for (const DeptEntry& entry : entries)
        list.push_back({entry.name, entry.appType});
    return list;
}

// The registry is reference counted; the gateway lets it go with Release.
struct RegistryHolder {
    // A holder must not be copied, since each copy would call Release for the one object created
    // here.
    RegistryHolder() : registry(new CDeptManager) {}
    ~RegistryHolder() { registry->Release(); }
    CDeptManager* registry;
};

TEST(DeptManager, AddSplitsTrimsAndMergesNames)
{
    const struct {
        const char* what;
        // Plain pointers rather than strings, so that a case can pass a null text.
        std::vector<std::pair<const char*, int>> adds;
        // What each Add returns, by the same index as adds. "  Sales ,support,, SALES " gives 2:
        // the empty item is dropped and SALES merges into Sales.
        std::vector<int> added;
        EntryList expected;
    } cases[] = {
        {"names differing in case are one entry, first spelling kept",
         {{"  Sales ,support,, SALES ", APPTYPE_AGENT}},
         {2},
         {{"Sales", 256}, {"support", 256}}},
        {"one name with two app types, clients first",
         {{"Sales", APPTYPE_AGENT}, {"Sales", APPTYPE_CLIENT}},
         {1, 1},
         {{"Sales", 0}, {"Sales", 256}}},
        {"names ordered without regard to case",
         {{"beta,Alpha,gamma", 0}},
         {3},
         {{"Alpha", 0}, {"beta", 0}, {"gamma", 0}}},
        {"an empty text is the empty department", {{"", APPTYPE_AGENT}}, {1}, {{"", 256}}},
        {"a null text is the empty department", {{nullptr, 0}}, {1}, {{"", 0}}},
        {"a blank text is the empty department", {{" \t ", 0}}, {1}, {{"", 0}}},
        {"empty items alone add nothing", {{",,", 0}, {" , ,", 256}}, {0, 0}, {}},
        {"adding again adds nothing",
         {{"Sales", 0}, {"sales , SALES", 0}, {"", 0}, {"", 0}},
         {1, 0, 1, 0},
         {{"", 0}, {"Sales", 0}}},
        {"inner blanks are part of the name",
         {{" North  East ,north  east,North East", 0}},
         {2},
         {{"North  East", 0}, {"North East", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new registry for each case, or names left from an earlier one would count as
        // duplicates.
        RegistryHolder holder;
        for (size_t i = 0; i < c.adds.size(); ++i)
            EXPECT_EQ(c.added[i], holder.registry->Add(c.adds[i].first, c.adds[i].second)) << "add " << i;
        EXPECT_EQ(c.expected, Listed(*holder.registry, APPTYPE_ANY));
    }
}

TEST(DeptManager, EnumerateFiltersByAppType)
{
    RegistryHolder holder;
    holder.registry->Add("Sales,Support", APPTYPE_AGENT);
    holder.registry->Add("Sales", APPTYPE_CLIENT);
    holder.registry->Add("", APPTYPE_CLIENT);
    // A type between the two constants: Lab at 7 lists after the entries at 0 and before those at
    // 256.
    holder.registry->Add("Lab", 7);

    const struct {
        int appType;
        EntryList expected;
        // clang-format off
    } cases[] = {
        {APPTYPE_ANY, {{"", 0}, {"Sales", 0}, {"Lab", 7}, {"Sales", 256}, {"Support", 256}}},
        {APPTYPE_AGENT, {{"Sales", 256}, {"Support", 256}}},
        {APPTYPE_CLIENT, {{"", 0}, {"Sales", 0}}},
        {7, {{"Lab", 7}}},
        {1, {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appType);
        EXPECT_EQ(c.expected, Listed(*holder.registry, c.appType));
    }
}

TEST(DeptManager, EnumerateCountsOnlyWhatItAddsToTheCallersSet)
{
    RegistryHolder holder;
    holder.registry->Add("Sales,Support", APPTYPE_AGENT);
    DeptEntrySet entries;
    entries.insert(DeptEntry{"SALES", APPTYPE_AGENT});
    entries.insert(DeptEntry{"Other", APPTYPE_CLIENT});
    // SALES already in the set matches the registry's Sales at 256, so only Support is inserted: 1
    // added, 2 + 1 = 3 held.
    EXPECT_EQ(1, holder.registry->Enumerate(APPTYPE_ANY, entries));
    EXPECT_EQ(3u, entries.size());
}

}  // namespace
