// An in-process COM server (a DLL): its class objects for DllGetClassObject, whether it may
// be unloaded, and its registration. Each class of the module's table that names a ProgID
// "Library.Class.1" is registered under that ProgID, its version-independent form
// "Library.Class" and its CLSID key, whose InprocServer32 is the module's own path; the
// type library follows. Unregistering removes exactly these keys and the library.
#pragma once

#include "ComModule.h"
#include "RegistryScript.h"

// The keys of one class (HKEY_CLASSES_ROOT relative).
RegistryScript InprocClassScript(const ComClassEntry& entry, const std::string& modulePath, REFGUID libid);

// DllRegisterServer and DllUnregisterServer of the module.
HRESULT RegisterInprocServer(ComServerModule& module);
HRESULT UnregisterInprocServer(ComServerModule& module);

// DllCanUnloadNow of the module: S_OK once no object or server lock is left.
inline HRESULT CanUnloadInprocServer(const ComServerModule& module)
{
    return module.GetLockCount() == 0 ? S_OK : S_FALSE;
}
