// The tests' COM client of the component: the DLL registered in the test prefix through
// its own DllRegisterServer, objects created by ProgID as the console creates them, and
// calls by name through IDispatch.
#pragma once

#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>

#include "GatehubProcess.h"
#include "RefPtr.h"
#include "TestFiles.h"

inline std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// The component's DLL, loaded by the test, and its export.
inline HRESULT CallAgentExport(const char* name)
{
    ModuleHandle module(LoadLibraryA((ProgramFolder() + "NyxGatewayAgent.dll").c_str()));
    if (!module.IsValid())
        return HRESULT_FROM_WIN32(GetLastError());
    typedef HRESULT(STDAPICALLTYPE * ExportProc)();
    ExportProc proc = reinterpret_cast<ExportProc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return proc ? proc() : HRESULT_FROM_WIN32(GetLastError());
}

// Registers the component once per test process; tests of several processes register the
// same entries one at a time.
inline HRESULT RegisterAgentOnce()
{
    static HRESULT result = [] {
        NamedLock lock("NyxGatewayAgentTestRegistration", 60000);
        return CallAgentExport("DllRegisterServer");
    }();
    return result;
}

// A new object of "NyxGatewayAgent.<verb>.1" for the interface, as the console makes it.
template <class I> ComPtr<I> CreateVerb(const char* verb, REFIID iid, HRESULT* hr = nullptr)
{
    ComPtr<I> object;
    CLSID clsid;
    HRESULT result = CLSIDFromProgID(Wide(std::string("NyxGatewayAgent.") + verb + ".1").c_str(), &clsid);
    if (SUCCEEDED(result))
        result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                  iid, object.ReceiveVoid());
    if (hr)
        *hr = result;
    EXPECT_TRUE(SUCCEEDED(result) || hr) << verb << " 0x" << std::hex << result;
    return object;
}

// Late-bound calls by name, as a script would make them.
class DispatchCaller {
public:
    explicit DispatchCaller(IUnknown* object) { object->QueryInterface(IID_IDispatch, m_dispatch.ReceiveVoid()); }

    HRESULT Put(const char* name, const VARIANT& value)
    {
        DISPID put = DISPID_PROPERTYPUT;
        VARIANT argument = value;
        DISPPARAMS params = {&argument, &put, 1, 1};
        return Invoke(name, DISPATCH_PROPERTYPUT, &params, nullptr);
    }
    HRESULT Put(const char* name, const std::string& text)
    {
        VARIANT value;
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(Wide(text).c_str());
        HRESULT hr = Put(name, value);
        SysFreeString(value.bstrVal);
        return hr;
    }
    HRESULT Put(const char* name, long number)
    {
        VARIANT value;
        value.vt = VT_I4;
        value.lVal = number;
        return Put(name, value);
    }
    // A property or a method without arguments; the result as text (VariantChangeType).
    HRESULT Get(const char* name, std::string* text, WORD flags = DISPATCH_PROPERTYGET)
    {
        DISPPARAMS params = {nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        HRESULT hr = Invoke(name, flags, &params, &result);
        if (SUCCEEDED(hr))
            hr = VariantChangeType(&result, &result, 0, VT_BSTR);
        if (SUCCEEDED(hr)) {
            std::wstring wide(result.bstrVal, SysStringLen(result.bstrVal));
            text->assign(wide.begin(), wide.end());
        }
        VariantClear(&result);
        return hr;
    }
    HRESULT Call(const char* name, std::string* result) { return Get(name, result, DISPATCH_METHOD); }
    HRESULT Call(const char* name, const std::string& argument, std::string* result)
    {
        VARIANT value;
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(Wide(argument).c_str());
        DISPPARAMS params = {&value, nullptr, 1, 0};
        VARIANT out;
        VariantInit(&out);
        HRESULT hr = Invoke(name, DISPATCH_METHOD, &params, &out);
        if (SUCCEEDED(hr) && SUCCEEDED(VariantChangeType(&out, &out, 0, VT_BSTR))) {
            std::wstring wide(out.bstrVal, SysStringLen(out.bstrVal));
            result->assign(wide.begin(), wide.end());
        }
        VariantClear(&out);
        SysFreeString(value.bstrVal);
        return hr;
    }
    // The failure that the last call's exception carried.
    HRESULT ExceptionCode() const { return m_exception; }

private:
    HRESULT Invoke(const char* name, WORD flags, DISPPARAMS* params, VARIANT* result)
    {
        if (!m_dispatch)
            return E_NOINTERFACE;
        std::wstring wide = Wide(name);
        LPOLESTR names[1] = {&wide[0]};
        DISPID id = 0;
        HRESULT hr = m_dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(hr))
            return hr;
        EXCEPINFO exception = {};
        hr = m_dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, params, result, &exception, nullptr);
        m_exception = exception.scode;
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        return hr;
    }

    ComPtr<IDispatch> m_dispatch;
    HRESULT m_exception = S_OK;
};

// A BSTR argument for a call through the vtable, freed when it goes.
class Bstr {
public:
    explicit Bstr(const std::string& text) : m_text(SysAllocString(Wide(text).c_str())) {}
    ~Bstr() { SysFreeString(m_text); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return m_text; }

private:
    BSTR m_text;
};

// An out BSTR of the vtable, read as ANSI text of the test's characters.
inline std::string TakeText(BSTR text)
{
    std::wstring wide(text ? text : L"", text ? SysStringLen(text) : 0);
    SysFreeString(text);
    return std::string(wide.begin(), wide.end());
}
