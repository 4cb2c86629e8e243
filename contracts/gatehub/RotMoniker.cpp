/*
 * Finds the running gateway's object from the caller's side and can ask it to reload.
 * ServerInstanceTag cleans the environment text that both name functions append, and reads it anew
 * on each call. FindRunningServer first asks the table with a moniker made from the display name
 * and, if that yields nothing, walks the running entries comparing names. ReloadRunningServer
 * starts from the object found this way.
 */
#include "RotMoniker.h"

#include <stdlib.h>

#include "RefPtr.h"

const char SERVER_MONIKER_NAME[] = "NyxConnectivityServerMoniker:";
const char SERVER_MUTEX_NAME[] = "Global\\NyxConnectivityServerMutex";
const char SERVER_INSTANCE_VARIABLE[] = "GATEHUB_INSTANCE";

namespace {

const size_t kMaxTagLength = 64;

std::wstring Widen(const std::string& text)
{
    // The length -1 makes the count include the terminating NUL, so "ab" gives 3; the resize below
    // drops that NUL again.
    int count = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (count <= 0)
        return std::wstring();
    std::wstring wide(count, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], count);
    wide.resize(count - 1);
    return wide;
}

// The display name of one table entry, compared as the table compares file names.
bool HasDisplayName(IMoniker* moniker, const std::wstring& wanted)
{
    ComPtr<IBindCtx> context;
    if (FAILED(CreateBindCtx(0, context.Receive())))
        return false;
    LPOLESTR name = nullptr;
    bool same = SUCCEEDED(moniker->GetDisplayName(context.Get(), nullptr, &name)) && name &&
                CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, name, -1, wanted.c_str(), -1) == CSTR_EQUAL;
    if (name)
        CoTaskMemFree(name);
    return same;
}

}  // namespace

std::string ServerInstanceTag()
{
    char value[256];
    DWORD length = GetEnvironmentVariableA(SERVER_INSTANCE_VARIABLE, value, sizeof value);
    // When the value does not fit, the call returns the size it needs, so 256 or more means the
    // buffer holds no usable text and there is no tag.
    if (length == 0 || length >= sizeof value)
        return std::string();
    std::string tag;
    // Only kept characters count towards the limit: "a b/c" becomes "abc".
    for (DWORD i = 0; i < length && tag.size() < kMaxTagLength; ++i) {
        char c = value[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
            c == '_')
            tag += c;
    }
    return tag;
}

std::string ServerMonikerDisplayName()
{
    return SERVER_MONIKER_NAME + ServerInstanceTag();
}

std::string ServerMutexName()
{
    std::string tag = ServerInstanceTag();
    return tag.empty() ? std::string(SERVER_MUTEX_NAME) : std::string(SERVER_MUTEX_NAME) + "." + tag;
}

HRESULT CreateServerMoniker(const std::string& displayName, IMoniker** ppMoniker)
{
    if (!ppMoniker)
        return E_POINTER;
    *ppMoniker = nullptr;
    return CreateFileMoniker(Widen(displayName).c_str(), ppMoniker);
}

HRESULT FindRunningServer(const std::string& displayName, IUnknown** ppObject)
{
    if (!ppObject)
        return E_POINTER;
    *ppObject = nullptr;
    ComPtr<IRunningObjectTable> table;
    HRESULT hr = GetRunningObjectTable(0, table.Receive());
    if (FAILED(hr))
        return hr;
    ComPtr<IMoniker> moniker;
    if (SUCCEEDED(CreateServerMoniker(displayName, moniker.Receive()))) {
        hr = table->GetObject(moniker.Get(), ppObject);
        if (SUCCEEDED(hr))
            return hr;
    }
    // Drops the failure of the direct lookup. From here this code also means "still searching":
    // the loop ends at the first matching entry whose object can be had, and passes over a
    // matching one that fails.
    hr = MK_E_UNAVAILABLE;
    ComPtr<IEnumMoniker> entries;
    if (SUCCEEDED(table->EnumRunning(entries.Receive())) && entries) {
        std::wstring wanted = Widen(displayName);
        ComPtr<IMoniker> entry;
        while (hr == MK_E_UNAVAILABLE && entries->Next(1, entry.Receive(), nullptr) == S_OK) {
            if (HasDisplayName(entry.Get(), wanted) && SUCCEEDED(table->GetObject(entry.Get(), ppObject)))
                hr = S_OK;
        }
    }
    return hr;
}

HRESULT ReloadRunningServer(const std::string& displayName)
{
    ComPtr<IUnknown> object;
    ComPtr<IDispatch> server;
    HRESULT hr = FindRunningServer(displayName, object.Receive());
    // Each later step runs only while hr is a success, so the first failure is the one returned.
    if (SUCCEEDED(hr))
        hr = object.QueryInterface(IID_IDispatch, server);
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR method = const_cast<LPOLESTR>(L"ReloadConfig");
    if (SUCCEEDED(hr))
        hr = server->GetIDsOfNames(IID_NULL, &method, 1, LOCALE_USER_DEFAULT, &id);
    DISPPARAMS none = {};
    if (SUCCEEDED(hr))
        hr = server->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
    return hr;
}
