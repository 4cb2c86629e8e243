// The gateway's observer records and the attachment of its one event manager.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "EventManager.h"
#include "GatewayConnectionInfo.h"
#include "NyxGateway.h"
#include "NyxNode.h"

namespace {

// The cookie given at attachment is the only means to detach. A second attachment is refused while
// one stands, and each refused call must leave the first in place, which the detachment with the
// right cookie then proves.
TEST(GatewayObservers, OneEventManagerAtATimeAndOnlyItsCookieDetachesIt)
{
    CNyxGateway* gateway = new CNyxGateway();
    EventManager first, second;
    DWORD cookie = 0, other = 0;
    EXPECT_FALSE(gateway->DetachEventManager(1));  // nothing attached
    ASSERT_TRUE(gateway->AttachEventManager(&first, &cookie));
    EXPECT_FALSE(gateway->AttachEventManager(&second, &other));
    EXPECT_FALSE(gateway->DetachEventManager(cookie + 1));
    EXPECT_TRUE(gateway->DetachEventManager(cookie));
    // A cookie is used up by its detachment, so a repeated call fails instead of reporting success
    // twice.
    EXPECT_FALSE(gateway->DetachEventManager(cookie));
    // A new attachment gets a new cookie: the old one cannot detach it.
    ASSERT_TRUE(gateway->AttachEventManager(&second, &other));
    EXPECT_NE(cookie, other);
    EXPECT_FALSE(gateway->DetachEventManager(cookie));
    EXPECT_TRUE(gateway->DetachEventManager(other));
    gateway->Release();
}

TEST(GatewayObservers, ClientRecordsCutTheirTextsAndNeverCarryTheKey)
{
    CNyxClient* client = new CNyxClient(NULL, APPTYPE_AGENT, "Sales,Support");
    std::string longName(40, 'N');
    // The client is given 40 letters and a key text, so that both the cutting and the masking have
    // something to work on.
    client->SetAttributes("1.0", longName.c_str(), "10.0.0.9", "host", "AABBCCDDEEFF", 928, "SECRETDIGESTTEXT",
                          PROTOCOL_VERSION_1_1);
    NyxClientConnectionInfo* info = new NyxClientConnectionInfo(77, client);
    info->AddRef();
    EXPECT_EQ(77u, info->connection);
    // Of the 40 letters 31 remain. The shorter texts below must come through unchanged.
    EXPECT_EQ(std::string(31, 'N'), info->clientName);
    EXPECT_STREQ("10.0.0.9", info->clientAddress);
    EXPECT_STREQ("AABBCCDDEEFF", info->macAddress);
    // The mask shows that the client has a key without giving its text away.
    EXPECT_STREQ(MASKED_KEY_TEXT, info->key);
    EXPECT_STREQ("Sales,Support", info->departments);
    EXPECT_EQ(APPTYPE_AGENT, info->appType);
    info->Release();

    CNyxClient* keyless = new CNyxClient(NULL, APPTYPE_CLIENT, "");
    info = new NyxClientConnectionInfo(1, keyless);
    info->AddRef();
    // Attributes were never set, so there is no key. The field stays empty and not masked, which
    // lets a reader tell the two cases apart.
    EXPECT_STREQ("", info->key);
    info->Release();
    client->Release();
    keyless->Release();
}

TEST(GatewayObservers, SessionRecordsCutNamesTo127Characters)
{
    std::string longName(200, 'c');
    NyxControlConnectionInfo* info = new NyxControlConnectionInfo(5, longName.c_str(), "PC01");
    info->AddRef();
    EXPECT_EQ(5u, info->connectionId);
    // Of 200 characters 127 are kept, while the short client name stays whole.
    EXPECT_EQ(std::string(127, 'c'), info->controlName);
    EXPECT_STREQ("PC01", info->clientName);
    info->Release();
}

}  // namespace
