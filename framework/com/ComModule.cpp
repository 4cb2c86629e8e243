/*
 * Implements the server side of COM for one process: a lock count, class objects made from a
 * table, and a cached type library. Init publishes the module through a global pointer, which
 * objects, class factories and dispatch code use to reach it. A client's request goes from a class
 * object to the table's creation function, and the new object holds a lock until it is deleted.
 * Term withdraws the class objects and the cache, and must come after the last object that should
 * still be counted.
 */
#include "ComModule.h"

#include <stdio.h>

namespace {

ComServerModule* s_pModule = nullptr;

std::wstring Widen(const std::string& text)
{
    // With -1 as the length the count includes the closing null: "abc" gives 4, and the resize
    // below leaves 3. A failed conversion gives 0 and ends as an empty string.
    int count = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(count > 0 ? count : 1, L'\0');
    if (count > 0)
        MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], count);
    wide.resize(wide.size() - 1);
    return wide;
}

}  // namespace

std::string GuidText(REFGUID guid)
{
    // The text is 38 characters, 32 digits with four hyphens and two braces, so 39 bytes with its
    // null fit.
    char text[40];
    snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned long)guid.Data1,
             guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
             guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

ComServerModule::ComServerModule() : m_classes(nullptr), m_hInstance(nullptr), m_libid(GUID_NULL), m_nLocks(0)
{
    InitializeCriticalSection(&m_typeLock);
}

ComServerModule::~ComServerModule()
{
    // Term enters the critical section, so it has to run before the section is deleted.
    Term();
    DeleteCriticalSection(&m_typeLock);
}

void ComServerModule::Init(const ComClassEntry* classes, HINSTANCE instance, const GUID& libid)
{
    m_classes = classes;
    m_hInstance = instance;
    m_libid = libid;
    char path[MAX_PATH] = "";
    GetModuleFileNameA(instance, path, sizeof path);
    m_path = path;
    // Published last, so that Current never hands out a module whose path and table are not yet
    // set.
    s_pModule = this;
}

void ComServerModule::Term()
{
    RevokeClassObjects();
    EnterCriticalSection(&m_typeLock);
    m_typeInfos.clear();
    m_typeLib.Reset();
    LeaveCriticalSection(&m_typeLock);
    // Leaves the pointer alone if another module's Init has replaced it since.
    if (s_pModule == this)
        s_pModule = nullptr;
}

ComServerModule* ComServerModule::Current()
{
    return s_pModule;
}

LONG ComServerModule::Lock()
{
    return InterlockedIncrement(&m_nLocks);
}

LONG ComServerModule::Unlock()
{
    LONG count = InterlockedDecrement(&m_nLocks);
    // Tests the value this decrement returned, since another thread may change m_nLocks meanwhile.
    // The hook runs at each return to 0, not just once.
    if (count == 0)
        OnLastUnlock();
    return count;
}

HRESULT ComServerModule::RegisterClassObjects(DWORD context, DWORD flags)
{
    for (const ComClassEntry* entry = m_classes; entry && entry->pclsid; ++entry) {
        // COM holds its own reference to a registered class object.
        ComPtr<ComClassFactory> factory = ComPtr<ComClassFactory>::Adopt(new ComClassFactory(entry->pfnCreate));
        DWORD cookie = 0;
        HRESULT hr = CoRegisterClassObject(*entry->pclsid, factory.Get(), context, flags, &cookie);
        if (FAILED(hr)) {
            // Registration is all or nothing: if the third class fails, the cookies of the first
            // two are revoked. The failed one has no cookie to add.
            RevokeClassObjects();
            return hr;
        }
        m_classCookies.push_back(cookie);
    }
    return S_OK;
}

