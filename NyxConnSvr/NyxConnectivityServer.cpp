/*
 * Runs the gateway on behalf of one COM object and passes its events on to observers.
 * FinalConstruct claims the machine-wide mutex, starts the call thread, subscribes to the events
 * and starts the gateway, in that order; Shutdown undoes this and may be called again. An event
 * arrives in OnGatewayEvent on the main thread, becomes text there, and travels as a queued
 * closure to the call thread, which calls each observer. The observer table is held by shared
 * pointer, so closures can outlive the object.
 */
#include "NyxConnectivityServer.h"

#include "ConnectionRecords.h"
#include "EventManager.h"
#include "EventQueue.h"
#include "GatewayConnectionInfo.h"
#include "GatewayFacade.h"
#include "RotMoniker.h"
#include "SharedSecurity.h"
#include "TraceClient.h"

#include <set>

namespace {

// The constructor copies this, so a change affects only objects created afterwards.
ControlObjectHost s_object_host = {nullptr, nullptr, 0};
// Observer cookies of the whole process; the first is 1.
volatile LONG s_last_observer_cookie = 0;

// How long a stop waits for the observers to hear it and be released. An observer whose
// program no longer serves its calls is left with the call thread, which ends with the process.
const DWORD kObserverStopWaitMs = 5000;

// Registering and unregistering both walk this array, which keeps the two in step when an event is
// added.
const DWORD kGatewayEvents[] = {
    EV_GW_CLIENT_CONNECTED,         EV_GW_CLIENT_DISCONNECTED,  EV_GW_CLIENT_UPDATED,
    EV_GW_CONTROL_CONNECTED,        EV_GW_CONTROL_DISCONNECTED, EV_GW_ALL_CONTROLS_DISCONNECTED,
    EV_GW_ALL_CLIENTS_DISCONNECTED,
};

}  // namespace

// The observers, shared by the object and its call thread. The map is the call thread's
// alone: observers are made, called and released there. The cookies still registered are
// also the object's, so that a removal counts at once, for calls already queued too.
struct ObserverTable {
    // Guards the registered set only; the observers map needs no lock because a single thread
    // touches it.
    zorb2::CCriticalSection lock;
    std::set<DWORD> registered;
    std::map<DWORD, ComPtr<INyxConnectivityServerObserver>> observers;

    // The lock is let go before the answer is used, so no observer is ever called under it and one
    // may remove itself from inside its own call.
    bool IsRegistered(DWORD cookie)
    {
        CSingleLock locked(&lock, true);
        return registered.count(cookie) != 0;
    }
};

void SetControlObjectHost(const ControlObjectHost& host)
{
    s_object_host = host;
}

CNyxConnectivityServer::CNyxConnectivityServer()
    : m_observers(std::make_shared<ObserverTable>()),
      m_rot_cookie(0),
      m_gateway_started(false),
      m_gateway_created(false),
      m_event_manager_cookie(0),
      m_events_registered(false),
      m_shut_down(false),
      m_host(s_object_host)
{
}

