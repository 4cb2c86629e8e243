// What the gateway writes for an administrator, read from outside after scripted peers came
// and went: its log lines, whatever a peer put into the texts they name, and the line of
// connections.csv for each way a session ends. The gateway runs from a program folder of
// the test's own, where both files are written.
#include "RelayFixture.h"

#include <ctype.h>

#include <functional>
#include <map>

#include "TempFolder.h"
#include "TestFiles.h"

namespace {

// What a peer may put into one text: 1,100 characters, so that a request carrying it stays
// within the gateway's 2,047 bytes. Each text starts with its tag and is in capitals, as
// the gateway keeps client and control names.
std::string LongText(const std::string& tag)
{
    // The letters fill up whatever the tag leaves: "CLIENT-" has 7 characters and is followed by
    // 1,093 letters, running from A to Z again and again. A text cut anywhere is therefore shorter
    // than expected and not found in the log.
    std::string text = tag + "-";
    for (int i = 0; text.size() < 1100; ++i)
        text += (char)('A' + i % 26);
    return text;
}

std::string InSmallLetters(std::string text)
{
    // Converted to unsigned char first, because tolower is undefined for a negative value other
    // than EOF, and a plain char may be negative.
    for (char& c : text)
        c = (char)tolower((unsigned char)c);
    return text;
}

// An event case: what the peers do with the long text, and the event texts that must then
// be logged whole.
struct LogCase {
    // Starts the long text of the case and so marks its lines in the log; when a text is missing,
    // the failure message finds the related lines by it.
    const char* tag;
    std::function<std::vector<std::string>(const std::string& text)> run;
};

// Prepares a gateway with its own program folder, log and database, and holds the helpers that
// play clients and controls. The tests act through peers, stop the gateway and then read its
// files; nothing is read from inside the gateway.
class GatewayRecordsTest : public RelayFixture {
protected:
    void BeforeStart() override
    {
        RelayFixture::BeforeStart();
        // The settings and files below all point into this folder, so the copy must have succeeded
        // before the gateway is told to start from there.
        ASSERT_TRUE(CopyGatehubProgram(m_program.Path())) << GetLastError();
        ASSERT_TRUE(m_program.Write("brix.ini", "[Gateway]\r\nconnection_metering=1\r\n"));
        m_gateway.SetProgramFolder(m_program.Path());
        SetSettingForStart("Gateway\\LogFilePath", m_program.PathWithoutSlash().c_str());
        SetSettingForStart("Gateway\\CurrentLogFile", "1");
        SetSettingForStart("Gateway\\LogFileSize", "10000");
        SetSettingForStart("Gateway\\DatabaseFile", m_program.File("gateway.db").c_str());
        // Depends on m_userPolicy, so a derived fixture has to set that before it calls this
        // method.
        SetSettingForStart("Gateway\\EnableUserPolicy", m_userPolicy ? "1" : "0");
    }

    // Runs each case with a long text of its own, then stops the gateway, so that every
    // event has its line, and looks for the texts in its log; extra: texts of events
    // raised before, by their tags.
    void ExpectEveryCaseLogged(const std::vector<LogCase>& cases,
                               std::vector<std::pair<std::string, std::vector<std::string>>> extra = {})
    {
        std::vector<std::pair<std::string, std::vector<std::string>>> expected;
        for (const LogCase& c : cases) {
            SCOPED_TRACE(c.tag);
            // The case runs here, at once and in the order of the table; only the comparison waits
            // until all of them are through.
            expected.push_back({c.tag, c.run(LongText(c.tag))});
        }
        expected.insert(expected.end(), extra.begin(), extra.end());
        StopGateway();
        // Read once, after the stop: the events for peers that leave only at the end are in it as
        // well.
        std::string log = m_program.Read("GW001.log");
        for (const auto& entry : expected) {
            SCOPED_TRACE(entry.first);
            ExpectLogged(log, entry.second, entry.first);
        }
    }

