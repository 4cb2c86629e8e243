// The bases of the verb objects: reference counting through the module, IDispatch through
// the type library, and the connection texts that the console sets before a verb's own
// properties. A verb class implements Execute and its properties; setters keep what they
// are given, getters hand back what the last Execute or ParseLine found.
#pragma once

#include <objbase.h>

#include "AgentText.h"
#include "ComModule.h"
#include "GatewayExchange.h"
#include "NyxGatewayAgent_idl.h"

template <class Interface, const IID* piid>
class CAgentObject : public ComObjectBase, public ComDispatch<Interface, piid> {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, *piid)) {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override { return InternalRelease(); }

protected:
    static HRESULT Keep(std::string& field, BSTR value)
    {
        field = AnsiText(value);
        return S_OK;
    }
    static HRESULT Keep(long& field, long value)
    {
        field = value;
        return S_OK;
    }
    static HRESULT Give(long field, long* out)
    {
        if (!out)
            return E_POINTER;
        *out = field;
        return S_OK;
    }
    static HRESULT Give(const std::string& field, BSTR* out) { return ReturnText(field, out); }
};

// A verb that reaches a gateway with its address and key (FindClientsQuery).
template <class Interface, const IID* piid> class CGatewayObject : public CAgentObject<Interface, piid> {
public:
    STDMETHOD(put_Address)(BSTR value) override { return this->Keep(m_login.address, value); }
    STDMETHOD(put_Key)(BSTR value) override { return this->Keep(m_login.key, value); }

protected:
    GatewayLogin m_login;
};

// A verb that also names the operator: every other request and list verb.
template <class Interface, const IID* piid> class COperatorObject : public CGatewayObject<Interface, piid> {
public:
    STDMETHOD(put_OperatorName)(BSTR value) override { return this->Keep(this->m_login.operatorName, value); }
    STDMETHOD(put_Password)(BSTR value) override { return this->Keep(this->m_login.password, value); }
};

// The creation functions of the module's class table.
HRESULT CreateFindClientsQuery(REFIID iid, void** ppv);
HRESULT CreateBroadcastMessage(REFIID iid, void** ppv);
HRESULT CreateValidateOperator(REFIID iid, void** ppv);
HRESULT CreateGetMessageCounters(REFIID iid, void** ppv);
HRESULT CreateGetMessageList(REFIID iid, void** ppv);
HRESULT CreateItemizeMessage(REFIID iid, void** ppv);
HRESULT CreateGetRecipientList(REFIID iid, void** ppv);
HRESULT CreateItemizeRecipient(REFIID iid, void** ppv);
HRESULT CreateGetScheduledMessages(REFIID iid, void** ppv);
HRESULT CreateItemizeScheduledMessage(REFIID iid, void** ppv);
HRESULT CreateRemoveScheduledMessage(REFIID iid, void** ppv);
HRESULT CreatePutFile(REFIID iid, void** ppv);
HRESULT CreatePutFileLink(REFIID iid, void** ppv);
HRESULT CreateGetFileInfo(REFIID iid, void** ppv);
