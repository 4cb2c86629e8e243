// CNyxConnectivityServer: the gateway's control object. Creating it starts the gateway and
// enters it in the Running Object Table; its shutdown stops the gateway. Local programs
// use it to stop the program, reload the settings, list clients and sessions, and to
// register observers that hear of clients and sessions as they come and go. A named mutex
// keeps a second object, and so a second gateway, from starting on the machine.
//
// The object lives in the single-threaded apartment of the host's main thread: interface
// calls arrive there through the message loop, and gateway events through the main
// thread's event queue. The observers are called, and released, on a call thread of their
// own, in the order of the events: an observer that no longer answers cannot hold the main
// thread, whose stop waits for that thread a bounded time only.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ComCallThread.h"
#include "ComModule.h"
#include "Handles.h"
#include "RefPtr.h"
#include "gatehub_idl.h"
#include "zorbthread.h"

class EventManager;
class EventQueue;
class ZorbEventData;
struct ObserverTable;

// What the host gives the object before creating it: the event manager, the main
// thread's queue (both may be null: then no event reaches observers) and the main thread.
struct ControlObjectHost {
    EventManager* events;
    EventQueue* queue;
    DWORD mainThreadId;
};
void SetControlObjectHost(const ControlObjectHost& host);

class CNyxConnectivityServer : public ComDispatch<INyxConnectivityServer, &IID_INyxConnectivityServer>,
                               public ComObjectBase {
public:
    CNyxConnectivityServer();

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override { return InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override { return InternalRelease(); }

    // INyxConnectivityServer
    STDMETHOD(Quit)() override;
    STDMETHOD(AddObserver)(INyxConnectivityServerObserver* observer, LONG* observerId) override;
    STDMETHOD(RemoveObserver)(LONG observerId) override;
    STDMETHOD(GetClientConnections)(BSTR* result) override;
    STDMETHOD(GetControlConnections)(BSTR* result) override;
    STDMETHOD(ReloadConfig)() override;

    // E_FAIL when another instance holds the mutex.
    HRESULT FinalConstruct() override;
    void FinalRelease() override;
    // Leaves the table, stops the gateway and tells every observer (once).
    void Shutdown();

private:
    void RegisterGatewayEvents();
    void UnregisterGatewayEvents();
    void StartGateway();
    void RegisterInRunningObjectTable();
    void RevokeFromRunningObjectTable();
    static int OnGatewayEvent(DWORD eventId, ZorbEventData* data, void* user);

    // Queues the call for the observers registered when it runs; none when there is none now.
    void CallObservers(std::function<void(INyxConnectivityServerObserver*)> call);
    void StopObserverCalls();
    void FireRecord(const std::wstring& record,
                    HRESULT (STDMETHODCALLTYPE INyxConnectivityServerObserver::*method)(BSTR));
    void FireNoArgument(HRESULT (STDMETHODCALLTYPE INyxConnectivityServerObserver::*method)());
    void FireServerStopped(LONG reason);

    std::shared_ptr<ObserverTable> m_observers;
    ComCallThread m_observer_calls;
    DWORD m_rot_cookie;
    KernelHandle m_mutex;
    bool m_gateway_started;
    bool m_gateway_created;
    DWORD m_event_manager_cookie;
    bool m_events_registered;
    bool m_shut_down;
    ControlObjectHost m_host;
};