    // Each event text as it stands in the log: a line of its own after the date and time,
    // line breaks of the text itself written as CR LF.
    void ExpectLogged(const std::string& log, const std::vector<std::string>& texts, const std::string& tag)
    {
        for (const std::string& text : texts) {
            std::string onDisk;
            // Only the line feed is widened. A carriage return would be copied as it is, so a text
            // with a replaced one must be given in its replaced form.
            for (char c : text)
                onDisk += c == '\n' ? std::string("\r\n") : std::string(1, c);
            // The comma and space before the text and the space and line break after it are part
            // of the search. A text that was cut, or one with something added at its end, does not
            // match.
            if (log.find(", " + onDisk + " \r\n") != std::string::npos)
                continue;
            // The lines that name the text, cut for the failure message.
            std::string nearby;
            // A line may name the tag more than once. The search goes on from the end of the line
            // just listed, so that each line appears once in the message.
            for (size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1)) {
                size_t start = log.rfind("\r\n", at);
                start = start == std::string::npos ? 0 : start + 2;
                size_t end = log.find("\r\n", at);
                // When the last line has no line break, end is npos and the difference is a huge
                // number, which substr limits to the rest of the log.
                std::string line = log.substr(start, end - start);
                // The first 90 and the last 60 characters are shown, so that a missing end can be
                // seen without 1,100 letters in between. For a short line the two parts overlap.
                nearby += "  (" + std::to_string(line.size()) + " characters) " + line.substr(0, 90) + " ... " +
                        line.substr(line.size() > 60 ? line.size() - 60 : 0) + "\n";
                at = end == std::string::npos ? log.size() : end;
            }
            ADD_FAILURE() << "no line " << text.substr(0, 90) << " ... (" << text.size()
                          << " characters); lines of " << tag << ":\n"
                          << nearby;
        }
    }

    // A client attached with OPEN whose reply is read.
    PeerPtr Attach(const std::string& name, const std::string& address = "10.1.2.3",
                   const std::string& more = "APPTYPE=0")
    {
        // The last argument may hold several fields with a line feed between them, as the agents
        // do with APPTYPE and DEPT.
        return OpenClient({"CLIENT_NAME=" + name, "CLIENT_ADDR=" + address, more});
    }

    // A session between a new client of that name and a new control; the test fails
    // unless it became active.
    Session Connected(const std::string& clientName, const std::string& controlName, const std::string& user)
    {
        Session session;
        session.clientName = clientName;
        session.client = Attach(clientName);
        session.control = NewPeer();
        // The control asks first. The gateway passes the request to the client as CONNECT,
        // acknowledges it to the control, and sends the control its CONNECT_REPLY only after the
        // client has answered; the steps below follow that order.
        session.control->SendPost(
            ConnectBody({"CONTROL_NAME=" + controlName, "CLIENT_NAME=" + clientName, "USER=" + user}));
        WireMessage connect = session.client->Expect("CONNECT");
        // The number comes from the gateway. The client's answer and all later requests for this
        // session have to carry it.
        session.id = connect.Number("CONNECTION_ID");
        // The address of the control as the gateway told the client. The metering test looks for
        // the same value in connections.csv.
        session.controlAddress = connect.Field("CONTROL_ADDR");
        EXPECT_EQ("ACK", session.control->Next().Cmd());
        session.client->SendPost(Body({"CMD=CONNECT_REPLY", "CONNECTION_ID=" + std::to_string(session.id),
                                       "RESULT=0", "CLIENT_NAME=" + clientName}));
        EXPECT_EQ("CONNECT_REPLY", session.control->Next().Cmd());
        return session;
    }

    // Sends a request whose key the gateway refuses, and reads the refusal.
    void SendRefused(WirePeer& peer, const char* verb, std::initializer_list<std::string> lines)
    {
        // The request is well formed and only its key is wrong, so the refusal can come from
        // nothing but the key check.
        peer.SendPost(RequestBody(verb, lines, &m_unknownKey));
        // Waiting for the answer makes sure that the gateway has dealt with the request before the
        // peer goes away.
        WireMessage reply = peer.Next();
        EXPECT_TRUE(reply.ok()) << verb << ": " << reply.error;
    }

    // Off for the plain tests, where an operator's name and password are not checked.
    bool m_userPolicy = false;
    TempFolder m_program{"gwrecords"};
    // A key that no gateway holds.
    TestKey m_unknownKey = {"", "", DigestOf(RandomText(12).c_str())};
};

