// The process's COM server module: the count of objects and server locks that keep the
// server alive, the classes it serves with their class objects, and its type library (the
// module's own TYPELIB resource 1) with its registration. One module per process.
#pragma once

#include <objbase.h>
#include <oaidl.h>

#include <map>
#include <string>
#include <vector>

#include "RefPtr.h"

typedef HRESULT (*ComCreateProc)(REFIID iid, void** ppv);

struct ComClassEntry {
    const CLSID* pclsid;  // null ends a table
    ComCreateProc pfnCreate;
    // For an in-process server's registration (InprocServer.h): "Library.Class.1" and the
    // class's description.
    const char* progId = nullptr;
    const char* description = nullptr;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", the registry's form of an id.
std::string GuidText(REFGUID guid);

class ComServerModule {
public:
    ComServerModule();
    virtual ~ComServerModule();

    // The table must live as long as the module.
    void Init(const ComClassEntry* classes, HINSTANCE instance, const GUID& libid);
    void Term();

    LONG Lock();
    // OnLastUnlock runs when the count comes back to 0.
    LONG Unlock();
    LONG GetLockCount() const { return m_nLocks; }
    virtual void OnLastUnlock() {}

    // One class object per class (CoRegisterClassObject); a failure revokes the ones made.
    HRESULT RegisterClassObjects(DWORD context, DWORD flags);
    void RevokeClassObjects();
    // A new class object of one of the classes, as DllGetClassObject hands it out.
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** ppv);
    const ComClassEntry* GetClasses() const { return m_classes; }

    // Loaded once from the module's own file.
    HRESULT GetTypeLib(ITypeLib** ppLib);
    HRESULT GetTypeInfo(REFIID iid, ITypeInfo** ppInfo);
    // RegisterTypeLib also registers the library's dual interfaces for the type-library
    // marshaler; UnregisterTypeLib removes both.
    HRESULT RegisterTypeLib();
    HRESULT UnregisterTypeLib();

    HINSTANCE GetInstance() const { return m_hInstance; }
    // The module's full path.
    const std::string& GetModulePath() const { return m_path; }
    const GUID& GetLibId() const { return m_libid; }

    // The module Init ran for, null before.
    static ComServerModule* Current();

private:
    ComServerModule(const ComServerModule&) = delete;
    ComServerModule& operator=(const ComServerModule&) = delete;

    const ComClassEntry* m_classes;
    HINSTANCE m_hInstance;
    GUID m_libid;
    std::string m_path;
    volatile LONG m_nLocks;
    std::vector<DWORD> m_classCookies;
    CRITICAL_SECTION m_typeLock;
    ComPtr<ITypeLib> m_typeLib;
    std::map<std::string, ComPtr<ITypeInfo>> m_typeInfos;
};

// The reference count of an object the module serves: each object holds one module lock
// from construction to deletion. The object class implements IUnknown by forwarding
// AddRef and Release here.
class ComObjectBase {
public:
    ULONG InternalAddRef() { return (ULONG)InterlockedIncrement(&m_nRefs); }
    // At 0: FinalRelease, then delete.
    ULONG InternalRelease();

    virtual HRESULT FinalConstruct() { return S_OK; }
    virtual void FinalRelease() {}

protected:
    ComObjectBase();
    virtual ~ComObjectBase();

private:
    ComObjectBase(const ComObjectBase&) = delete;
    ComObjectBase& operator=(const ComObjectBase&) = delete;

    volatile LONG m_nRefs;
};

// The creation function of a class table entry: a new T, FinalConstruct, then the asked
// interface. A refused FinalConstruct releases the object again (FinalRelease runs).
template <class T> HRESULT ComCreateObject(REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    T* object = new T();
    object->InternalAddRef();
    HRESULT hr = object->FinalConstruct();
    if (SUCCEEDED(hr))
        hr = object->QueryInterface(iid, ppv);
    object->InternalRelease();
    return hr;
}

// The class object of one class: creates instances and counts server locks.
class ComClassFactory : public IClassFactory {
public:
    explicit ComClassFactory(ComCreateProc pfnCreate);

    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** ppv) override;
    STDMETHOD(LockServer)(BOOL lock) override;

private:
    virtual ~ComClassFactory() {}

    volatile LONG m_nRefs;
    ComCreateProc m_pfnCreate;
};

// IDispatch of a dual interface through the module's type information for it.
template <class Interface, const IID* piid> class ComDispatch : public Interface {
public:
    STDMETHOD(GetTypeInfoCount)(UINT* pCount) override
    {
        if (!pCount)
            return E_POINTER;
        *pCount = 1;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT index, LCID, ITypeInfo** ppInfo) override
    {
        if (!ppInfo)
            return E_POINTER;
        *ppInfo = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        ComServerModule* module = ComServerModule::Current();
        return module ? module->GetTypeInfo(*piid, ppInfo) : E_UNEXPECTED;
    }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override
    {
        ComPtr<ITypeInfo> info;
        HRESULT hr = GetTypeInfo(0, locale, info.Receive());
        return FAILED(hr) ? hr : DispGetIDsOfNames(info.Get(), names, count, ids);
    }
    STDMETHOD(Invoke)
    (DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
     UINT* argError) override
    {
        if (!IsEqualIID(iid, IID_NULL))
            return DISP_E_UNKNOWNINTERFACE;
        ComPtr<ITypeInfo> info;
        HRESULT hr = GetTypeInfo(0, locale, info.Receive());
        return FAILED(hr) ? hr
                          : DispInvoke(static_cast<Interface*>(this), info.Get(), id, flags, params, result, exception,
                                       argError);
    }
};
