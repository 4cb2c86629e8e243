/*
 * Builds one security descriptor from the SDDL text and hands out a pointer to static attributes
 * that refer to it. An INIT_ONCE lets the first call do the conversion while others wait; freeing
 * resets it, so a later call builds the descriptor again.
 */
#include "SharedSecurity.h"

#include <sddl.h>

namespace {
// Protected DACL: System (SY) and Administrators (BA) get generic all, nobody else anything.
const char kSharedObjectSddl[] = "D:P(A;;GA;;;SY)(A;;GA;;;BA)";

SECURITY_ATTRIBUTES g_attributes;
PSECURITY_DESCRIPTOR g_descriptor;
INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK BuildDescriptor(PINIT_ONCE, PVOID, PVOID*)
{
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA(kSharedObjectSddl, SDDL_REVISION_1, &g_descriptor,
                                                             nullptr)) {
        g_attributes.nLength = sizeof(g_attributes);
        g_attributes.lpSecurityDescriptor = g_descriptor;
        g_attributes.bInheritHandle = FALSE;
    }
    // TRUE even after a failed conversion: the INIT_ONCE counts as done, and later calls return
    // null without another try.
    return TRUE;
}
}  // namespace

SECURITY_ATTRIBUTES* SharedObjectSecurity()
{
    InitOnceExecuteOnce(&g_once, BuildDescriptor, nullptr, nullptr);
    return g_descriptor ? &g_attributes : nullptr;
}

// Call this when no thread still uses the attributes: pointers handed out earlier then lead to
// cleared ones.
void FreeSharedObjectSecurity()
{
    if (g_descriptor) {
        LocalFree(g_descriptor);
        g_descriptor = nullptr;
        g_attributes = SECURITY_ATTRIBUTES{};
    }
    g_once = INIT_ONCE_STATIC_INIT;
}