TEST_F(GatewayRecordsTest, EveryEventALongTextReachesIsLoggedWhole)
{
    // A short name for the cases in which the address is the long text. Both together would exceed
    // what one request may hold.
    const std::string plain = "PLAIN-PC";
    // clang-format off
    const std::vector<LogCase> cases = {
        {"CLIENT", [&](const std::string& name) -> std::vector<std::string> {
            Attach(name);
            return {"Client " + name + " connected", "Client " + name + " disconnected"};
        }},
        {"AGENT", [&](const std::string& name) -> std::vector<std::string> {
            // Type 256 is logged as an agent, with its department in brackets; type 0, the default
            // of Attach, as a client.
            Attach(name, "10.1.2.4", "APPTYPE=256\nDEPT=Sales");
            return {"Agent " + name + " [dept: Sales] connected", "Agent " + name + " [dept: Sales] disconnected"};
        }},
        {"DEPT", [&](const std::string& dept) -> std::vector<std::string> {
            // Here the department is the long one. It has to appear whole in both lines, although
            // the agent's name is short.
            Attach("DEPT-AGENT", "10.1.2.5", "APPTYPE=256\nDEPT=" + dept);
            return {"Agent DEPT-AGENT [dept: " + dept + "] connected",
                    "Agent DEPT-AGENT [dept: " + dept + "] disconnected"};
        }},
        {"CONTROL", [&](const std::string& control) -> std::vector<std::string> {
            // The control ends this session itself, and the log must name it whole both at the
            // beginning and at the end.
            Session session = Connected("CTL-CASE-PC", control, "alice");
            session.control->SendPost(Body({"CMD=HANGUP", "CONNECTION_ID=" + std::to_string(session.id)}));
            EXPECT_EQ("ACK", session.control->Next().Cmd());
            return {"Control " + control + " (user=alice) connected to CTL-CASE-PC",
                    "Control " + control + " disconnected from CTL-CASE-PC"};
        }},
        {"USER", [&](const std::string& user) -> std::vector<std::string> {
            Session session = Connected("USER-CASE-PC", "USER-CASE-CTL", user);
            // Only this line names the user, so no text is expected for the end of the session.
            return {"Control USER-CASE-CTL (user=" + user + ") connected to USER-CASE-PC"};
        }},
        {"SESSIONPC", [&](const std::string& name) -> std::vector<std::string> {
            Session session = Connected(name, "PC-CASE-CTL", "bob");
            // The client vanishes without a HANGUP. The session must still get its line for the
            // disconnection.
            session.client->Drop();
            return {"Control PC-CASE-CTL (user=bob) connected to " + name,
                    "Control PC-CASE-CTL disconnected from " + name};
        }},
        {"REFUSEDPC", [&](const std::string& name) -> std::vector<std::string> {
            PeerPtr peer = NewPeer();
            // The log names the address the connection really comes from, not the one the request
            // claims, so it is asked from the peer's own socket.
            std::string from = peer->LocalAddress();
            // CLIENT_ADDR is only a claim and may be any text. The line shows it in parentheses
            // and the true source at its end.
            SendRefused(*peer, "OPEN", {"CLIENT_NAME=" + name, "CLIENT_ADDR=10.9.9.9"});
            return {"Security check failed for client " + name + " (10.9.9.9). Terminating connection from " + from};
        }},
        {"REFUSEDADDR", [&](const std::string& address) -> std::vector<std::string> {
            PeerPtr peer = NewPeer();
            std::string from = peer->LocalAddress();
            SendRefused(*peer, "OPEN", {"CLIENT_NAME=" + plain, "CLIENT_ADDR=" + address});
            return {"Security check failed for client " + plain + " (" + address + "). Terminating connection from " +
                    from};
        }},
        {"APPTYPEPC", [&](const std::string& name) -> std::vector<std::string> {
            PeerPtr peer = NewPeer();
            std::string from = peer->LocalAddress();
            // Sent with the right key: the request passes the key check and is turned down for its
            // type alone. The log writes the type in hexadecimal, here 0x5.
            peer->SendPost(OpenBody({"CLIENT_NAME=" + name, "CLIENT_ADDR=10.9.9.8", "APPTYPE=5"}));
            EXPECT_EQ("OPEN_REPLY", peer->Next().Cmd());
            return {"Unsupported APPTYPE (0x5) for client " + name + " (10.9.9.8). Terminating connection from " +
                    from};
        }},
        {"APPTYPEADDR", [&](const std::string& address) -> std::vector<std::string> {
            PeerPtr peer = NewPeer();
            std::string from = peer->LocalAddress();
            peer->SendPost(OpenBody({"CLIENT_NAME=" + plain, "CLIENT_ADDR=" + address, "APPTYPE=5"}));
            EXPECT_EQ("OPEN_REPLY", peer->Next().Cmd());
            return {"Unsupported APPTYPE (0x5) for client " + plain + " (" + address +
                    "). Terminating connection from " + from};
        }},
        {"KEYCTL", [&](const std::string& control) -> std::vector<std::string> {
            PeerPtr peer = NewPeer();
            std::string from = peer->LocalAddress();
            // The line names the wanted client by the field that was sent, an address here and in
            // the next case, a name in the one after it.
            SendRefused(*peer, "CTL_CONNECT", {"CONTROL_NAME=" + control, "CLIENT_IP_ADDRESS=10.9.9.7"});
            return {"Security check failed for control " + control +
                    ". Rejecting connection request to client 10.9.9.7 from " + from + "."};
        }},
        {"KEYCLIENTIP", [&](const std::string& address) -> std::vector<std::string> {
            PeerPtr peer = NewPeer();
            std::string from = peer->LocalAddress();
            SendRefused(*peer, "CTL_CONNECT", {"CONTROL_NAME=KEY-CTL", "CLIENT_IP_ADDRESS=" + address});
            return {"Security check failed for control KEY-CTL. Rejecting connection request to client " + address +
                    " from " + from + "."};
        }},
        {"KEYCLIENTNAME", [&](const std::string& name) -> std::vector<std::string> {
            PeerPtr peer = NewPeer();
            std::string from = peer->LocalAddress();
            SendRefused(*peer, "CTL_CONNECT", {"CONTROL_NAME=KEY-CTL", "CLIENT_NAME=" + name});
            return {"Security check failed for control KEY-CTL. Rejecting connection request to client " + name +
                    " from " + from + "."};
        }},
        {"STATUSCTL", [&](const std::string& control) -> std::vector<std::string> {
            PeerPtr peer = NewPeer();
            // A refused status request is logged without the client and without the source, so the
            // long control name is all that varies.
            SendRefused(*peer, "CTL_CLIENT_STATUS", {"CONTROL_NAME=" + control, "CLIENT_IP_ADDRESS=10.9.9.6"});
            return {"Security check failed for control " + control + ". Rejecting request"};
        }},
        {"BADDATAPC", [&](const std::string& name) -> std::vector<std::string> {
            Session session = Connected(name, "BAD-DATA-CTL", "carol");
            // The message announces a length but carries no data, which the log shows as
            // nc_data=NULL. The gateway then ends the session, and the other side is told with
            // HANGUP.
            session.client->SendPost(Body({"CMD=NC_DATA", "CONNECTION_ID=" + std::to_string(session.id),
                                           "NC_SEQNO=5", "NC_CRC=6", "NC_LEN=7"}));
            EXPECT_EQ("HANGUP", session.control->Next().Cmd());
            return {"ERROR: Bad NC_DATA message received from " + name +
                    " for bad-data-ctl (nc_data=NULL). NC_SEQNO=5, NC_CRC=6, NC_LEN=7. Terminating session!"};
        }},
        {"BADDATACTL", [&](const std::string& control) -> std::vector<std::string> {
            Session session = Connected("BAD-DATA-PC", control, "carol");
            session.control->SendPost(Body({"CMD=NC_DATA", "CONNECTION_ID=" + std::to_string(session.id),
                                            "NC_SEQNO=8", "NC_CRC=9", "NC_LEN=10"}));
            EXPECT_EQ("HANGUP", session.client->Next().Cmd());
            // In this message the control's name stands in small letters while the client's keeps
            // its capitals, so the long text has to be converted before it is searched for.
            return {"ERROR: Bad NC_DATA message received from " + InSmallLetters(control) +
                    " for BAD-DATA-PC (nc_data=NULL). NC_SEQNO=8, NC_CRC=9, NC_LEN=10. Terminating session!"};
        }},
        {"OPERATOR", [&](const std::string& name) -> std::vector<std::string> {
            PeerPtr console = NewPeer();
            std::string from = console->LocalAddress();
            console->SendPost(RequestBody("VALIDATEOPERATOR", {"ON=" + name, "PWD=x"}));
            EXPECT_EQ("VALIDATEOPERATOR_REPLY", console->Next().Cmd());
            // With the user policy off any name and password are accepted. The policy test sends
            // the same request and expects the refusal.
            return {"Operator '" + name + "' validated [source: " + from + "]"};
        }},
    };
    // clang-format on
    // Texts that look like insertions or line ends, as they stand in a name.
    Attach("%1%%%S%N!");
    // A carriage return inside a name would break the log line in two; it is expected as a full
    // stop. The percent signs of the name before it must stay as they are and must not be filled
    // in as insertions.
    Attach("CR\rIN-NAME");
    ExpectEveryCaseLogged(cases, {{"%1%%", {"Client %1%%%S%N! connected", "Client %1%%%S%N! disconnected"}},
                                  {"CR.IN", {"Client CR.IN-NAME connected", "Client CR.IN-NAME disconnected"}}});
}

