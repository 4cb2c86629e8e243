// A COM client of the running gateway: it finds the control object in the Running Object
// Table, lists the attached clients and sessions of scripted peers, hears the observer
// calls as they come and go, and applies changed settings with ReloadConfig.
#include "RelayFixture.h"

#include "RefPtr.h"
#include "HostTestSupport.h"
#include "RotMoniker.h"
#include "gatehub_idl.h"

#include <algorithm>
#include <functional>
#include <list>

namespace {

// An observer in this test's apartment: each call is kept as "<method>:<data>".
class RecordingObserver : public INyxConnectivityServerObserver {
public:
    // Filled on the test's own thread while it serves messages or waits in an outgoing COM call,
    // so no lock is needed.
    std::vector<std::string> calls;

    // IDispatch is answered with the same pointer because the observer interface derives from it.
    // A successful query adds a reference, as COM requires.
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            IsEqualIID(iid, IID_INyxConnectivityServerObserver)) {
            *ppv = static_cast<INyxConnectivityServerObserver*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)InterlockedIncrement(&m_refs); }
    // Reaching zero deletes nothing: the fixture's list owns the object, and the count is kept
    // just for the return value.
    STDMETHODIMP_(ULONG) Release() override { return (ULONG)InterlockedDecrement(&m_refs); }
    // The IDispatch methods can stay unimplemented, because the events arrive through the
    // interface's own methods below.
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP OnServerStopped(LONG reason) override { return Keep("OnServerStopped", std::to_string(reason)); }
    STDMETHODIMP OnClientConnected(BSTR data) override { return Keep("OnClientConnected", data); }
    STDMETHODIMP OnClientDisconnected(BSTR data) override { return Keep("OnClientDisconnected", data); }
    STDMETHODIMP OnControlConnected(BSTR data) override { return Keep("OnControlConnected", data); }
    STDMETHODIMP OnControlDisconnected(BSTR data) override { return Keep("OnControlDisconnected", data); }
    STDMETHODIMP OnAllClientsDisconnected() override { return Keep("OnAllClientsDisconnected", ""); }
    STDMETHODIMP OnAllControlsDisconnected() override { return Keep("OnAllControlsDisconnected", ""); }
    STDMETHODIMP OnClientUpdated(BSTR data) override { return Keep("OnClientUpdated", data); }

    // The calls of one method, in order.
    std::vector<std::string> Of(const std::string& method) const
    {
        // The colon is part of the comparison, so a method does not match a longer name with the
        // same start. For "OnClientConnected:7|0|PC" the name has 17 characters; 18 are compared,
        // and the data "7|0|PC" starts at 18.
        std::vector<std::string> found;
        for (const std::string& call : calls)
            if (call.compare(0, method.size() + 1, method + ":") == 0)
                found.push_back(call.substr(method.size() + 1));
        return found;
    }

private:
    HRESULT Keep(const char* method, const std::string& data)
    {
        calls.push_back(std::string(method) + ":" + data);
        return S_OK;
    }
    // Copies the text at once, since a BSTR passed in belongs to the caller and may be freed after
    // the call.
    HRESULT Keep(const char* method, BSTR data) { return Keep(method, Narrow(data)); }

public:
    // The first conversion only measures, the second fills the string. A null BSTR gives an empty
    // string, and so does one of length zero, for which the measured count is 0.
    static std::string Narrow(BSTR text)
    {
        if (!text)
            return std::string();
        int length = (int)SysStringLen(text);
        int count = WideCharToMultiByte(CP_ACP, 0, text, length, NULL, 0, NULL, NULL);
        std::string narrow(count, '\0');
        WideCharToMultiByte(CP_ACP, 0, text, length, &narrow[0], count, NULL, NULL);
        return narrow;
    }

private:
    // Starts at 1 for the fixture's own hold on the object.
    volatile LONG m_refs = 1;
};

// Serves this apartment's incoming calls until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs = 10000)
{
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG message;
        // COM delivers calls into a single-threaded apartment as window messages, so without this
        // loop no observer method would run. The queue is emptied before the condition is tested,
        // so that it sees the calls that have just arrived.
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        // Tested before the clock, so the condition is looked at least once, even with a timeout
        // of 0.
        if (condition())
            return true;
        ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        // Wakes at a new message or after at most 50 ms, because some conditions, such as the end
        // of a process, bring no message. With 20 ms left it waits 20.
        MsgWaitForMultipleObjects(0, NULL, FALSE, (DWORD)(deadline - now < 50 ? deadline - now : 50), QS_ALLINPUT);
    }
}