STDMETHODIMP CNyxConnectivityServer::QueryInterface(REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, IID_INyxConnectivityServer)) {
        *ppv = static_cast<INyxConnectivityServer*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT CNyxConnectivityServer::FinalConstruct()
{
    // An existing mutex that we may not open counts as another instance too.
    std::string name = ServerMutexName();
    HANDLE mutex = CreateMutexA(SharedObjectSecurity(), FALSE, name.c_str());
    // Has to be read before anything else can overwrite it: CreateMutexA returns a valid handle
    // for an existing mutex too, and only the error code tells the cases apart.
    DWORD error = GetLastError();
    m_mutex.Reset(mutex);
    if (!m_mutex.IsValid() || error == ERROR_ALREADY_EXISTS) {
        if (m_mutex.IsValid() || error == ERROR_ACCESS_DENIED)
            TracePrintf("Another instance of NyxConnectivityServer is ALREADY running!\n");
        else
            TracePrintf("CNyxConnectivityServer::FinalConstruct - CreateMutex FAILED (error %lu)\n",
                        (unsigned long)error);
        // Giving up the handle at once keeps this failed object from holding the name in existence
        // after the other instance has ended.
        m_mutex.Close();
        return E_FAIL;
    }
    // The thread comes before the events, whose handler posts to it, and the events come before
    // the gateway, so that its first connections are already heard.
    if (!m_observer_calls.Start())
        return E_OUTOFMEMORY;
    RegisterGatewayEvents();
    StartGateway();
    return S_OK;
}

void CNyxConnectivityServer::FinalRelease()
{
    // The mutex is closed only after the gateway has stopped, so a new instance cannot start one
    // beside it.
    Shutdown();
    m_mutex.Close();
}

void CNyxConnectivityServer::RegisterGatewayEvents()
{
    if (m_events_registered || !m_host.events || !m_host.queue)
        return;
    // The manager keeps the plain this pointer, so the object must unregister before it is
    // destroyed. Naming the queue makes the handler run where the queue is dispatched.
    for (DWORD eventId : kGatewayEvents)
        m_host.events->Register(eventId, OnGatewayEvent, EV_CANPOST, m_host.queue, (void*)this);
    m_events_registered = true;
}

// Deliveries still queued for the object run now, on this thread, so that the queue is
// empty before the host destroys it.
void CNyxConnectivityServer::UnregisterGatewayEvents()
{
    if (!m_events_registered)
        return;
    for (DWORD eventId : kGatewayEvents)
        m_host.events->Unregister(eventId, OnGatewayEvent, EV_CANPOST, (void*)this);
    m_events_registered = false;
}

void CNyxConnectivityServer::StartGateway()
{
    // Set before the attempt, so that Shutdown calls GatewayStop even after a failed start.
    m_gateway_created = true;
    if (GatewayStart()) {
        m_gateway_started = true;
        if (m_host.events && !GatewayAttachEventManager(m_host.events, &m_event_manager_cookie))
            m_event_manager_cookie = 0;
    }
    // Done even when the gateway did not start, so that clients can still find the object, for
    // instance to call Quit.
    RegisterInRunningObjectTable();
}

void CNyxConnectivityServer::RegisterInRunningObjectTable()
{
    ComPtr<IRunningObjectTable> table;
    HRESULT hr = GetRunningObjectTable(0, table.Receive());
    if (FAILED(hr)) {
        TracePrintf("GetRunningObjectTable FAILED (hr=0x%08lx\n", (unsigned long)hr);
        return;
    }
    ComPtr<IMoniker> moniker;
    hr = CreateServerMoniker(ServerMonikerDisplayName(), moniker.Receive());
    if (FAILED(hr)) {
        TracePrintf("CreateFileMoniker FAILED (hr=0x%08lx\n", (unsigned long)hr);
        return;
    }
    IUnknown* self = static_cast<INyxConnectivityServer*>(this);
    // The table holds a strong reference under this flag, so the object lives on without clients
    // until it is revoked. Windows may refuse the any-client flag; the second attempt then
    // registers without it. Failing both is only traced, and the object keeps working for those
    // who already have it.
    hr = table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE | ROTFLAGS_ALLOWANYCLIENT, self, moniker.Get(), &m_rot_cookie);
    if (FAILED(hr))
        hr = table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, self, moniker.Get(), &m_rot_cookie);
    if (FAILED(hr)) {
        m_rot_cookie = 0;
        TracePrintf("IRunningObjectTable::Register FAILED (hr=0x%08lx\n", (unsigned long)hr);
    }
}

void CNyxConnectivityServer::RevokeFromRunningObjectTable()
{
    // Zero stands for no entry, both before registration and after a revoke or a failed attempt.
    if (!m_rot_cookie)
        return;
    ComPtr<IRunningObjectTable> table;
    if (SUCCEEDED(GetRunningObjectTable(0, table.Receive())))
        table->Revoke(m_rot_cookie);
    m_rot_cookie = 0;
}

void CNyxConnectivityServer::Shutdown()
{
    // The host calls this directly and FinalRelease calls it again. Setting the flag before any
    // work also makes an AddObserver that arrives during the shutdown return without touching the
    // call thread.
    if (m_shut_down)
        return;
    m_shut_down = true;
    // The caller holds a reference: revoking only drops the table's.
    RevokeFromRunningObjectTable();
    if (m_gateway_created) {
        // A zero cookie means the event manager was never attached, so there is nothing to detach.
        if (m_gateway_started && m_event_manager_cookie)
            GatewayDetachEventManager(m_event_manager_cookie);
        m_event_manager_cookie = 0;
        GatewayStop();
        m_gateway_started = false;
        m_gateway_created = false;
    }
    // Deliveries still waiting are turned into observer calls here, ahead of the stop notice,
    // which is therefore the last thing an observer hears. The notice in turn must be posted
    // before StopObserverCalls queues the clearing of the map.
    UnregisterGatewayEvents();
    FireServerStopped(0);
    StopObserverCalls();
}

