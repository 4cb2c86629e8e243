// A gateway with a notification database of its own for each test: scripted agents (OPEN
// with APPTYPE 256 and a department), consoles that send the notification verbs, and the
// database file read back through CDatabase once the gateway has stopped.
#pragma once

#include "RelayFixture.h"

#include <memory>

#include "Database.h"
#include "TempFolder.h"

// The packed message text exactly as BROADCAST carries it and MESSAGE passes it on.
inline std::string Packed(const std::string& text, const std::string& caption, int timeout, int flags)
{
    std::string bytes = text;
    bytes += '\0';
    bytes += std::to_string(timeout) + "|" + caption;
    bytes += '\0';
    bytes += std::to_string(flags);
    bytes += '\0';
    return UUText(bytes);
}

inline std::string ExpectedMessage(unsigned long id, const std::string& packed, const std::string& sender)
{
    return Reply("CMD=MESSAGE\nID=" + std::to_string(id) + "\nMSG=" + packed + "\nSENDER=" + sender + "\n");
}

class NotificationFixture : public RelayFixture {
protected:
    void SetUp() override
    {
        m_dbPath = m_temp.File("notify.db");
        PrepareDatabase();
        if (!HasFatalFailure())
            RelayFixture::SetUp();
    }

    void BeforeStart() override
    {
        RelayFixture::BeforeStart();
        SetSettingForStart("Gateway\\DatabaseFile", m_dbPath.c_str());
        MoreSettings();
    }

    // Rows written into the database before the gateway opens it.
    virtual void PrepareDatabase() {}
    // Further settings and operators, under the settings lock before the start.
    virtual void MoreSettings() {}

    // The file as the gateway left it; call after StopGateway.
    std::unique_ptr<CDatabase> OpenDatabase()
    {
        std::unique_ptr<CDatabase> database(new CDatabase(m_dbPath.c_str()));
        EXPECT_TRUE(database->IsOpen()) << m_dbPath;
        return database;
    }

    // An agent attached with OPEN in the department list.
    PeerPtr OpenAgent(const std::string& name, const std::string& departments, int appType = APPTYPE_AGENT_NUMBER)
    {
        return OpenClient({"CLIENT_NAME=" + name, "APPTYPE=" + std::to_string(appType), "DEPT=" + departments,
                           "CLIENT_ADDR=10.9.8." + std::to_string(++m_agentCount), "HOSTNAME=host-" + name,
                           "MACADDRESS=00AA00BB00" + std::to_string(10 + m_agentCount)});
    }

    // Sends a request and returns the gateway's next message.
    WireMessage Request(WirePeer& peer, const char* verb, std::initializer_list<std::string> lines)
    {
        EXPECT_TRUE(peer.SendPost(RequestBody(verb, lines)));
        return peer.Next();
    }

    // A BROADCAST from a new console connection; the reply.
    WireMessage Broadcast(std::initializer_list<std::string> lines)
    {
        PeerPtr console = NewPeer();
        WireMessage reply = Request(*console, "BROADCAST", lines);
        EXPECT_EQ("BROADCAST_REPLY", reply.Cmd()) << testing::PrintToString(reply);
        return reply;
    }

    // Every piece of a list reply, up to the one with MORE=0.
    std::vector<WireMessage> ListPieces(WirePeer& peer, const char* verb, std::initializer_list<std::string> lines)
    {
        std::vector<WireMessage> pieces;
        EXPECT_TRUE(peer.SendPost(RequestBody(verb, lines)));
        for (;;) {
            WireMessage piece = peer.Next();
            pieces.push_back(piece);
            if (!piece.ok() || piece.Field("MORE") != "1" || pieces.size() > 500)
                break;
        }
        return pieces;
    }

    static const int APPTYPE_AGENT_NUMBER = 256;

    TempFolder m_temp{"notify"};
    std::string m_dbPath;
    int m_agentCount = 0;
};
