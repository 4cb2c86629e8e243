/*
 * Converts text between the ANSI code page and BSTRs and creates the component's COM objects,
 * which needs COM initialised on the calling thread.
 */
#include "GatewayVerb.h"

#include <objbase.h>

#include <vector>

AnsiBstr::AnsiBstr(const std::string& text) : m_text(nullptr)
{
    // The explicit size leaves the terminator out of the count; an empty text gives length 0 and
    // an empty BSTR, not a null one.
    int length = MultiByteToWideChar(CP_ACP, 0, text.data(), (int)text.size(), nullptr, 0);
    m_text = SysAllocStringLen(nullptr, length);
    if (m_text && length > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), (int)text.size(), m_text, length);
}

AnsiBstr::~AnsiBstr()
{
    SysFreeString(m_text);
}

std::string TakeAnsi(BSTR text)
{
    std::string result;
    // A null BSTR gives an empty text; the caller must not use or free its BSTR afterwards.
    int length = text ? (int)SysStringLen(text) : 0;
    if (length > 0) {
        int bytes = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
        result.resize(bytes > 0 ? bytes : 0);
        if (bytes > 0)
            WideCharToMultiByte(CP_ACP, 0, text, length, &result[0], bytes, nullptr, nullptr);
    }
    SysFreeString(text);
    return result;
}

HRESULT CreateGatewayVerbObject(const char* verb, REFIID iid, void** object)
{
    *object = nullptr;
    std::string progId = std::string("NyxGatewayAgent.") + verb + ".1";
    // Widened char by char, which holds for ASCII verbs such as "BroadcastMessage".
    std::wstring wide(progId.begin(), progId.end());
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(wide.c_str(), &clsid);
    if (FAILED(hr))
        return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER, iid,
                            object);
}