// The observers are released on their thread, after every call queued before; then the
// thread ends, or is left when it is still in a call at the end of the wait.
void CNyxConnectivityServer::StopObserverCalls()
{
    // The closure captures its own reference to the table, not this: a thread left in a call may
    // still use the table after the object is gone.
    std::shared_ptr<ObserverTable> table = m_observers;
    m_observer_calls.Post([table] { table->observers.clear(); });
    if (!m_observer_calls.Stop(kObserverStopWaitMs))
        TracePrintf("CNyxConnectivityServer::Shutdown - an observer did not answer; its call is left\n");
}

STDMETHODIMP CNyxConnectivityServer::Quit()
{
    // Only asks for the stop: the message ends the host's MessageLoop, and RunMain then calls
    // Shutdown, so the caller gets its answer before the gateway stops.
    PostThreadMessageA(m_host.mainThreadId, WM_QUIT, 0, 0);
    return S_OK;
}

STDMETHODIMP CNyxConnectivityServer::AddObserver(INyxConnectivityServerObserver* observer, LONG* observerId)
{
    if (!observerId)
        return E_POINTER;
    *observerId = 0;
    if (!observer)
        return E_POINTER;
    // The increment returns the new value and is atomic, so no two observers share a cookie, and 0
    // remains free to mean failure.
    DWORD cookie = (DWORD)InterlockedIncrement(&s_last_observer_cookie);
    *observerId = (LONG)cookie;
    // Once shut down, no observer is called any more.
    if (m_shut_down)
        return S_OK;
    IStream* marshalled = nullptr;
    // The pointer is valid only in this apartment, so it crosses to the call thread as a
    // marshalled stream. Unmarshalling there yields a pointer that thread may call, and also
    // releases the stream.
    HRESULT hr = CoMarshalInterThreadInterfaceInStream(IID_INyxConnectivityServerObserver, observer, &marshalled);
    if (FAILED(hr)) {
        *observerId = 0;
        return hr;
    }
    std::shared_ptr<ObserverTable> table = m_observers;
    {
        CSingleLock lock(&table->lock, true);
        // The cookie is entered before the post, so an event right after this call already finds
        // the set non-empty and queues behind the closure that stores the observer.
        table->registered.insert(cookie);
    }
    bool posted = m_observer_calls.Post([table, cookie, marshalled] {
        ComPtr<INyxConnectivityServerObserver> taken;
        if (SUCCEEDED(CoGetInterfaceAndReleaseStream(marshalled, IID_INyxConnectivityServerObserver,
                                                     taken.ReceiveVoid())))
            table->observers[cookie] = taken;
    });
    // The stream still holds a reference to the observer; unmarshalling it into a temporary
    // releases both.
    if (!posted) {
        ComPtr<INyxConnectivityServerObserver> dropped;
        CoGetInterfaceAndReleaseStream(marshalled, IID_INyxConnectivityServerObserver, dropped.ReceiveVoid());
    }
    return S_OK;
}

STDMETHODIMP CNyxConnectivityServer::RemoveObserver(LONG observerId)
{
    DWORD cookie = (DWORD)observerId;
    std::shared_ptr<ObserverTable> table = m_observers;
    {
        CSingleLock lock(&table->lock, true);
        // An unknown or already removed cookie is no error. Once it is erased here, calls queued
        // earlier skip the observer, although its pointer stays in the map until the posted
        // closure runs.
        if (!table->registered.erase(cookie))
            return S_OK;
    }
    // Releasing a remote observer is a call: its thread makes it.
    m_observer_calls.Post([table, cookie] { table->observers.erase(cookie); });
    return S_OK;
}

STDMETHODIMP CNyxConnectivityServer::GetClientConnections(BSTR* result)
{
    if (!result)
        return E_POINTER;
    NyxClientConnectionList list;
    // The list is taken afresh on each call. The string made from it belongs to the caller, who
    // frees it with SysFreeString.
    GatewayGetClientConnections(list);
    return ClientListText(list, result);
}

