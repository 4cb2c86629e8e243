// The process's COM security: calls are admitted from the local System account and the
// local Administrators group only.
#include "GatehubModule.h"

#include "ComSecurity.h"

HRESULT CGatehubModule::InitializeSecurity()
{
    return InitializeAdminOnlyComSecurity();
}
