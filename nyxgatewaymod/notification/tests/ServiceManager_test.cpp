/*
 * Tests how name and value pairs published by several owners are kept, replaced, removed, listed
 * and traced. The fixture provides two clients as owners and an empty service manager; the tests
 * publish through them and turn the list into texts such as "0:Web=80", so that one comparison
 * covers owner, name, value and order. Publishing is checked from a table of steps, and the trace
 * test compares the file written between loading and unloading the trace client.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "NyxNode.h"
#include "ServiceManager.h"
#include "TempFolder.h"
#include "TraceClient.h"

namespace {

// Owners are clients without a socket; GetName gives their name in capitals.
class ServiceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* names[] = {"pc-one", "pc-two"};
        for (int i = 0; i < 2; ++i) {
            m_nodes[i] = new CNyxClient(nullptr, APPTYPE_CLIENT, "");
            m_nodes[i]->SetAttributes("1.0", names[i], "10.0.0.1", "host", "", 928, "", PROTOCOL_VERSION_1_0);
        }
    }
    void TearDown() override
    {
        // The clients are reference counted, so the fixture gives up its reference instead of
        // deleting them.
        for (CNyxClient* node : m_nodes)
            node->Release();
    }

    // "owner:name=value" for each entry, in list order.
    std::vector<std::string> Describe(const PublishedEntryList& entries) const
    {
        std::vector<std::string> texts;
        for (const PublishedEntry& entry : entries)
            texts.push_back(std::to_string(OwnerIndex(entry.owner)) + ":" + entry.name + "=" + entry.value);
        return texts;
    }
    // Owners are told apart by pointer. The result is -1 for an owner that is neither client, such
    // as the null owner in the enumeration test.
    int OwnerIndex(CNyxNode* owner) const
    {
        for (int i = 0; i < 2; ++i)
            if (owner == m_nodes[i])
                return i;
        return -1;
    }

    CNyxClient* m_nodes[2];
    CServiceManager m_services;
};

// One call of Publish; owner is an index into m_nodes.
struct PublishStep {
    int owner;
    const char* name;
    const char* value;
};

// Replays the steps of a case and compares the whole list. Publishing Web=80, Chat=on and then
// WEB=8080 leaves "0:Web=8080" in first place: position and first spelling stay, only the value
// changes.
TEST_F(ServiceManagerTest, PublishAppendsReplacesAndRemoves)
{
    const struct {
        const char* what;
        std::vector<PublishStep> steps;
        std::vector<std::string> expected;
    } cases[] = {
        {"a new name is appended", {{0, "Web", "80"}, {0, "Chat", "on"}}, {"0:Web=80", "0:Chat=on"}},
        {"the same name in another case replaces the value in place",
         {{0, "Web", "80"}, {0, "Chat", "on"}, {0, "WEB", "8080"}},
         {"0:Web=8080", "0:Chat=on"}},
        {"an empty value removes the entry", {{0, "Web", "80"}, {0, "Chat", "on"}, {0, "web", ""}}, {"0:Chat=on"}},
        {"an empty value for an unpublished name does nothing", {{0, "Web", "80"}, {0, "Chat", ""}}, {"0:Web=80"}},
        {"null texts count as empty", {{0, "Web", "80"}, {0, "Web", nullptr}, {0, nullptr, nullptr}}, {}},
        {"owners never interfere",
         {{0, "Web", "80"}, {1, "Web", "81"}, {1, "web", "82"}, {0, "Web", ""}},
         {"1:Web=82"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new manager for each case, since entries left by one would change the list of the
        // next.
        CServiceManager services;
        for (const PublishStep& step : c.steps)
            services.Publish(m_nodes[step.owner], step.name, step.value);
        EXPECT_EQ(c.expected, Describe(services.GetEntries()));
    }
}

// A name that starts with "*" selects everything, whatever follows it. Other names must match in
// full but in any case, so "web" finds Web and WEB while "We" finds nothing.
TEST_F(ServiceManagerTest, EnumerateSelectsByNameOrEverything)
{
    m_services.Publish(m_nodes[0], "Web", "80");
    m_services.Publish(m_nodes[1], "Chat", "on");
    // The same name under another owner is a separate entry and keeps its own spelling.
    m_services.Publish(m_nodes[1], "WEB", "81");
    const struct {
        const char* name;
        std::vector<std::string> expected;
        // clang-format off
    } cases[] = {
        {"*", {"0:Web=80", "1:Chat=on", "1:WEB=81"}},
        {"*anything", {"0:Web=80", "1:Chat=on", "1:WEB=81"}},
        {"web", {"0:Web=80", "1:WEB=81"}},
        {"Chat", {"1:Chat=on"}},
        {"We", {}},
        {"", {}},
        {nullptr, {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        PublishedEntryList entries;
        entries.push_back(PublishedEntry{nullptr, "kept", "x"});  // Enumerate appends
        // The count covers just the entries added by this call: for "web" it is 2 while the list
        // then holds 3.
        EXPECT_EQ((int)c.expected.size(), m_services.Enumerate(c.name, entries));
        std::vector<std::string> expected = {"-1:kept=x"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(expected, Describe(entries));
    }
}

TEST_F(ServiceManagerTest, RemoveAllTakesOnlyTheOwnersEntries)
{
    m_services.Publish(m_nodes[0], "Web", "80");
    m_services.Publish(m_nodes[1], "Web", "81");
    m_services.Publish(m_nodes[0], "Chat", "on");
    m_services.Publish(m_nodes[1], "Files", "yes");
    m_services.RemoveAll(m_nodes[0]);
    EXPECT_EQ((std::vector<std::string>{"1:Web=81", "1:Files=yes"}), Describe(m_services.GetEntries()));
    // Removing again for an owner with nothing left must leave the other owner's two entries
    // alone.
    m_services.RemoveAll(m_nodes[0]);
    EXPECT_EQ(2u, m_services.GetEntries().size());
    m_services.RemoveAll(m_nodes[1]);
    EXPECT_TRUE(m_services.GetEntries().empty());
}

// Answers the trace client's question for the file name with the path passed as arg, and -1 for
// other items. The result counts the terminating zero.
int TraceConfigItem(void* arg, const char* item, char* buffer, int size)
{
    if (strcmp(item, "TraceFileName") != 0)
        return -1;
    snprintf(buffer, size, "%s", static_cast<const std::string*>(arg)->c_str());
    return (int)strlen(buffer) + 1;
}

// The second call publishes "web", but the trace shows the stored spelling "Web". Removal through
// RemoveAll is traced in the same words as removal by an empty value.
TEST_F(ServiceManagerTest, ChangesAreTracedWithTheOwnersName)
{
    TempFolder folder("servicemanager");
    std::string path = folder.File("servicemanager.trc");
    // The path is handed over by address, so the string must outlive the loaded trace client.
    TraceClientLoad(TraceConfigItem, &path);
    m_services.Publish(m_nodes[0], "Web", "80");
    m_services.Publish(m_nodes[0], "web", "8080");
    m_services.Publish(m_nodes[0], "Web", "");
    m_services.Publish(m_nodes[1], "Chat", "on");
    m_services.RemoveAll(m_nodes[1]);
    TraceClientUnload();

    std::string text = ReadWholeFile(path);
    const char* expected[] = {
        "Publishing Web=\"80\" for PC-ONE\r\n",
        "Updating published Web=\"80\" for PC-ONE to Web=\"8080\"\r\n",
        "Removing published Web=\"8080\" for PC-ONE\r\n",
        "Publishing Chat=\"on\" for PC-TWO\r\n",
        "Removing published Chat=\"on\" for PC-TWO\r\n",
    };
    size_t at = 0;
    for (const char* line : expected) {
        SCOPED_TRACE(line);
        size_t found = text.find(line, at);
        ASSERT_NE(std::string::npos, found) << text;
        // Searching on from behind the last match makes the order count, while other text between
        // the lines is allowed.
        at = found + strlen(line);
    }
}

}  // namespace