STDMETHODIMP CNyxConnectivityServer::GetControlConnections(BSTR* result)
{
    if (!result)
        return E_POINTER;
    NyxControlConnectionList list;
    GatewayGetControlConnections(list);
    return ControlListText(list, result);
}

STDMETHODIMP CNyxConnectivityServer::ReloadConfig()
{
    GatewayReloadConfig();
    return S_OK;
}

void CNyxConnectivityServer::CallObservers(std::function<void(INyxConnectivityServerObserver*)> call)
{
    std::shared_ptr<ObserverTable> table = m_observers;
    {
        CSingleLock lock(&table->lock, true);
        // Spares the post when nobody listens. An observer added after this point enters the map
        // behind the queued call and so does not hear this event.
        if (table->registered.empty())
            return;
    }
    // In cookie order; an observer removed meanwhile, also from inside a call, is skipped.
    m_observer_calls.Post([table, call] {
        for (auto& entry : table->observers)
            if (table->IsRegistered(entry.first))
                call(entry.second.Get());
    });
}

void CNyxConnectivityServer::FireRecord(const std::wstring& record,
                                        HRESULT (STDMETHODCALLTYPE INyxConnectivityServerObserver::*method)(BSTR))
{
    // The record is captured by value because the event data may be released before the closure
    // runs. Each observer gets a string of its own, freed once its call returns; if it cannot be
    // made, that observer misses this event.
    CallObservers([record, method](INyxConnectivityServerObserver* observer) {
        BSTR text = SysAllocStringLen(record.data(), (UINT)record.size());
        if (!text)
            return;
        (observer->*method)(text);
        SysFreeString(text);
    });
}

void CNyxConnectivityServer::FireNoArgument(HRESULT (STDMETHODCALLTYPE INyxConnectivityServerObserver::*method)())
{
    CallObservers([method](INyxConnectivityServerObserver* observer) { (observer->*method)(); });
}

void CNyxConnectivityServer::FireServerStopped(LONG reason)
{
    CallObservers([reason](INyxConnectivityServerObserver* observer) { observer->OnServerStopped(reason); });
}

int CNyxConnectivityServer::OnGatewayEvent(DWORD eventId, ZorbEventData* data, void* user)
{
    CNyxConnectivityServer* self = static_cast<CNyxConnectivityServer*>(user);
    // Both casts are made ahead of the switch, but a case uses only the pointer that fits its
    // event. Events without data skip the record, and the two "all disconnected" events need none.
    // Formatting happens here, while the data is still held.
    NyxClientConnectionInfo* client = static_cast<NyxClientConnectionInfo*>(data);
    NyxControlConnectionInfo* control = static_cast<NyxControlConnectionInfo*>(data);
    switch (eventId) {
    case EV_GW_CLIENT_CONNECTED:
        if (client)
            self->FireRecord(FormatClientRecord(*client), &INyxConnectivityServerObserver::OnClientConnected);
        break;
    case EV_GW_CLIENT_DISCONNECTED:
        if (client)
            self->FireRecord(FormatClientGoneRecord(*client), &INyxConnectivityServerObserver::OnClientDisconnected);
        break;
    case EV_GW_CLIENT_UPDATED:
        if (client)
            self->FireRecord(FormatClientRecord(*client), &INyxConnectivityServerObserver::OnClientUpdated);
        break;
    case EV_GW_CONTROL_CONNECTED:
        if (control)
            self->FireRecord(FormatControlRecord(*control), &INyxConnectivityServerObserver::OnControlConnected);
        break;
    case EV_GW_CONTROL_DISCONNECTED:
        if (control)
            self->FireRecord(FormatControlRecord(*control), &INyxConnectivityServerObserver::OnControlDisconnected);
        break;
    case EV_GW_ALL_CLIENTS_DISCONNECTED:
        self->FireNoArgument(&INyxConnectivityServerObserver::OnAllClientsDisconnected);
        break;
    case EV_GW_ALL_CONTROLS_DISCONNECTED:
        self->FireNoArgument(&INyxConnectivityServerObserver::OnAllControlsDisconnected);
        break;
    }
    // The reference the manager took for this handler.
    if (data && (eventId & EV_ADDREF))
        data->ReleaseFor(user);
    return 1;
}