// An empty text gives no lines rather than one empty line, so an empty list has size 0. "a\nb" is
// cut at 1 and then from 2 to the end, giving "a" and "b"; a trailing newline would show up as an
// extra empty line.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    if (text.empty())
        return lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

// Adds a COM client to the relay fixture. SetUp registers the interfaces and finds the control
// object; tests attach observers through Observe, and TearDown takes everything back in the order
// COM needs. The test thread is a single-threaded apartment, so waits for observer calls have to
// go through PumpUntil.
class ControlObjectTest : public RelayFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_hostLock.Held());
        ASSERT_EQ(S_OK, CoInitialize(NULL));
        // Read before /RegServer changes the registration, so that TearDown can put the earlier
        // state back.
        m_registration = RegistrationState::Read();
        {
            // Calls between processes need the interfaces registered for the marshaler.
            NamedLock settings(GATEHUB_SETTINGS_LOCK);
            ASSERT_EQ(0u, RunGatehub("/RegServer"));
        }
        // Set before the base set-up, because a process inherits the environment as it is when it
        // starts.
        SetEnvironmentVariableA(SERVER_INSTANCE_VARIABLE, NewInstanceTag().c_str());
        RelayFixture::SetUp();
        // A failed ASSERT in the base set-up returns from that function alone, so it has to be
        // checked for here.
        if (HasFatalFailure())
            return;
        // The control object enters the table just after the gateway starts listening.
        ComPtr<IUnknown> object;
        ASSERT_TRUE(PumpUntil([&] { return FindRunningServer(ServerMonikerDisplayName(), object.Receive()) == S_OK; }));
        ASSERT_EQ(S_OK, object.QueryInterface(IID_INyxConnectivityServer, m_server));
    }

    void TearDown() override
    {
        // Cookies exist only after Observe, so m_server is set whenever this loop has work. Tests
        // that have already seen the gateway end empty the list, since these calls would go to a
        // process that is gone.
        for (LONG cookie : m_cookies)
            m_server->RemoveObserver(cookie);
        // Released by hand because the member's own destructor would run after CoUninitialize.
        m_server.Reset();
        // Until the gateway has ended it may still call or release the observers of this
        // apartment, which must then be served: its stop waits for such a call to return.
        if (m_gateway.IsStarted() && m_gateway.SignalStop())
            PumpUntil([&] { return WaitForSingleObject(m_gateway.Handle(), 0) == WAIT_OBJECT_0; }, 20000);
        RelayFixture::TearDown();
        SetEnvironmentVariableA(SERVER_INSTANCE_VARIABLE, NULL);
        m_registration.Restore();
        // Comes last: releasing m_server and serving the observers above both need the apartment.
        CoUninitialize();
    }

    // An observer that lives as long as the fixture: the gateway holds it until it has
    // been removed and released, which may come after the test's own end.
    RecordingObserver& NewObserver()
    {
        // A list keeps its elements in place when it grows, so references given to tests and
        // pointers given to the gateway stay valid; a vector could move them.
        m_observers.emplace_back();
        return m_observers.back();
    }

    // Keeps the cookie for TearDown. A test may also remove the observer itself; TearDown then
    // repeats the removal and ignores its result.
    LONG Observe(RecordingObserver& observer)
    {
        LONG cookie = 0;
        EXPECT_EQ(S_OK, m_server->AddObserver(&observer, &cookie));
        EXPECT_NE(0, cookie);
        m_cookies.push_back(cookie);
        return cookie;
    }

    // The returned BSTR is the caller's to free. EXPECT is used because ASSERT cannot return from
    // a function with a result; after a failed call the text is still NULL and the list comes out
    // empty.
    std::vector<std::string> ClientList()
    {
        BSTR text = NULL;
        EXPECT_EQ(S_OK, m_server->GetClientConnections(&text));
        std::string result = RecordingObserver::Narrow(text);
        SysFreeString(text);
        return SplitLines(result);
    }

    std::vector<std::string> ControlList()
    {
        BSTR text = NULL;
        EXPECT_EQ(S_OK, m_server->GetControlConnections(&text));
        std::string result = RecordingObserver::Narrow(text);
        SysFreeString(text);
        return SplitLines(result);
    }

    // Control names reach the records as the gateway keeps them: in capitals.
    // ReloadConfig with the changes: the listen address stays this gateway's unless a
    // change names another, and every shared setting goes back before the lock is left.
    void Reload(const std::vector<std::pair<const char*, std::string>>& changes)
    {
        // Declared before the saved settings and so destroyed after them: the old values are back
        // before another holder of the lock can read them. ReloadConfig runs while both are alive,
        // because the changed values must be in place during the call.
        NamedLock settings(GATEHUB_SETTINGS_LOCK);
        SavedSettings saved;
        saved.Set("Gateway\\ListenMode", "1");
        saved.Set("Gateway\\ListenIPs", "127.0.0.1:" + std::to_string(m_port));
        // Applied after the two defaults, so a change with the same name replaces them.
        for (const auto& change : changes)
            saved.Set(change.first, change.second);
        EXPECT_EQ(S_OK, m_server->ReloadConfig());
    }

    // Leaves out the leading handle, which the test cannot know beforehand, and ends where the MAC
    // address field begins.
    static std::string ClientRecordPrefix(const std::string& name) { return "|0|" + name + "|10.1.2.3|"; }

    std::list<RecordingObserver> m_observers;  // destroyed after TearDown, the gateway gone
    NamedLock m_hostLock{GATEHUB_HOST_TEST_LOCK};
    RegistrationState m_registration = {};
    ComPtr<INyxConnectivityServer> m_server;
    std::vector<LONG> m_cookies;
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Opens three clients with different fields and one session, then compares both lists with what
// the peers sent.
TEST_F(ControlObjectTest, ListsAttachedClientsAndSessionsWithMaskedKeys)
{
    EXPECT_TRUE(ClientList().empty());
    EXPECT_TRUE(ControlList().empty());

    PeerPtr first = OpenClient({"CLIENT_NAME=LIST-ONE", "CLIENT_ADDR=10.1.2.3", "MACADDRESS=0011AABBCCDD"});
    PeerPtr second = OpenClient({"CLIENT_NAME=LIST-TWO", "CLIENT_ADDR=10.1.2.3", "APPTYPE=256", "DEPT=Sales"});
    Session session;
    session.client = OpenClient({"CLIENT_NAME=LIST-THREE", "CLIENT_ADDR=10.1.2.3"});
    session.clientName = "LIST-THREE";
    EstablishSession(session, "1.1", "1.1");
    ASSERT_FALSE(HasFailure());

    std::vector<std::string> clients = ClientList();
    ASSERT_EQ(3u, clients.size());
    std::string all;
    for (const std::string& record : clients) {
        all += record + "\n";
        // Seven fields have six bars between them, hence the 1 added to the count.
        EXPECT_EQ(7u, (size_t)std::count(record.begin(), record.end(), '|') + 1) << record;
        EXPECT_TRUE(Contains(record, "|********|")) << record;
        EXPECT_FALSE(Contains(record, m_key.digest)) << "the key digest must never leave the gateway";
    }
    // The newline added in the loop ties each pattern to the end of its record. LIST-ONE gave no
    // department, so its last field is empty; LIST-TWO gave no MAC address, so two bars stand side
    // by side.
    EXPECT_TRUE(Contains(all, "|0|LIST-ONE|10.1.2.3|0011AABBCCDD|********|\n")) << all;
    EXPECT_TRUE(Contains(all, "|256|LIST-TWO|10.1.2.3||********|Sales\n")) << all;

    std::vector<std::string> controls = ControlList();
    ASSERT_EQ(1u, controls.size());
    EXPECT_EQ(std::to_string(session.id) + "|RELAY-CONTROL|LIST-THREE", controls[0]);
}