class GatewayRecordsPolicyTest : public GatewayRecordsTest {
protected:
    void BeforeStart() override
    {
        // Must come before the call below, which writes the setting from this value.
        m_userPolicy = true;
        GatewayRecordsTest::BeforeStart();
    }
};

TEST_F(GatewayRecordsPolicyTest, EveryOperatorRefusalALongTextReachesIsLoggedWhole)
{
    // clang-format off
    const std::vector<LogCase> cases = {
        {"BROWSEUSER", [&](const std::string& user) -> std::vector<std::string> {
            PeerPtr peer = NewPeer();
            std::string from = peer->LocalAddress();
            // Browsing sends no control name, so the line says "browse" in its place and the
            // user's name at its end.
            Browse(*peer, {"USER=" + user, "PWD=x"});
            return {"User validation failed for control browse. Terminating connection from " + from + ". (user: " +
                    user + ")"};
        }},
        {"CONNECTUSER", [&](const std::string& user) -> std::vector<std::string> {
            PeerPtr peer = NewPeer();
            std::string from = peer->LocalAddress();
            // ConnectBody gives the key that the gateway expects, so the request gets as far as
            // the check of the user and fails there. The client is never asked.
            peer->SendPost(ConnectBody({"CONTROL_NAME=OP-CTL", "CLIENT_IP_ADDRESS=10.8.8.8", "USER=" + user, "PWD=x"}));
            EXPECT_EQ("CONNECT_REPLY", peer->Next().Cmd());
            return {"User validation failed for control OP-CTL. Rejecting connection request to client 10.8.8.8 from " +
                    from + ". (user: " + user + ")"};
        }},
        {"CONNECTCTL", [&](const std::string& control) -> std::vector<std::string> {
            PeerPtr peer = NewPeer();
            std::string from = peer->LocalAddress();
            // The user is short here and the control's name is the long text; the line must hold
            // both.
            peer->SendPost(ConnectBody({"CONTROL_NAME=" + control, "CLIENT_NAME=OP-PC", "USER=nobody", "PWD=x"}));
            EXPECT_EQ("CONNECT_REPLY", peer->Next().Cmd());
            return {"User validation failed for control " + control + ". Rejecting connection request to client OP-PC "
                    "from " + from + ". (user: nobody)"};
        }},
        {"CONNECTCLIENT", [&](const std::string& address) -> std::vector<std::string> {
            PeerPtr peer = NewPeer();
            std::string from = peer->LocalAddress();
            // The client is not connected, and need not be: the user is checked before a client is
            // looked for, so the line repeats the text of the request.
            peer->SendPost(ConnectBody({"CONTROL_NAME=OP-CTL", "CLIENT_IP_ADDRESS=" + address, "USER=nobody", "PWD=x"}));
            EXPECT_EQ("CONNECT_REPLY", peer->Next().Cmd());
            return {"User validation failed for control OP-CTL. Rejecting connection request to client " + address +
                    " from " + from + ". (user: nobody)"};
        }},
        {"VALIDATEOP", [&](const std::string& name) -> std::vector<std::string> {
            PeerPtr console = NewPeer();
            std::string from = console->LocalAddress();
            console->SendPost(RequestBody("VALIDATEOPERATOR", {"ON=" + name, "PWD=x"}));
            EXPECT_EQ("VALIDATEOPERATOR_REPLY", console->Next().Cmd());
            return {"Operator '" + name + "' validation FAILED [" + from + "]"};
        }},
        {"ADDOP", [&](const std::string& name) -> std::vector<std::string> {
            PeerPtr console = NewPeer();
            std::string from = console->LocalAddress();
            // ON is the operator who asks and NEWON the one to be added. The asking one fails the
            // check, so the line names him and the new name does not appear.
            console->SendPost(RequestBody("ADDOPERATOR", {"ON=" + name, "PWD=x", "NEWON=never", "NEWPWD=x"}));
            EXPECT_EQ("ADDOPERATOR_REPLY", console->Next().Cmd());
            return {"Operator '" + name + "' validation FAILED [" + from + "]"};
        }},
    };
    // clang-format on
    ExpectEveryCaseLogged(cases);
}

