// The console's calls of the gateway-agent component: a fresh object of a verb made by its
// ProgID ("NyxGatewayAgent.<Verb>.1"), the four connection texts of a server entry set on
// it, texts crossing as BSTRs converted from and to the ANSI code page.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

#include "NyxGatewayAgent_idl.h"
#include "RefPtr.h"
#include "ServerEntry.h"

// A BSTR of an ANSI text for one call, freed when it goes.
class AnsiBstr {
public:
    explicit AnsiBstr(const std::string& text);
    ~AnsiBstr();
    AnsiBstr(const AnsiBstr&) = delete;
    AnsiBstr& operator=(const AnsiBstr&) = delete;
    operator BSTR() const { return m_text; }

private:
    BSTR m_text;
};

// The ANSI text of an out BSTR, which it frees.
std::string TakeAnsi(BSTR text);

// A new object of the verb for the interface; a failing HRESULT means the component (and
// so the gateway) cannot be reached.
HRESULT CreateGatewayVerbObject(const char* verb, REFIID iid, void** object);
template <class I> HRESULT CreateGatewayVerb(const char* verb, REFIID iid, ComPtr<I>* object)
{
    return CreateGatewayVerbObject(verb, iid, object->ReceiveVoid());
}

// Address, key, operator name and password of the entry, in this order.
template <class I> HRESULT SetConnection(I* verb, const CServerEntry& entry)
{
    HRESULT hr = verb->put_Address(AnsiBstr(entry.m_address));
    if (SUCCEEDED(hr))
        hr = verb->put_Key(AnsiBstr(entry.m_key));
    if (SUCCEEDED(hr))
        hr = verb->put_OperatorName(AnsiBstr(entry.m_operatorName));
    if (SUCCEEDED(hr))
        hr = verb->put_Password(AnsiBstr(entry.m_password));
    return hr;
}

// The list text split at line feeds; a last piece without one counts too, empty lines not.
template <class F> void ForEachListLine(const std::string& text, F each)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            each(text.substr(start, end - start));
        start = end + 1;
    }
}
