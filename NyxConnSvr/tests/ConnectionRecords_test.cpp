/*
 * Checks the text that describes connections to observers: the order of the fields, the masking of
 * keys, the joining of records into a list and the growth of the list's buffer. The records are
 * built in memory by NewClientInfo, so no gateway has to run. The Narrow helpers turn the wide
 * results into plain strings for comparison.
 */
#include "ConnectionRecords.h"

#include <gtest/gtest.h>

#include "NyxNode.h"

namespace {

// A client record as the gateway builds it for observers.
NyxClientConnectionInfo* NewClientInfo(DWORD handle, int appType, const char* name, const char* key,
                                       const char* departments)
{
    CNyxClient* client = new CNyxClient(nullptr, appType, departments);
    client->SetAttributes("5.0", name, "10.0.0.7", "host", "00AABBCCDDEE", 928, key, 0x10001);
    NyxClientConnectionInfo* info = new NyxClientConnectionInfo(handle, client);
    info->AddRef();
    client->Release();
    return info;
}

// Cuts each wide character down to one char, which is enough for the ASCII text used here.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

std::string Narrow(BSTR text)
{
    return Narrow(std::wstring(text, SysStringLen(text)));
}

}  // namespace

TEST(ConnectionRecordsTest, RecordsCarryTheirFieldsAndNeverAKey)
{
    NyxClientConnectionList clients;
    // This handle is above 2147483647, so a signed format would print it as -294967296. The two
    // records also differ in their key: a set key shows as eight stars, an empty one as an empty
    // field.
    clients.push_back(NewClientInfo(4000000000u, 0, "PC-ONE", "digest-that-must-not-show==", ""));
    clients.push_back(NewClientInfo(7, 256, "AGENT", "", "Sales,Support"));
    EXPECT_EQ("4000000000|0|PC-ONE|10.0.0.7|00AABBCCDDEE|********|", Narrow(FormatClientRecord(*clients[0])));
    EXPECT_EQ("7|256|AGENT|10.0.0.7|00AABBCCDDEE||Sales,Support", Narrow(FormatClientRecord(*clients[1])));
    EXPECT_EQ("4000000000|0|PC-ONE", Narrow(FormatClientGoneRecord(*clients[0])));

    NyxControlConnectionInfo* control = new NyxControlConnectionInfo(12, "CONSOLE", "PC-ONE");
    control->AddRef();
    EXPECT_EQ("12|CONSOLE|PC-ONE", Narrow(FormatControlRecord(*control)));
    control->Release();
}

TEST(ConnectionRecordsTest, ListsJoinRecordsWithoutATrailingSeparator)
{
    // The counts cover no record, one without a separator, the first separator and a long list.
    for (int count : {0, 1, 2, 1000}) {
        SCOPED_TRACE(count);
        NyxClientConnectionList clients;
        for (int i = 0; i < count; ++i)
            clients.push_back(NewClientInfo((DWORD)i, 0, ("CLIENT-" + std::to_string(i)).c_str(), "k", "Dept"));
        BSTR text = nullptr;
        ASSERT_EQ(S_OK, ClientListText(clients, &text));
        ASSERT_TRUE(text != nullptr) << "an empty list is an empty text, not none";
        std::string joined = Narrow(text);
        SysFreeString(text);
        std::string expected;
        for (int i = 0; i < count; ++i)
            expected += (i ? "\n" : "") + std::to_string(i) + "|0|CLIENT-" + std::to_string(i) +
                        "|10.0.0.7|00AABBCCDDEE|********|Dept";
        EXPECT_EQ(expected, joined);
    }
}

TEST(ConnectionRecordsTest, WorkingAreaGrowsInWholeSteps)
{
    RecordListText list;
    std::wstring record(1000, L'x');
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(list.Append(record));
    EXPECT_EQ(0u, list.Capacity() % 32768) << list.Capacity();
    // Room for 100 records of 1000 characters with one more each is 100100. Three steps of 32768
    // give 98304, so at least four are needed. The finished text has 99 separators, hence 100099
    // characters.
    EXPECT_GE(list.Capacity(), 100u * 1001u);
    BSTR text = nullptr;
    ASSERT_EQ(S_OK, list.ToBstr(&text));
    EXPECT_EQ(100u * 1000u + 99u, SysStringLen(text));
    SysFreeString(text);
}
