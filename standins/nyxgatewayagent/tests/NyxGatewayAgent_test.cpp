// The component as the console uses it, against the real gateway: objects made by ProgID,
// called through their interfaces and by name through IDispatch; scripted agents that
// receive what a broadcast sent and report receipts; lists and their parsers; schedules;
// operator checks; uploads and links; and the failures the console must tell apart.
#include "AgentClient.h"
#include "FakeGateway.h"
#include "NotificationFixture.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "keydigest.h"

#include "NyxGatewayAgent_idl.h"

namespace {

// All the tests' gateways read one operators list, where a name in any letter case stands
// for one operator: the console's tests log on as CLERK with another password.
const char kOperator[] = "componentclerk";
// Login sends this text unless a test passes another one; the raw-request test needs its digest
// instead and gets it from HashKeyText.
const char kPassword[] = "Secret7";
// Holds a bare line feed, a tab, a backslash and a CR LF pair. List replies are cut at line feeds,
// so one left raw in the text would split an entry and break the checks for exactly one line.
const char kMultiLine[] = "Line one\nLine\ttwo \\ end\r\nlast";

// Gives each test a running gateway, COM and the registered component, plus helpers that fill in
// the connection properties. The port, the keys and the temporary folder used below are inherited
// members.
class GatewayAgentTest : public NotificationFixture {
protected:
    void SetUp() override
    {
        // COM comes first because the registration and every object made later depend on it.
        // SUCCEEDED also accepts S_FALSE, which CoInitialize returns when the thread is already
        // initialised.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_EQ(S_OK, RegisterAgentOnce());
        NotificationFixture::SetUp();
    }
    void TearDown() override
    {
        // Runs in the reverse order of SetUp. The ComPtr locals of a test body are gone by now, so
        // the interfaces are released while COM is still initialised.
        NotificationFixture::TearDown();
        CoUninitialize();
    }
    void MoreSettings() override
    {
        SetSettingForStart("Gateway\\EnableUserPolicyForTidewell", "1");
        // Login names this operator in every call, so the verbs that check an operator depend on
        // this entry.
        AddOperator(kOperator, kPassword);
    }

    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

    // The connection texts of the server entry, good ones unless told otherwise.
    template <class I> void Login(I* verb, const std::string& key, const std::string& password = kPassword)
    {
        // The ASSERT macros need a function returning void, and a failure ends only this helper:
        // the calling test goes on to its next statement.
        ASSERT_EQ(S_OK, verb->put_Address(Bstr(Address())));
        ASSERT_EQ(S_OK, verb->put_Key(Bstr(key)));
        ASSERT_EQ(S_OK, verb->put_OperatorName(Bstr(kOperator)));
        ASSERT_EQ(S_OK, verb->put_Password(Bstr(password)));
    }
    template <class I> void Login(I* verb) { Login(verb, m_key.text); }

    // A broadcast to one department; the Execute's HRESULT and result.
    HRESULT Broadcast(const std::string& department, const std::string& uniqueId, long* result,
                      const std::string& password = kPassword, long timing = 0)
    {
        // Fills in everything a broadcast carries with fixed values, which the tests then look for
        // in the wire message, the history and the schedule list.
        ComPtr<IBroadcastMessage> message = CreateVerb<IBroadcastMessage>("BroadcastMessage", IID_IBroadcastMessage);
        // A missing object becomes a failed HRESULT, so the caller's S_OK check reports it and
        // nothing is called through a null pointer.
        if (!message)
            return E_NOINTERFACE;
        message->put_UserName(Bstr("alice@example"));
        message->put_UniqueId(Bstr(uniqueId));
        message->put_Text(Bstr(kMultiLine));
        message->put_Caption(Bstr("Hello"));
        message->put_Timeout(30);
        message->put_Flags(0x40);
        message->put_BroadcastFlags(1);
        // With timing 0 none of the schedule properties is touched and the broadcast is a Send
        // Now. Any other value stores a schedule made of the values below.
        if (timing != 0) {
            message->put_Timing(timing);
            message->put_StartDate(Bstr("20990101"));
            message->put_EndDate(Bstr("20991231"));
            message->put_Time(Bstr("0715"));
            // 0x15 is 21 in decimal, the form in which the scheduled list gives it back.
            message->put_WeekDays(0x15);
            message->put_WeekParity(1);
            message->put_Occurrence(2);
            message->put_Day(3);
            message->put_Month(6);
            message->put_Year(0);
            // A negative value, so the list test also shows that the sign survives storing and
            // parsing.
            message->put_TimeZoneBias(-120);
        }
        // The order is connection texts, NextServer, department, Execute. RefusedKeyFailsEveryVerb
        // calls Execute without NextServer and still gets its answer about the key.
        Login(message.Get(), m_key.text, password);
        message->NextServer();
        message->put_Department(Bstr(department));
        return message->Execute(result);
    }

    // A list verb's lines, by name through IDispatch.
    std::string ListByName(const char* verb, std::initializer_list<std::pair<const char*, std::string>> texts,
                           std::initializer_list<std::pair<const char*, long>> numbers)
    {
        ComPtr<IDispatch> object = CreateVerb<IDispatch>(verb, IID_IDispatch);
        if (!object)
            return "";
        DispatchCaller call(object.Get());
        // EXPECT is used throughout because ASSERT cannot be used in a function that returns a
        // string. A failed Put is reported and the call is still tried.
        EXPECT_EQ(S_OK, call.Put("Address", Address()));
        EXPECT_EQ(S_OK, call.Put("Key", m_key.text));
        EXPECT_EQ(S_OK, call.Put("OperatorName", std::string(kOperator)));
        EXPECT_EQ(S_OK, call.Put("Password", std::string(kPassword)));
        for (const auto& text : texts)
            EXPECT_EQ(S_OK, call.Put(text.first, text.second)) << text.first;
        // Numbers come in a list of their own so that Put receives a long and not a text; the
        // property's name labels a failure.
        for (const auto& number : numbers)
            EXPECT_EQ(S_OK, call.Put(number.first, number.second)) << number.first;
        std::string result, lines;
        // DispatchCaller hands results over as text, so success is "0" here where the vtable calls
        // compare with the number 0. Lines is read only after Execute has filled it.
        EXPECT_EQ(S_OK, call.Call("Execute", &result)) << verb;
        EXPECT_EQ("0", result) << verb;
        EXPECT_EQ(S_OK, call.Get("Lines", &lines));
        return lines;
    }