// One way a session ends, done to a session that is active.
struct Ending {
    // Also the base of the client's name, which gets "-PC" added. It must differ between the
    // entries, as the lines are told apart by it.
    const char* control;  // the session's control name, which finds its line
    // Has to wait for the other side's HANGUP where there is one, so that the session is over
    // before the next begins.
    std::function<void(Session&)> end;
};

TEST_F(GatewayRecordsTest, EveryEndedSessionIsMeteredWithTheAddressItsClientWasGiven)
{
    // Works for either side: the session is known by its number, and the peer that sends the
    // request is the one that hangs up.
    auto hangUp = [](WirePeer& peer, unsigned id) {
        peer.SendPost(Body({"CMD=HANGUP", "CONNECTION_ID=" + std::to_string(id)}));
    };
    // clang-format off
    const Ending endings[] = {
        {"METER-CTL-HANGUP", [&](Session& s) { hangUp(*s.control, s.id); EXPECT_EQ("HANGUP", s.client->Next().Cmd()); }},
        {"METER-PC-HANGUP", [&](Session& s) { hangUp(*s.client, s.id); EXPECT_EQ("HANGUP", s.control->Next().Cmd()); }},
        {"METER-PC-CLOSE", [&](Session& s) {
            // CLOSE names no session. It ends the client's connection as a whole, and the session
            // that runs over it ends with it.
            s.client->SendPost(Body({"CMD=CLOSE"}));
            EXPECT_EQ("HANGUP", s.control->Next().Cmd());
        }},
        {"METER-CTL-RESET", [&](Session& s) { s.control->Reset(); EXPECT_EQ("HANGUP", s.client->Next().Cmd()); }},
        {"METER-PC-RESET", [&](Session& s) { s.client->Reset(); EXPECT_EQ("HANGUP", s.control->Next().Cmd()); }},
        {"METER-STOP", [&](Session&) { StopGateway(); }},
    };
    // clang-format on
    std::map<std::string, std::string> given;  // control name: CONTROL_ADDR
    // METER-STOP has to stay the last entry, because it stops the gateway that all the others
    // need.
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.control);
        Session session = Connected(std::string(ending.control) + "-PC", ending.control, "dave");
        // Connected reports a failed step but goes on. The test stops here instead of ending a
        // session that never became active.
        ASSERT_FALSE(HasFailure());
        EXPECT_FALSE(session.controlAddress.empty());
        given[ending.control] = session.controlAddress;
        // A session of no duration has no line.
        Sleep(20);
        ending.end(session);
    }
    StopGateway();

    std::string csv = m_program.Read("connections.csv");
    std::map<std::string, std::vector<std::string>> metered;
    // Only text that ends with a line feed counts as a line. Whatever follows the last one is left
    // out, and an empty file gives no line at all.
    for (size_t start = 0, end; (end = csv.find('\n', start)) != std::string::npos; start = end + 1) {
        std::vector<std::string> fields;
        std::string line = csv.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Splits at every comma and knows no quotes. The last field runs to the end of the line,
        // so seven commas give the eight fields that are checked below.
        for (size_t from = 0, comma;; from = comma + 1) {
            comma = line.find(',', from);
            fields.push_back(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            if (comma == std::string::npos)
                break;
        }
        ASSERT_EQ(8u, fields.size()) << line;
        // The control's name, field 1, is the key of the map. emplace refuses a name that is
        // already there, so a session metered twice fails the test.
        EXPECT_TRUE(metered.emplace(fields[1], fields).second) << "a second line for " << fields[1];
    }
    for (const auto& entry : given) {
        SCOPED_TRACE(entry.first);
        auto line = metered.find(entry.first);
        ASSERT_TRUE(line != metered.end()) << csv;
        // Field 2 must be exactly the CONTROL_ADDR that the client was given at the start of the
        // session, also when the control's connection was reset before the line was written.
        EXPECT_EQ(entry.second, line->second[2]) << "the control address of the line";
        EXPECT_EQ(entry.first + "-PC", line->second[3]);
        // The address the client stated when it attached, which is the default of Attach, and not
        // the one it connected from.
        EXPECT_EQ("10.1.2.3", line->second[4]);
        EXPECT_NE("0", line->second[7]);
    }
    // Each session was found above, so equal sizes mean that the file holds no further line, such
    // as one for a session the test did not make.
    EXPECT_EQ(given.size(), metered.size()) << csv;
}

}  // namespace