HRESULT ComServerModule::GetClassObject(REFCLSID clsid, REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    for (const ComClassEntry* entry = m_classes; entry && entry->pclsid; ++entry) {
        if (!IsEqualCLSID(clsid, *entry->pclsid))
            continue;
        // The factory starts with one reference, which the smart pointer adopts. QueryInterface
        // adds the caller's, so after the return the caller holds the sole one; if the interface
        // is refused, the factory is deleted.
        ComPtr<ComClassFactory> factory = ComPtr<ComClassFactory>::Adopt(new ComClassFactory(entry->pfnCreate));
        return factory->QueryInterface(iid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

void ComServerModule::RevokeClassObjects()
{
    for (DWORD cookie : m_classCookies)
        CoRevokeClassObject(cookie);
    m_classCookies.clear();
}

HRESULT ComServerModule::GetTypeLib(ITypeLib** ppLib)
{
    if (!ppLib)
        return E_POINTER;
    *ppLib = nullptr;
    EnterCriticalSection(&m_typeLock);
    HRESULT hr = S_OK;
    // REGKIND_NONE loads the library without registering it. A failed load leaves the pointer
    // empty, so the next call tries again.
    if (!m_typeLib)
        hr = LoadTypeLibEx(Widen(m_path).c_str(), REGKIND_NONE, m_typeLib.Receive());
    if (SUCCEEDED(hr)) {
        *ppLib = m_typeLib.Get();
        (*ppLib)->AddRef();
    }
    LeaveCriticalSection(&m_typeLock);
    return hr;
}

HRESULT ComServerModule::GetTypeInfo(REFIID iid, ITypeInfo** ppInfo)
{
    if (!ppInfo)
        return E_POINTER;
    *ppInfo = nullptr;
    ComPtr<ITypeLib> lib;
    HRESULT hr = GetTypeLib(lib.Receive());
    if (FAILED(hr))
        return hr;
    EnterCriticalSection(&m_typeLock);
    // The lookup creates an empty entry for a new id. If the library doesn't know the id, the
    // entry stays empty and a later call asks again.
    ComPtr<ITypeInfo>& cached = m_typeInfos[GuidText(iid)];
    if (!cached)
        hr = lib->GetTypeInfoOfGuid(iid, cached.Receive());
    if (SUCCEEDED(hr) && cached) {
        *ppInfo = cached.Get();
        (*ppInfo)->AddRef();
    }
    LeaveCriticalSection(&m_typeLock);
    return hr;
}

HRESULT ComServerModule::RegisterTypeLib()
{
    ComPtr<ITypeLib> lib;
    HRESULT hr = GetTypeLib(lib.Receive());
    if (FAILED(hr))
        return hr;
    std::wstring path = Widen(m_path);
    return ::RegisterTypeLib(lib.Get(), &path[0], nullptr);
}

HRESULT ComServerModule::UnregisterTypeLib()
{
    ComPtr<ITypeLib> lib;
    HRESULT hr = GetTypeLib(lib.Receive());
    if (FAILED(hr))
        return hr;
    TLIBATTR* attributes = nullptr;
    hr = lib->GetLibAttr(&attributes);
    if (FAILED(hr))
        return hr;
    // The id, version, locale and platform are read from the library itself, so they name the same
    // registration that RegisterTypeLib made.
    hr = ::UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum, attributes->lcid,
                             attributes->syskind);
    lib->ReleaseTLibAttr(attributes);
    // Nothing registered is nothing to remove.
    return hr == TYPE_E_REGISTRYACCESS || hr == TYPE_E_LIBNOTREGISTERED ? S_OK : hr;
}

// References start at 0, so the creator must add one before it passes the object on;
// ComCreateObject does so before FinalConstruct. The lock is taken at construction and therefore
// covers FinalConstruct too.
ComObjectBase::ComObjectBase() : m_nRefs(0)
{
    if (ComServerModule* module = ComServerModule::Current())
        module->Lock();
}

ComObjectBase::~ComObjectBase()
{
    // A base destructor runs after those of the derived class, so the server is kept alive until
    // the object's own cleanup is over.
    if (ComServerModule* module = ComServerModule::Current())
        module->Unlock();
}

ULONG ComObjectBase::InternalRelease()
{
    LONG count = InterlockedDecrement(&m_nRefs);
    if (count == 0) {
        // Called before the delete, while the object is still whole and the virtual call reaches
        // the derived class.
        FinalRelease();
        delete this;
    }
    // Returns the local copy, because the object and its counter may be gone.
    return (ULONG)count;
}

ComClassFactory::ComClassFactory(ComCreateProc pfnCreate) : m_nRefs(1), m_pfnCreate(pfnCreate)
{
}

STDMETHODIMP ComClassFactory::QueryInterface(REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) ComClassFactory::AddRef()
{
    return (ULONG)InterlockedIncrement(&m_nRefs);
}

STDMETHODIMP_(ULONG) ComClassFactory::Release()
{
    LONG count = InterlockedDecrement(&m_nRefs);
    if (count == 0)
        delete this;
    return (ULONG)count;
}

STDMETHODIMP ComClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    return m_pfnCreate(iid, ppv);
}

STDMETHODIMP ComClassFactory::LockServer(BOOL lock)
{
    ComServerModule* module = ComServerModule::Current();
    if (!module)
        return E_UNEXPECTED;
    if (lock)
        module->Lock();
    else
        module->Unlock();
    return S_OK;
}
