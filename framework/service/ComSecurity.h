// The COM security of a service process: calls are admitted from the local System account
// and the local Administrators group only, with packet-level authentication and
// impersonation. Call once, after CoInitialize and before the class objects are registered.
#pragma once

#include <objbase.h>

HRESULT InitializeAdminOnlyComSecurity();
