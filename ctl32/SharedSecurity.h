// Security attributes for named kernel objects that other processes and sessions open
// (mutexes, events, mappings) and for the Support\ reports: full access for the local
// System account and the local Administrators group only; handles are not inheritable.
#pragma once

#include <windows.h>

// The process's one descriptor, built on first use; null when it cannot be built.
SECURITY_ATTRIBUTES* SharedObjectSecurity();
void FreeSharedObjectSecurity();