TEST_F(ControlObjectTest, ObserversHearClientsAndSessionsComeAndGo)
{
    RecordingObserver& observer = NewObserver();
    LONG cookie = Observe(observer);
    // Removing an unknown cookie succeeds and must leave the real observer attached, which the
    // events awaited below confirm.
    EXPECT_EQ(S_OK, m_server->RemoveObserver(cookie + 1000)) << "a cookie never issued";

    Session session;
    session.client = OpenClient({"CLIENT_NAME=OBSERVED", "CLIENT_ADDR=10.1.2.3"});
    session.clientName = "OBSERVED";
    ASSERT_TRUE(PumpUntil([&] { return observer.Of("OnClientConnected").size() == 1; }));
    std::string connected = observer.Of("OnClientConnected")[0];
    // No MAC address was sent, so the prefix's last bar is followed directly by the bar before the
    // masked key.
    EXPECT_TRUE(Contains(connected, ClientRecordPrefix("OBSERVED") + "|********|")) << connected;
    // The text before the first bar is the client's handle: "5|0|OBSERVED|..." gives "5". The
    // disconnect record must carry the same one.
    std::string handle = connected.substr(0, connected.find('|'));

    EstablishSession(session, "1.1", "1.1");
    ASSERT_FALSE(HasFailure());
    std::string sessionRecord = std::to_string(session.id) + "|RELAY-CONTROL|OBSERVED";
    ASSERT_TRUE(PumpUntil([&] { return observer.Of("OnControlConnected").size() == 1; }));
    EXPECT_EQ(sessionRecord, observer.Of("OnControlConnected")[0]);

    // Ends the session while the client stays connected, so the control's event can be checked
    // apart from the client's.
    session.control->SendPost(Body({"CMD=HANGUP", "CONNECTION_ID=" + std::to_string(session.id)}));
    ASSERT_TRUE(PumpUntil([&] { return observer.Of("OnControlDisconnected").size() == 1; }));
    EXPECT_EQ(sessionRecord, observer.Of("OnControlDisconnected")[0]);

    session.client->Drop();
    ASSERT_TRUE(PumpUntil([&] { return observer.Of("OnClientDisconnected").size() == 1; }));
    EXPECT_EQ(handle + "|0|OBSERVED", observer.Of("OnClientDisconnected")[0]);

    // Once removed, the observer hears nothing more.
    EXPECT_EQ(S_OK, m_server->RemoveObserver(cookie));
    size_t heard = observer.calls.size();
    PeerPtr late = OpenClient({"CLIENT_NAME=UNHEARD", "CLIENT_ADDR=10.1.2.3"});
    // Silence cannot be waited for, so a second observer shows when the event has gone out. It is
    // added after the client connected and before the drop, so it hears the disconnect alone,
    // while the removed observer's count must not have changed.
    RecordingObserver& witness = NewObserver();
    Observe(witness);
    late->Drop();
    ASSERT_TRUE(PumpUntil([&] { return witness.Of("OnClientDisconnected").size() == 1; }));
    EXPECT_EQ(heard, observer.calls.size());
    EXPECT_TRUE(witness.Of("OnClientConnected").empty()) << "attached before the observer was added";
}

