#include "ServerCalls.h"

#include <wininet.h>

#include "ConsoleText.h"
#include "GatewayVerb.h"
#include "resource.h"

namespace {

// The probe runs on the console's only thread: a gateway that accepts and never answers
// must not hold it longer than these.
const DWORD kProbeConnectTimeoutMs = 5000;
const DWORD kProbeReceiveTimeoutMs = 10000;

ProbeServerHook g_probeHook = nullptr;

// HINTERNET closed when it goes.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle) : m_handle(handle) {}
    ~InternetHandle()
    {
        if (m_handle)
            InternetCloseHandle(m_handle);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    operator HINTERNET() const { return m_handle; }

private:
    HINTERNET m_handle;
};

}  // namespace

void SetProbeServerHook(ProbeServerHook hook)
{
    g_probeHook = hook;
}

bool ProbeServer(const std::string& address)
{
    if (g_probeHook)
        return g_probeHook(address);
    InternetHandle internet(InternetOpenA("", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!internet)
        return false;
    struct Option {
        DWORD option;
        DWORD value;
    };
    const Option timeouts[] = {
        {INTERNET_OPTION_CONNECT_TIMEOUT, kProbeConnectTimeoutMs},
        {INTERNET_OPTION_SEND_TIMEOUT, kProbeReceiveTimeoutMs},
        {INTERNET_OPTION_RECEIVE_TIMEOUT, kProbeReceiveTimeoutMs},
        {INTERNET_OPTION_CONNECT_RETRIES, 1},
    };
    for (const Option& timeout : timeouts) {
        DWORD value = timeout.value;
        InternetSetOptionA(internet, timeout.option, &value, sizeof value);
    }
    std::string url = "http://" + address + "/testpage.htm";
    InternetHandle request(InternetOpenUrlA(internet, url.c_str(), nullptr, 0,
                                            INTERNET_FLAG_NO_AUTH | INTERNET_FLAG_NO_UI | INTERNET_FLAG_RELOAD |
                                                INTERNET_FLAG_NO_CACHE_WRITE,
                                            0));
    return request != nullptr;
}

HRESULT ValidateOperatorCall(HWND owner, const std::string& address, const std::string& key,
                             const std::string& operatorName, const std::string& password, long* result)
{
    *result = -1;
    ComPtr<IValidateOperator> verb;
    HRESULT hr = CreateGatewayVerb("ValidateOperator", IID_IValidateOperator, &verb);
    if (SUCCEEDED(hr)) {
        CServerEntry entry;
        entry.m_address = address;
        entry.m_key = key;
        entry.m_operatorName = operatorName;
        entry.m_password = password;
        hr = SetConnection(verb.Get(), entry);
        if (SUCCEEDED(hr))
            hr = verb->put_AppType(256);
        if (SUCCEEDED(hr))
            hr = verb->Execute(result);
    }
    if (FAILED(hr))
        ConsoleMessageBox(owner, FormatResMessage(IDS_CONNECT_ERROR, address.c_str()), MB_OK | MB_ICONWARNING);
    return hr;
}
