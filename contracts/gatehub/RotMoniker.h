// Where local programs find the running gateway: the control object's entry in the Running
// Object Table under the display name "NyxConnectivityServerMoniker:", and the mutex that
// keeps a second gateway from starting.
//
// Both sides make the moniker themselves from the display name (a file moniker of that
// text): parsing the name needs a class that handles it, which not every COM runtime
// finds. The looking-up side also compares the display names of the table's entries, so
// an entry registered under any moniker of that name is found.
//
// GATEHUB_INSTANCE in the environment (letters, digits, '.', '-' and '_'; anything else is
// dropped) extends both names, so that gateways run side by side by tests neither refuse
// nor find each other. Without it the names are exactly the ones above.
#pragma once

#include <objbase.h>

#include <string>

extern const char SERVER_MONIKER_NAME[];  // "NyxConnectivityServerMoniker:"
extern const char SERVER_MUTEX_NAME[];    // "Global\NyxConnectivityServerMutex"
extern const char SERVER_INSTANCE_VARIABLE[];

// The cleaned GATEHUB_INSTANCE text, empty when unset.
std::string ServerInstanceTag();
// SERVER_MONIKER_NAME, followed by the tag when there is one.
std::string ServerMonikerDisplayName();
// SERVER_MUTEX_NAME, followed by "." and the tag when there is one.
std::string ServerMutexName();

HRESULT CreateServerMoniker(const std::string& displayName, IMoniker** ppMoniker);
// The running object of that display name, with a reference of the caller's;
// MK_E_UNAVAILABLE when the table holds none.
HRESULT FindRunningServer(const std::string& displayName, IUnknown** ppObject);
// Asks the running object of that display name to read its configuration again: its
// ReloadConfig method, called through the dual interface's dispatch side, which the
// system's own proxy carries (the typed side would need the gateway's type library
// registered, which a gateway run as a plain process has not done). MK_E_UNAVAILABLE when
// the table holds none, else the failure of the lookup or of the call.
HRESULT ReloadRunningServer(const std::string& displayName);