TEST_F(ControlObjectTest, QuitStopsTheProgramAndTellsEveryObserver)
{
    RecordingObserver& first = NewObserver();
    RecordingObserver& second = NewObserver();
    Observe(first);
    Observe(second);
    EXPECT_EQ(S_OK, m_server->Quit());
    // Quit returns before the notices need to have arrived, so messages are served until both
    // observers have exactly one.
    ASSERT_TRUE(PumpUntil(
        [&] { return first.Of("OnServerStopped").size() == 1 && second.Of("OnServerStopped").size() == 1; }, 20000));
    EXPECT_EQ("0", first.Of("OnServerStopped")[0]);
    ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(m_gateway.Handle(), 0) == WAIT_OBJECT_0; }, 20000));
    EXPECT_EQ(0u, m_gateway.Process().ExitCode());
    m_gateway.Process().Close();
    // The process has ended, so TearDown must not try to remove observers from it.
    m_cookies.clear();
    ComPtr<IUnknown> gone;
    // MK_E_UNAVAILABLE means that the Running Object Table has no entry under this name any more.
    EXPECT_EQ(MK_E_UNAVAILABLE, FindRunningServer(ServerMonikerDisplayName(), gone.Receive()));
}

// An observer whose program no longer serves its calls (hung or suspended): here this
// apartment, which serves nothing while the fixture's stop waits for the gateway's end. The
// gateway's stop ends the client, and calls the observer for that and for the stop itself.
TEST_F(ControlObjectTest, AnObserverThatNoLongerAnswersCannotHoldTheStop)
{
    RecordingObserver& observer = NewObserver();
    Observe(observer);
    PeerPtr client = OpenClient({"CLIENT_NAME=UNANSWERED", "CLIENT_ADDR=10.1.2.3"});
    // Shows that calls reach the observer before the thread stops serving them.
    ASSERT_TRUE(PumpUntil([&] { return observer.Of("OnClientConnected").size() == 1; }));
    // Unlike TearDown's wait in PumpUntil, this one serves no messages, which is what makes the
    // observer unresponsive.
    StopGateway();
    m_cookies.clear();
}

