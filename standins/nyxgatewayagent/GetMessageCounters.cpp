// GetMessageCounters: how many agents received and acknowledged one notification
// (GETMESSAGECOUNTERS).
#include "AgentObject.h"

namespace {

// Fetches the receipt figures of one notification and holds them until they are read. The puts
// store the ids and flags, Execute sends those with the login kept in the base class, and the two
// count getters give what the latest Execute stored, or 0 before the first.
class CGetMessageCounters : public COperatorObject<IGetMessageCounters, &IID_IGetMessageCounters> {
public:
    STDMETHOD(Execute)(long* result) override;
    STDMETHOD(put_MessageId)(long value) override { return Keep(m_messageId, value); }
    STDMETHOD(put_Flags)(long value) override { return Keep(m_flags, value); }
    STDMETHOD(get_ReceivedCount)(long* value) override { return Give(m_received, value); }
    STDMETHOD(get_AcknowledgedCount)(long* value) override { return Give(m_acknowledged, value); }
    STDMETHOD(put_UniqueId)(BSTR value) override { return Keep(m_uniqueId, value); }

private:
    long m_messageId = 0;
    long m_flags = 0;
    std::string m_uniqueId;
    long m_received = 0;
    long m_acknowledged = 0;
};

STDMETHODIMP CGetMessageCounters::Execute(long* result)
{
    CGatewayRequest request("GETMESSAGECOUNTERS");
    request.Login(m_login).Text("UID", m_uniqueId).Number("ID", m_messageId).Number("FLG", m_flags);
    WireFieldList reply;
    HRESULT hr = CGatewayExchange::CallForResult(m_login.address, request, "GETMESSAGECOUNTERS_REPLY", result, &reply);
    // Both counts are overwritten even when the call failed. A field absent from the reply falls
    // back to 0, so the figures of an earlier Execute are not left standing beside a new failure.
    m_received = ReplyNumber(reply, "RC");
    m_acknowledged = ReplyNumber(reply, "AC");
    return hr;
}

}  // namespace

HRESULT CreateGetMessageCounters(REFIID iid, void** ppv)
{
    return ComCreateObject<CGetMessageCounters>(iid, ppv);
}
