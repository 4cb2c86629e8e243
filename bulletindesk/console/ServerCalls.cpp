#include "ServerCalls.h"

#include <wininet.h>

#include <atomic>
#include <memory>
#include <thread>

#include "ConsoleText.h"
#include "GatewayVerb.h"
#include "Handles.h"
#include "resource.h"

namespace {

// The console waits for the probe on its only thread: a gateway that accepts and never
// answers must not hold it longer than these together.
const DWORD kProbeConnectTimeoutMs = 5000;
const DWORD kProbeReceiveTimeoutMs = 10000;

// One probe, shared by the caller and the thread that makes the request: whoever is last
// frees it; the session handle is closed once, by the caller.
struct ProbeRun {
    HINTERNET internet = nullptr;
    std::string url;
    std::atomic<bool> answered{false};
    std::atomic<bool> closed{false};
    KernelHandle done;

    void CloseOnce()
    {
        if (!closed.exchange(true))
            InternetCloseHandle(internet);
    }
};

}  // namespace

bool ProbeServer(const std::string& address)
{
    std::shared_ptr<ProbeRun> run = std::make_shared<ProbeRun>();
    run->internet = InternetOpenA("", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!run->internet)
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
        InternetSetOptionA(run->internet, timeout.option, &value, sizeof value);
    }
    run->url = "http://" + address + "/testpage.htm";
    run->done.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!run->done.IsValid()) {
        run->CloseOnce();
        return false;
    }
    // The request runs on a thread of its own, so that the bound holds even where the
    // library does not keep its time-outs: closing the session then ends the request.
    std::thread([run] {
        HINTERNET request = InternetOpenUrlA(
            run->internet, run->url.c_str(), nullptr, 0,
            INTERNET_FLAG_NO_AUTH | INTERNET_FLAG_NO_UI | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
        if (request) {
            run->answered = true;
            InternetCloseHandle(request);
        }
        SetEvent(run->done);
    }).detach();
    bool finished = WaitForSingleObject(run->done, kProbeConnectTimeoutMs + kProbeReceiveTimeoutMs) == WAIT_OBJECT_0;
    run->CloseOnce();
    return finished && run->answered;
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