TEST_F(ControlObjectTest, ReloadConfigSendsTheNewIntervalToClientsOnly)
{
    PeerPtr client = OpenClient({"CLIENT_NAME=RELOAD-CLIENT", "CLIENT_ADDR=10.1.2.3"});
    PeerPtr agent = OpenClient({"CLIENT_NAME=RELOAD-AGENT", "CLIENT_ADDR=10.1.2.3", "APPTYPE=256"});
    Session session;
    EstablishSession(session, "1.1", "1.1");
    ASSERT_FALSE(HasFailure());

    Reload({{"Gateway\\CMPI", "77"}});
    // Covers a plain client, an agent of type 256 and the client inside a session; each must get
    // the new value as the text "77".
    for (WirePeer* peer : {client.get(), agent.get(), session.client.get()}) {
        WireMessage update = peer->Expect("CONFIG_UPDATE");
        EXPECT_EQ("77", update.Field("CMPI")) << testing::PrintToString(update);
    }
    // Checked after the three updates have come in, when the reload has visibly taken effect.
    EXPECT_TRUE(session.control->NothingPending()) << "controls get no CONFIG_UPDATE";
}

TEST_F(ControlObjectTest, ReloadConfigTakesNewKeysAndDropsRemovedOnes)
{
    TestKey added = AddKey();
    PeerPtr refused = NewPeer();
    // The new key is already stored, but the running gateway still works with the keys it loaded
    // earlier, so the open is refused with -1.
    refused->SendPost(OpenBody({"CLIENT_NAME=NEW-KEY", "CLIENT_ADDR=10.1.2.3"}, &added));
    EXPECT_EQ("-1", refused->Expect("OPEN_REPLY").Field("RESULT")) << "not loaded before the reload";

    ASSERT_EQ(ERROR_SUCCESS,
              RegDeleteKeyA(HKEY_LOCAL_MACHINE,
                            GatewayListPath(GATEWAY_ROOT_KEY "\\" GATEWAY_KEYS_SUBKEY, m_otherKey.id.c_str()).c_str()));
    // No setting is changed here; the call is what makes the gateway take in the added key and the
    // deleted one together.
    Reload({});
    OpenClient({"CLIENT_NAME=NEW-KEY", "CLIENT_ADDR=10.1.2.3"}, &added);
    PeerPtr removed = NewPeer();
    removed->SendPost(OpenBody({"CLIENT_NAME=OLD-KEY", "CLIENT_ADDR=10.1.2.3"}, &m_otherKey));
    EXPECT_EQ("-1", removed->Expect("OPEN_REPLY").Field("RESULT"));
    // A refused open also ends the connection, with nothing sent after the reply.
    EXPECT_TRUE(removed->ClosesWithNothingMore());
}

TEST_F(ControlObjectTest, ReloadConfigWithNewListenAddressesEndsConnectionsAndMoves)
{
    PeerPtr client = OpenClient({"CLIENT_NAME=MOVING", "CLIENT_ADDR=10.1.2.3"});
    int oldPort = m_port;
    int newPort = FreeLoopbackPort();
    ASSERT_NE(0, newPort);
    // Has to change before Reload, which builds the listen address from m_port; the old number is
    // kept for the check below.
    m_port = newPort;
    Reload({});
    EXPECT_TRUE(client->ClosesWithNothingMore());
    // Waiting for the new port first means that the move is under way before the old port is
    // tested for refusal.
    EXPECT_TRUE(::WaitUntilListening(newPort, m_gateway.Handle()));
    EXPECT_FALSE(CanConnect(oldPort));
    OpenClient({"CLIENT_NAME=MOVED", "CLIENT_ADDR=10.1.2.3"});
}

}  // namespace