    // PutFile of the local file as folder\\name; its result (-1 when the call failed).
    long Upload(const std::string& local, const std::string& folder, const std::string& name)
    {
        ComPtr<IPutFile> put = CreateVerb<IPutFile>("PutFile", IID_IPutFile);
        if (!put)
            return -1;
        Login(put.Get());
        // FileName and Folder say where the gateway stores the file, LocalPath where it is read
        // from, so the stored name may differ from the local one.
        put->put_FileName(Bstr(name));
        put->put_LocalPath(Bstr(local));
        put->put_Folder(Bstr(folder));
        long result = -1;
        // A failed HRESULT becomes -1, while a refusal reported by the gateway keeps its own
        // number. Callers compare with 0 and so catch both.
        return SUCCEEDED(put->Execute(&result)) ? result : -1;
    }

    static std::vector<std::string> LinesOf(const std::string& text)
    {
        std::vector<std::string> lines;
        // Only text ended by a line feed counts as a line: "a\r\nb\r\n" gives "a\r" and "b\r", and
        // an empty text gives no lines. A carriage return stays on its line, and an unfinished
        // tail is dropped.
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
};

// Send Now to a department: the agent gets the notification exactly as the console made it,
// its receipt and acknowledgement show in the counters, and the history lists it with its
// multi-line text whole.
TEST_F(GatewayAgentTest, BroadcastReachesTheAgentAndIsCountedAndListed)
{
    PeerPtr agent = OpenAgent("DESK-1", "Sales");
    // An agent in another department, there to show that the broadcast does not reach it.
    PeerPtr other = OpenAgent("DESK-2", "Support");
    long result = -1;
    ASSERT_EQ(S_OK, Broadcast("Sales", "{0A1B2C3D-0000-4000-8000-000000000001}", &result));
    // BroadcastMessage reports success as 1 and a refused operator as 0, while the other verbs
    // here report success as 0.
    EXPECT_EQ(1, result);
    WireMessage message = agent->Expect("MESSAGE");
    // The gateway assigns the message number, so the expected bytes are built with the ID just
    // received. Everything else must match to the byte.
    EXPECT_EQ(ExpectedMessage(message.Number("ID"), Packed(kMultiLine, "Hello", 30, 0x40), "alice@example"),
              message.raw);
    EXPECT_TRUE(other->NothingPending());
    std::string id = message.Field("ID");
    // The agent answers twice for the same ID, first the receipt with UF=0, then the
    // acknowledgement with UF=1. The user and the later flag value turn up again in the recipient
    // list.
    agent->SendPost(Body({"CMD=MESSAGERECEIVED", "ID=" + id, "UF=0", "UN=bob"}));
    agent->SendPost(Body({"CMD=MESSAGEACK", "ID=" + id, "UF=1", "UN=bob"}));
    // Neither answer brings a message back to the agent.
    ASSERT_TRUE(agent->NothingPending());

    // The main dialog's poll: through the vtable.
    ComPtr<IGetMessageCounters> counters =
        CreateVerb<IGetMessageCounters>("GetMessageCounters", IID_IGetMessageCounters);
    ASSERT_TRUE(counters);
    Login(counters.Get());
    // The unique id alone picks the message, with MessageId at 0. The gateway's own number is
    // compared further down, through ItemizeMessage.
    counters->put_UniqueId(Bstr("{0A1B2C3D-0000-4000-8000-000000000001}"));
    counters->put_MessageId(0);
    counters->put_Flags(0);
    ASSERT_EQ(S_OK, counters->Execute(&result));
    EXPECT_EQ(0, result);
    long received = 0, acknowledged = 0;
    counters->get_ReceivedCount(&received);
    counters->get_AcknowledgedCount(&acknowledged);
    EXPECT_EQ(1, received);
    EXPECT_EQ(1, acknowledged);

    // The history, by name, and one line of it through ItemizeMessage.
    std::vector<std::string> lines = LinesOf(ListByName("GetMessageList", {{"Department", ""}}, {{"MaxCount", 20}}));
    // Must be fatal, because lines[0] is read next.
    ASSERT_EQ(1u, lines.size());
    ComPtr<IItemizeMessage> item = CreateVerb<IItemizeMessage>("ItemizeMessage", IID_IItemizeMessage);
    ASSERT_TRUE(item);
    ASSERT_EQ(S_OK, item->ParseLine(Bstr(lines[0]), &result));
    EXPECT_EQ(0, result);
    // One pointer serves all the text getters, so each value is turned into a std::string before
    // the next getter overwrites it.
    BSTR text = nullptr;
    item->get_Text(&text);
    EXPECT_EQ(kMultiLine, TakeText(text));
    item->get_Caption(&text);
    EXPECT_EQ("Hello", TakeText(text));
    item->get_User(&text);
    EXPECT_EQ("alice@example", TakeText(text));
    item->get_Operator(&text);
    EXPECT_EQ(kOperator, TakeText(text));
    item->get_UniqueId(&text);
    EXPECT_EQ("{0A1B2C3D-0000-4000-8000-000000000001}", TakeText(text));
    item->get_TimeSent(&text);
    // The moment of sending is not known to the test, so it only asks for a positive 64-bit
    // number. An empty text would read as 0 and fail.
    EXPECT_GT(_atoi64(TakeText(text).c_str()), 0);
    long number = 0;
    item->get_Timeout(&number);
    EXPECT_EQ(30, number);
    item->get_Flags(&number);
    EXPECT_EQ(0x40, number);
    // The history must show the same counts of 1 and 1 that GetMessageCounters gave.
    item->get_ReceivedCount(&number);
    EXPECT_EQ(1, number);
    item->get_AcknowledgedCount(&number);
    EXPECT_EQ(1, number);
    // Ties the history entry to the wire: this is the number the agent received in the ID field.
    item->get_MessageId(&number);
    EXPECT_EQ(atoi(id.c_str()), number);

    // Who received it, through ItemizeRecipient by name.
    lines = LinesOf(ListByName("GetRecipientList", {{"UniqueId", "{0A1B2C3D-0000-4000-8000-000000000001}"}},
                               {{"MessageId", 0}, {"Flags", 0}, {"MaxCount", 10000}}));
    ASSERT_EQ(1u, lines.size());
    ComPtr<IDispatch> recipient = CreateVerb<IDispatch>("ItemizeRecipient", IID_IDispatch);
    ASSERT_TRUE(recipient);
    // ParseLine called by name returns its result as text, and the parsed fields are then read as
    // properties of the same object.
    DispatchCaller parse(recipient.Get());
    std::string value;
    ASSERT_EQ(S_OK, parse.Call("ParseLine", lines[0], &value));
    EXPECT_EQ("0", value);
    const std::pair<const char*, const char*> expected[] = {
        {"Machine", "DESK-1"}, {"Department", "Sales"}, {"User", "bob"}, {"Flags", "1"}, {"HostName", "host-DESK-1"}};
    // Machine and Department are what the agent gave when it was opened, User is UN=bob from its
    // answers, and Flags is 1 from the acknowledgement, not 0 from the earlier receipt.
    for (const auto& field : expected) {
        EXPECT_EQ(S_OK, parse.Get(field.first, &value)) << field.first;
        EXPECT_EQ(field.second, value) << field.first;
    }
    ASSERT_EQ(S_OK, parse.Get("ReceivedTime", &value));
    EXPECT_GT(_atoi64(value.c_str()), 0);
    ASSERT_EQ(S_OK, parse.Get("AcknowledgedTime", &value));
    EXPECT_GT(_atoi64(value.c_str()), 0);
}

// The recipients tree's departments, over several pages of the gateway's browse reply.
TEST_F(GatewayAgentTest, FindClientsQueryListsEveryDepartmentWithItsAgents)
{
    std::string first, second;
    // Thirty names of 38 characters each, 11 + 3 + 24, dealt out in turn: 100, 102 to 128 go to
    // the first agent and 101, 103 to 129 to the second. The first name of each string gets no
    // leading comma, hence i < 2.
    for (int i = 0; i < 30; ++i) {
        std::string name = "Department-" + std::to_string(100 + i) + std::string(24, 'x');
        (i % 2 ? second : first) += (i < 2 ? "" : ",") + name;
    }
    PeerPtr a = OpenAgent("DESK-A", first);
    PeerPtr b = OpenAgent("DESK-B", second);
    // Two agents share this department, so its count must be 2 where each long name has 1.
    PeerPtr c = OpenAgent("DESK-C", "Sales");
    PeerPtr d = OpenAgent("DESK-D", "Sales");
    ComPtr<IFindClientsQuery> query = CreateVerb<IFindClientsQuery>("FindClientsQuery", IID_IFindClientsQuery);
    ASSERT_TRUE(query);
    // Only the address and the key are set: this query is made without an operator or a password.
    query->put_Address(Bstr(Address()));
    query->put_Key(Bstr(m_key.text));
    query->put_ControlType(256);
    query->put_AppType(256);
    long result = -1;
    ASSERT_EQ(S_OK, query->Execute(&result));
    EXPECT_EQ(0, result);
    BSTR lines = nullptr;
    query->get_Lines(&lines);
    std::string text = TakeText(lines);
    // A line is the department, a bar, the number of agents and CR LF. Searching with the line end
    // included keeps a count such as 20 from passing as 2.
    EXPECT_NE(std::string::npos, text.find("Sales|2\r\n")) << text;
    for (int i = 0; i < 30; ++i)
        EXPECT_NE(std::string::npos,
                  text.find("Department-" + std::to_string(100 + i) + std::string(24, 'x') + "|1\r\n"))
            << i;
    // 30 long names and Sales make 31, so a department repeated or lost where two pages meet would
    // change the number.
    EXPECT_EQ(31u, LinesOf(text).size()) << text;
    // The gateway needed more than one page for them (the last page is its DEPT services).
    PeerPtr control = NewPeer();
    EXPECT_GT(Browse(*control, {"SERVICETYPE=DEPT", "APPTYPE=256"}).size(), 1u);
}

// The scheduled list shows what a scheduled broadcast stored; Delete (no schedule id set)
// removes it by its unique id.
TEST_F(GatewayAgentTest, ScheduledBroadcastIsListedAndRemoved)
{
    long result = -1;
    // Timing 4 makes Broadcast set the whole group of schedule properties. No agent is connected,
    // and storing the schedule still gives 1.
    ASSERT_EQ(S_OK, Broadcast("Sales", "{5C4ED01E-0000-4000-8000-000000000002}", &result, kPassword, 4));
    EXPECT_EQ(1, result);
    // The filters are set but empty, and the one stored schedule must still be listed.
    std::vector<std::string> lines = LinesOf(
        ListByName("GetScheduledMessages", {{"Caption", ""}, {"Operator", ""}, {"User", ""}, {"Department", ""}},
                   {{"MaxCount", 1000}, {"FlagMask", 0}}));
    ASSERT_EQ(1u, lines.size());
    ComPtr<IDispatch> item = CreateVerb<IDispatch>("ItemizeScheduledMessage", IID_IDispatch);
    ASSERT_TRUE(item);
    DispatchCaller parse(item.Get());
    std::string value;
    ASSERT_EQ(S_OK, parse.Call("ParseLine", lines[0], &value));
    // These are the values Broadcast set, in the text form the parser returns: 0x40 reads "64" and
    // 0x15 reads "21".
    const std::pair<const char*, const char*> expected[] = {
        {"UniqueId", "{5C4ED01E-0000-4000-8000-000000000002}"},
        {"Text", kMultiLine},
        {"Caption", "Hello"},
        {"Timeout", "30"},
        {"Flags", "64"},
        {"Operator", kOperator},
        {"User", "alice@example"},
        {"Timing", "4"},
        {"StartDate", "20990101"},
        {"EndDate", "20991231"},
        {"Time", "0715"},
        {"WeekDays", "21"},
        {"WeekParity", "1"},
        {"Occurrence", "2"},
        {"Year", "0"},
        {"Day", "3"},
        {"Month", "6"},
        {"TimeZoneBias", "-120"},
    };
    for (const auto& field : expected) {
        EXPECT_EQ(S_OK, parse.Get(field.first, &value)) << field.first;
        EXPECT_EQ(field.second, value) << field.first;
    }

    ComPtr<IRemoveScheduledMessage> remove =
        CreateVerb<IRemoveScheduledMessage>("RemoveScheduledMessage", IID_IRemoveScheduledMessage);
    ASSERT_TRUE(remove);
    Login(remove.Get());
    remove->put_UniqueId(Bstr("{5C4ED01E-0000-4000-8000-000000000002}"));
    ASSERT_EQ(S_OK, remove->Execute(&result));
    EXPECT_EQ(0, result);
    // The list is asked for again with no filters set, and no line at all may be left.
    EXPECT_EQ("", ListByName("GetScheduledMessages", {}, {{"MaxCount", 1000}}));
}

// The login dialog's check: 0 for the operator's own password, 6 for another.
TEST_F(GatewayAgentTest, ValidateOperatorAcceptsOnlyTheRightPassword)
{
    const struct {
        const char* password;
        long expected;
    } cases[] = {{kPassword, 0}, {"wrong", 6}, {"", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        ComPtr<IValidateOperator> validate = CreateVerb<IValidateOperator>("ValidateOperator", IID_IValidateOperator);
        ASSERT_TRUE(validate);
        Login(validate.Get(), m_key.text, c.password);
        validate->put_AppType(256);
        long result = -1;
        // The call succeeds for all three passwords. Whether the operator was accepted shows only
        // in the result, so a caller has to look at both.
        ASSERT_EQ(S_OK, validate->Execute(&result));
        EXPECT_EQ(c.expected, result);
    }
}

// A key the gateway does not know fails every verb, through the vtable and by name, so
// that the console never takes it for a wrong operator; a wrong password is a result.
TEST_F(GatewayAgentTest, RefusedKeyFailsEveryVerb)
{
    // The Itemize classes are not in the list because they parse a line and are given no key.
    const char* const verbs[] = {"BroadcastMessage", "ValidateOperator",     "GetMessageCounters",     "GetMessageList",
                                 "GetRecipientList", "GetScheduledMessages", "RemoveScheduledMessage", "PutFile",
                                 "PutFileLink",      "FindClientsQuery"};
    std::string local = m_temp.File("refused.dat");
    // The temporary stream closes at the end of this statement. The file then really exists, so
    // PutFile cannot fail for want of it and must fail for the key.
    std::ofstream(local) << "never sent";
    for (const char* verb : verbs) {
        SCOPED_TRACE(verb);
        ComPtr<IDispatch> object = CreateVerb<IDispatch>(verb, IID_IDispatch);
        ASSERT_TRUE(object);
        DispatchCaller call(object.Get());
        // The results of these Puts are not checked, because the same set of properties is offered
        // to every verb in the list whether it has them or not.
        call.Put("Address", Address());
        call.Put("Key", std::string("NotAKeyOfThisGateway"));
        call.Put("OperatorName", std::string(kOperator));
        call.Put("Password", std::string(kPassword));
        call.Put("LinkName", std::string("some.lnk"));
        call.Put("FileName", std::string("some.dat"));
        call.Put("Folder", std::string("updates"));
        call.Put("LocalPath", local);
        std::string result;
        HRESULT hr = call.Call("Execute", &result);
        // An error can come out of Invoke as the returned HRESULT itself, or as DISP_E_EXCEPTION
        // with the code in the exception data. Both forms are accepted as long as the code is the
        // refused key.
        EXPECT_TRUE(hr == NYXAGENT_E_KEY_REFUSED ||
                    (hr == DISP_E_EXCEPTION && call.ExceptionCode() == NYXAGENT_E_KEY_REFUSED))
            << std::hex << hr << " " << call.ExceptionCode();
    }
    long result = -1;
    ComPtr<IBroadcastMessage> message = CreateVerb<IBroadcastMessage>("BroadcastMessage", IID_IBroadcastMessage);
    ASSERT_TRUE(message);
    // An existing key with one more character, so a comparison that stopped at the key's own
    // length would be caught.
    Login(message.Get(), m_otherKey.text + "x");
    EXPECT_EQ(NYXAGENT_E_KEY_REFUSED, message->Execute(&result));
    // The variable started at -1, so the failed call did write its result, and wrote 0.
    EXPECT_EQ(0, result);
    // The operator refused: the call itself went through.
    EXPECT_EQ(S_OK, Broadcast("Sales", "{BAD0FE7A-0000-4000-8000-000000000003}", &result, "wrong"));
    // S_OK with 0 is how a wrong password looks, where the right one gives 1. The refused key
    // above differs from it by the HRESULT.
    EXPECT_EQ(0, result);
}

// Calls that never reach a gateway, or would send what the gateway cannot read, fail.
TEST_F(GatewayAgentTest, UnusableCallsFail)
{
    // Three addresses are unusable: a free port, an empty port and 70000, which is above 65535.
    // The two departments go to the real gateway: a line end would start a further field in the
    // request, and 2100 characters make the request too long.
    const struct {
        const char* name;
        std::string address;
        std::string department;
    } cases[] = {
        {"nobody listens", "127.0.0.1:" + std::to_string(FreeLoopbackPort()), "Sales"},
        {"no port", "127.0.0.1:", "Sales"},
        {"port out of range", "127.0.0.1:70000", "Sales"},
        {"department with a line end", Address(), "Sales\nGSK=x"},
        {"request beyond the gateway's limit", Address(), std::string(2100, 'd')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IBroadcastMessage> message = CreateVerb<IBroadcastMessage>("BroadcastMessage", IID_IBroadcastMessage);
        ASSERT_TRUE(message);
        Login(message.Get());
        // Login has set the real gateway's address; the case's own replaces it. The key and the
        // password stay good, so the failure has to come from the address or the department.
        message->put_Address(Bstr(c.address));
        message->put_Department(Bstr(c.department));
        long result = -1;
        EXPECT_TRUE(FAILED(message->Execute(&result)));
        EXPECT_EQ(0, result);
    }
    ComPtr<IItemizeMessage> item = CreateVerb<IItemizeMessage>("ItemizeMessage", IID_IItemizeMessage);
    ASSERT_TRUE(item);
    long result = 0;
    // The line has two fields where a message entry needs more. The parser refuses it through the
    // HRESULT and not through the result.
    EXPECT_EQ(E_INVALIDARG, item->ParseLine(Bstr("1\ttoo few"), &result));
    BSTR text = nullptr;
    // After a refused line the getter still answers, with an empty text.
    item->get_Caption(&text);
    EXPECT_EQ("", TakeText(text));
}

// The customisation upload: every byte value, in many chunks, arrives whole; the link then
// names it, as an agent's GETFILEINFO shows.
TEST_F(GatewayAgentTest, PutFileAndPutFileLinkPublishTheFileWhole)
{
    std::string bytes;
    // Every seventh byte is '=' and every fifth a line feed, the characters that separate fields
    // on the wire. The rest step by 37, which is odd and so runs through all 256 values: i = 1
    // gives 37, 5 a line feed, 7 '=', and 35 '=' because seven is tested first.
    for (int i = 0; i < 30000; ++i)
        bytes += (char)(i % 7 == 0 ? '=' : i % 5 == 0 ? '\n' : (i * 37) & 0xFF);
    std::string local = m_temp.File("bundle.dat");
    // Binary mode keeps the line feeds from being widened to CR LF, which would change both the
    // size and the content compared below.
    std::ofstream(local, std::ios::binary).write(bytes.data(), bytes.size());
    // A random folder name keeps this upload apart from other runs, since it is stored beneath the
    // gateway's program folder and not in the test's temporary one.
    std::string folder = "agenttest" + RandomText(8);
    std::string stored = ProgramFolder() + folder + "\\twl-custom.dat";

    ComPtr<IPutFile> put = CreateVerb<IPutFile>("PutFile", IID_IPutFile);
    ASSERT_TRUE(put);
    Login(put.Get());
    put->put_FileName(Bstr("twl-custom.dat"));
    put->put_LocalPath(Bstr(local));
    put->put_Folder(Bstr(folder));
    long result = -1;
    ASSERT_EQ(S_OK, put->Execute(&result));
    EXPECT_EQ(0, result);
    std::ifstream in(stored, std::ios::binary);
    std::string received((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Closed by hand, because Windows would not delete the stored file at the end while this
    // stream held it open.
    in.close();
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not 30000 bytes of
    // binary data.
    EXPECT_TRUE(received == bytes) << received.size() << " bytes of " << bytes.size();

    ComPtr<IPutFileLink> link = CreateVerb<IPutFileLink>("PutFileLink", IID_IPutFileLink);
    ASSERT_TRUE(link);
    Login(link.Get());
    link->put_LinkName(Bstr("agent-test.lnk"));
    link->put_FileName(Bstr("twl-custom.dat"));
    link->put_Folder(Bstr(folder));
    ASSERT_EQ(S_OK, link->Execute(&result));
    EXPECT_EQ(0, result);
    PeerPtr agent = OpenAgent("DESK-1", "Sales");
    // Asks as an agent would, by the link's name alone. The reply must lead back to the folder,
    // the name and the size of 30000 bytes.
    WireMessage info = Request(*agent, "GETFILEINFO", {"LINK=agent-test.lnk"});
    EXPECT_EQ("0", info.Field("RESULT")) << testing::PrintToString(info);
    EXPECT_EQ(folder, info.Field("SUB"));
    EXPECT_EQ("twl-custom.dat", info.Field("FNAME"));
    EXPECT_EQ(std::to_string(bytes.size()), info.Field("FSIZE"));

    // A link to a file that is not there is stored, and says so; names with a path are refused.
    link->put_FileName(Bstr("missing.dat"));
    // The call succeeds and the non-zero result carries the news, so a caller that checks only the
    // HRESULT would miss it.
    ASSERT_EQ(S_OK, link->Execute(&result));
    EXPECT_NE(0, result);
    // The same object is used again, so only the changed property is set and the others keep their
    // values.
    put->put_FileName(Bstr("..\\gatehub.exe"));
    EXPECT_EQ(E_INVALIDARG, put->Execute(&result));
    put->put_FileName(Bstr("x.dat"));
    put->put_LocalPath(Bstr(m_temp.File("no-such-file")));
    EXPECT_TRUE(FAILED(put->Execute(&result)));

    // The file goes first, because RemoveDirectory works only on an empty folder.
    DeleteFileA(stored.c_str());
    RemoveDirectoryA((ProgramFolder() + folder).c_str());
}

// A notification request now ends with an empty line; the gateway still reads one that ends
// at its last field, as older senders send it.
TEST_F(GatewayAgentTest, GatewayReadsNotificationRequestsEndedEitherWay)
{
    PeerPtr sales = OpenAgent("DESK-1", "Sales");
    char* password = HashKeyText(kPassword);
    ASSERT_TRUE(password);
    // HashKeyText hands over memory that the caller must free. It is copied and freed at once, so
    // that a later ASSERT that leaves the test cannot leak it.
    std::string passwordDigest = password;
    free(password);
    const struct {
        const char* name;
        bool emptyLine;
    } forms[] = {{"ended by an empty line", true}, {"ended at its last field", false}};
    // Gives each form its own unique id, ending in 1 and then in 2, so the second broadcast is not
    // a repeat of the first.
    int n = 0;
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        std::string body =
            RequestBody("BROADCAST", {"ON=" + std::string(kOperator), "PWD=" + passwordDigest,
                                      "UID={F0F0F0F0-0000-4000-8000-00000000000" + std::to_string(++n) + "}",
                                      "DATA=" + Packed("t", "c", 1, 0x1040), "DEPT=Sales"});
        std::string request = form.emptyLine ? WireNotificationPost(body) : WirePost(body);
        // Checks the test's own premise: the last two characters are line feeds in the first form
        // and not in the second. Without this both rounds could send the same thing.
        EXPECT_EQ(form.emptyLine, request.compare(request.size() - 2, 2, "\n\n") == 0);
        // A new connection for each form, so nothing left over from one request can help to end
        // the next.
        PeerPtr console = NewPeer();
        ASSERT_TRUE(console->SendRaw(request));
        WireMessage reply = console->Next();
        EXPECT_EQ("BROADCAST_REPLY", reply.Cmd()) << testing::PrintToString(reply);
        EXPECT_EQ("0", reply.Field("RESULT"));
        // RESULT=0 shows only that the request was accepted; the message reaching the agent shows
        // that the fields were read.
        EXPECT_EQ("MESSAGE", sales->Expect("MESSAGE").Cmd());
    }
}

// A list, like every reply, has bounds: a reply whose bytes drip fails after the reply's
// 15 s, a list that never ends after the list's 60 s, one that grows past 64 MB at once.
// Each call fails instead of holding its caller.
TEST_F(GatewayAgentTest, ListsThatDripNeverEndOrGrowWithoutBoundFail)
{
    // MORE=1 announces that another reply follows, so a client that gets only such pieces never
    // reaches the end of its list.
    const std::string piece = "CMD=GETMESSAGELIST_REPLY\nRESULT=0\nMORE=1\n";
    // Sixteen of these texts of 4 MB come to 64 MB, and with their other fields they pass the
    // limit.
    const std::string bigPiece = piece + "TEXT=" + std::string(4 * 1024 * 1024, 'x') + "\n";
    const struct {
        const char* name;
        FakeGateway::Script script;
        HRESULT expected;
        DWORD atLeastMs, atMostMs;
    } cases[] = {
        {"a reply that drips",
         [](FakeGateway& gateway, SOCKET peer, const std::string&) {
             std::string reply = Reply("CMD=GETMESSAGELIST_REPLY\nRESULT=0\nMORE=0\n");
             // One byte a second. The text alone has 41 characters, so the reply would need over
             // 40 s. Each single read succeeds within about a second, so the limit has to cover
             // the whole reply.
             for (size_t i = 0; i < reply.size() && !gateway.Stopping(); ++i) {
                 if (!FakeGateway::SendAll(peer, reply.substr(i, 1)))
                     break;
                 Sleep(1000);
             }
             return false;
         },
         HRESULT_FROM_WIN32(WSAETIMEDOUT), 14000, 20000},
        {"a list that never ends",
         [piece](FakeGateway& gateway, SOCKET peer, const std::string&) {
             // Each reply is complete and arrives quickly, so the limit for a single reply does
             // not trip. At five a second, 60 s bring about 300 short pieces, far below 64 MB,
             // which leaves only the list's own time limit.
             while (!gateway.Stopping() && FakeGateway::SendAll(peer, Reply(piece)))
                 Sleep(200);
             return false;
         },
         HRESULT_FROM_WIN32(WSAETIMEDOUT), 59000, 66000},
        {"a list beyond 64 MB",
         [bigPiece](FakeGateway& gateway, SOCKET peer, const std::string&) {
             // Sent without a pause, so that the size limit is reached well before the list's 60
             // s.
             while (!gateway.Stopping() && FakeGateway::SendAll(peer, Reply(bigPiece)))
                 ;
             return false;
         },
         HRESULT_FROM_WIN32(ERROR_BUFFER_OVERFLOW), 0, 30000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own gateway, which is gone before the next case starts.
        FakeGateway gateway(c.script);
        ComPtr<IGetMessageList> list = CreateVerb<IGetMessageList>("GetMessageList", IID_IGetMessageList);
        ASSERT_TRUE(list);
        Login(list.Get());
        // Replaces the real gateway's address that Login has just set; the key and the operator
        // stay as they are.
        list->put_Address(Bstr(gateway.Address()));
        long result = 0;
        ULONGLONG start = GetTickCount64();
        EXPECT_EQ(c.expected, list->Execute(&result));
        DWORD spent = (DWORD)(GetTickCount64() - start);
        // The lower bound leaves a second's tolerance, 14 s for a 15 s limit, and shows that the
        // call waited for its limit and did not fail for some earlier reason.
        EXPECT_GE(spent, c.atLeastMs);
        EXPECT_LE(spent, c.atMostMs);
        // A list that fails sets its result to -1, where a failed BroadcastMessage sets 0.
        EXPECT_EQ(-1, result);
    }
}

// The gateway says nothing when it drops an upload: PutFile compares the file before and
// after it and fails when the closing GETFILEINFO shows the old file (same size and time) or
// one of another size.
TEST_F(GatewayAgentTest, PutFileFailsWhenTheGatewayDidNotStoreTheUpload)
{
    std::string local = m_temp.File("small.dat");
    // Ten bytes, the size the scripted gateway reports before the upload. In the first case the
    // size is therefore right all along, and only the unchanged time gives the lost upload away.
    std::ofstream(local, std::ios::binary) << "ten bytes!";
    const struct {
        const char* name;
        std::string size;  // what the closing GETFILEINFO reports
        bool newer;
    } cases[] = {
        {"the old file kept", "10", false},
        {"a file of another size", "9", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared ahead of the gateway, whose script holds a reference to it, so that it outlives
        // the script.
        int infos = 0;
        FakeGateway gateway([&](FakeGateway&, SOCKET peer, const std::string& request) {
            // Every other request, PUTFILE among them, goes unanswered, which is how a dropped
            // upload looks to the sender.
            if (FakeGateway::Field(request, "CMD") != "GETFILEINFO")
                return true;
            std::string link = FakeGateway::Field(request, "LINK");
            // A request that names no link gets an error reply and is not counted, so the counter
            // covers only the looks at a named link.
            if (link.empty())
                return FakeGateway::SendAll(peer, Reply("CMD=GETFILEINFO_REPLY\nRESULT=87\n"));
            // The first look reports size 10 and time 1000. The closing one reports 10 and 1000
            // again for the old file, or 9 and 2000 for the file of another size.
            bool closing = ++infos > 1;
            return FakeGateway::SendAll(peer,
                                        Reply("CMD=GETFILEINFO_REPLY\nLINK=" + link +
                                              "\nSUB=f\nFNAME=x.dat\nFSIZE=" + (closing ? c.size : std::string("10")) +
                                              "\nLWT=" + (closing && c.newer ? "2000" : "1000") + "\nRESULT=0\n"));
        });
        ComPtr<IPutFile> put = CreateVerb<IPutFile>("PutFile", IID_IPutFile);
        ASSERT_TRUE(put);
        Login(put.Get());
        put->put_Address(Bstr(gateway.Address()));
        put->put_FileName(Bstr("x.dat"));
        put->put_LocalPath(Bstr(local));
        put->put_Folder(Bstr("f"));
        long result = 0;
        // A lost upload is a result and not a failed call: the HRESULT stays S_OK and only the
        // number tells.
        EXPECT_EQ(S_OK, put->Execute(&result));
        EXPECT_NE(0, result);
        EXPECT_EQ(2, infos) << "one look before the upload and one after";
        std::vector<std::string> requests = gateway.Requests();
        // Shows that the upload was really sent, so the non-zero result cannot come from PutFile
        // giving up before it.
        EXPECT_NE(requests.end(), std::find(requests.begin(), requests.end(), "PUTFILE"));
    }
}

// GetFileInfo tells a published link's file apart from a link that does not exist.
TEST_F(GatewayAgentTest, GetFileInfoReportsTheLinksFileOrThatThereIsNone)
{
    std::string local = m_temp.File("info.dat");
    std::ofstream(local, std::ios::binary) << "0123456789abcdef";
    std::string folder = "agentinfo" + RandomText(8);
    // Fatal because the link and the checks below need the stored file.
    ASSERT_EQ(0, Upload(local, folder, "info.dat"));
    long result = -1;
    ComPtr<IPutFileLink> link = CreateVerb<IPutFileLink>("PutFileLink", IID_IPutFileLink);
    ASSERT_TRUE(link);
    Login(link.Get());
    link->put_LinkName(Bstr("info-test.lnk"));
    link->put_FileName(Bstr("info.dat"));
    link->put_Folder(Bstr(folder));
    ASSERT_EQ(S_OK, link->Execute(&result));

    ComPtr<IGetFileInfo> info = CreateVerb<IGetFileInfo>("GetFileInfo", IID_IGetFileInfo);
    ASSERT_TRUE(info);
    Login(info.Get());
    info->put_LinkName(Bstr("info-test.lnk"));
    ASSERT_EQ(S_OK, info->Execute(&result));
    EXPECT_EQ(0, result);
    BSTR text = nullptr;
    info->get_FileSize(&text);
    // The file has the 16 characters 0 to f, and the size comes back as decimal text.
    EXPECT_EQ("16", TakeText(text));
    text = nullptr;
    info->get_LastWriteTime(&text);
    EXPECT_GT(_strtoui64(TakeText(text).c_str(), nullptr, 10), 0u);
    info->put_LinkName(Bstr("no-such-link.lnk"));
    ASSERT_EQ(S_OK, info->Execute(&result));
    // A missing link still returns S_OK and is told apart by this result.
    EXPECT_EQ(1168, result);
    text = nullptr;
    info->get_FileSize(&text);
    // The object had held "16" from the call before, so the empty text shows that Execute cleared
    // the old answer.
    EXPECT_EQ("", TakeText(text));

    DeleteFileA((ProgramFolder() + folder + "\\info.dat").c_str());
    RemoveDirectoryA((ProgramFolder() + folder).c_str());
}

// Registering writes the ProgIDs and CLSID keys of every class and the type library;
// unregistering removes them again. Both run against a private root, so that the tests
// running beside this one keep their registration.
TEST(GatewayAgentRegistrationTest, RegisterAndUnregisterTouchOnlyTheirKeys)
{
    // This test does not use the fixture, so it starts and ends COM itself, and it needs no
    // gateway.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    std::string root = "Software\\GatewayAgentRegistrationTest-" + RandomText(8);
    RegistryKey privateRoot;
    ASSERT_EQ(ERROR_SUCCESS, privateRoot.Create(HKEY_CURRENT_USER, root.c_str()));
    // From here on HKEY_CLASSES_ROOT leads to the private key, for this process only, so other
    // processes keep the real one.
    ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CLASSES_ROOT, privateRoot.GetHandle()));
    // From here until the override is undone the outcomes are only stored. An ASSERT would leave
    // the test with the redirection still in place and spoil the tests that follow in this
    // process.
    HRESULT registered = CallAgentExport("DllRegisterServer");
    RegistryKey server;
    // Opened through the private root's own handle, which shows that the redirected registration
    // landed there.
    LONG serverKey =
        server.Open(privateRoot.GetHandle(),
                    ("CLSID\\" + std::string("{42150E02-C6FE-4B4F-AD6D-3AD8EE6BACD1}") + "\\InprocServer32").c_str());
    // Starts out empty, so if the key or its value cannot be read, the comparison below fails on
    // an empty path and not on stray memory.
    char path[MAX_PATH] = "";
    DWORD size = sizeof path, type = 0;
    if (serverKey == ERROR_SUCCESS)
        server.QueryValue(nullptr, &type, path, &size);
    // Closed before unregistering, so that the test holds no handle on a key about to be deleted.
    server.Close();
    RegistryKey progId;
    LONG progIdKey = progId.Open(privateRoot.GetHandle(), "NyxGatewayAgent.PutFileLink.1\\CLSID");
    progId.Close();
    HRESULT unregistered = CallAgentExport("DllUnregisterServer");
    RegistryKey gone;
    // Opened only after unregistering; the same ProgID had to be found a few lines earlier, so its
    // absence is the work of DllUnregisterServer.
    LONG goneKey = gone.Open(privateRoot.GetHandle(), "NyxGatewayAgent.PutFileLink.1");
    gone.Close();
    // A null key ends the redirection. It comes before the private root is closed and deleted, so
    // HKEY_CLASSES_ROOT never leads to a key that is gone.
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    privateRoot.Close();
    // Removes everything beneath the private root; the next call takes the root key itself, should
    // it still be there.
    RegDeleteTreeA(HKEY_CURRENT_USER, root.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, root.c_str());
    CoUninitialize();

    // The checks wait until the registry and COM are back in their usual state, so a failure here
    // leaves nothing behind.
    EXPECT_EQ(S_OK, registered);
    EXPECT_EQ(ERROR_SUCCESS, serverKey);
    EXPECT_EQ(ProgramFolder() + "NyxGatewayAgent.dll", std::string(path));
    EXPECT_EQ(ERROR_SUCCESS, progIdKey);
    EXPECT_EQ(S_OK, unregistered);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, goneKey);
}

// The classes are registered under the names and interfaces the console asks for.
TEST(GatewayAgentRegistrationTest, EveryVerbIsRegisteredByItsProgId)
{
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    // Works without the fixture, since creating the objects and asking for their types contacts no
    // gateway.
    ASSERT_EQ(S_OK, RegisterAgentOnce());
    const struct {
        const char* verb;
        const CLSID* clsid;
        const IID* iid;
    } classes[] = {
        {"FindClientsQuery", &CLSID_FindClientsQuery, &IID_IFindClientsQuery},
        {"BroadcastMessage", &CLSID_BroadcastMessage, &IID_IBroadcastMessage},
        {"ValidateOperator", &CLSID_ValidateOperator, &IID_IValidateOperator},
        {"GetMessageCounters", &CLSID_GetMessageCounters, &IID_IGetMessageCounters},
        {"GetMessageList", &CLSID_GetMessageList, &IID_IGetMessageList},
        {"ItemizeMessage", &CLSID_ItemizeMessage, &IID_IItemizeMessage},
        {"GetRecipientList", &CLSID_GetRecipientList, &IID_IGetRecipientList},
        {"ItemizeRecipient", &CLSID_ItemizeRecipient, &IID_IItemizeRecipient},
        {"GetScheduledMessages", &CLSID_GetScheduledMessages, &IID_IGetScheduledMessages},
        {"ItemizeScheduledMessage", &CLSID_ItemizeScheduledMessage, &IID_IItemizeScheduledMessage},
        {"RemoveScheduledMessage", &CLSID_RemoveScheduledMessage, &IID_IRemoveScheduledMessage},
        {"PutFile", &CLSID_PutFile, &IID_IPutFile},
        {"PutFileLink", &CLSID_PutFileLink, &IID_IPutFileLink},
        {"GetFileInfo", &CLSID_GetFileInfo, &IID_IGetFileInfo},
    };
    for (const auto& c : classes) {
        SCOPED_TRACE(c.verb);
        CLSID clsid;
        // The ProgID ending in .1 and the one without a version must both lead to the same class,
        // so a caller may use either.
        ASSERT_EQ(S_OK, CLSIDFromProgID(Wide(std::string("NyxGatewayAgent.") + c.verb + ".1").c_str(), &clsid));
        EXPECT_TRUE(IsEqualCLSID(*c.clsid, clsid));
        ASSERT_EQ(S_OK, CLSIDFromProgID(Wide(std::string("NyxGatewayAgent.") + c.verb).c_str(), &clsid));
        EXPECT_TRUE(IsEqualCLSID(*c.clsid, clsid));
        // Asks for the verb's own interface but keeps it as IUnknown, with which every COM
        // interface begins. This lets one loop serve all the classes, and a missing interface
        // shows as a null object.
        ComPtr<IUnknown> object = CreateVerb<IUnknown>(c.verb, *c.iid);
        ASSERT_TRUE(object);
        // IDispatch through the type library: one type, the verb's interface.
        ComPtr<IDispatch> dispatch;
        ASSERT_EQ(S_OK, object->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid()));
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(S_OK, dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Receive()));
        TYPEATTR* attributes = nullptr;
        ASSERT_EQ(S_OK, info->GetTypeAttr(&attributes));
        // EXPECT and not ASSERT, so that a mismatch still reaches the release on the next line.
        EXPECT_TRUE(IsEqualIID(*c.iid, attributes->guid));
        // The attributes belong to the type information and must go back through the same object,
        // before its ComPtr lets go of it.
        info->ReleaseTypeAttr(attributes);
    }
    // All the interfaces were held inside the loop body and are released by now, which has to
    // happen before COM is shut down.
    CoUninitialize();
}

}  // namespace
