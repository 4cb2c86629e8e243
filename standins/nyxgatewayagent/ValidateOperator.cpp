// ValidateOperator: whether the gateway accepts the operator's name and password for an
// app type (VALIDATEOPERATOR).
#include "AgentObject.h"

namespace {

class CValidateOperator : public COperatorObject<IValidateOperator, &IID_IValidateOperator> {
public:
    STDMETHOD(Execute)(long* result) override;
    STDMETHOD(put_AppType)(long value) override { return Keep(m_appType, value); }

private:
    long m_appType = APPTYPE_AGENT;
};

STDMETHODIMP CValidateOperator::Execute(long* result)
{
    if (!result)
        return E_POINTER;
    *result = -1;
    CGatewayRequest request("VALIDATEOPERATOR");
    request.Login(m_login).Number("APPTYPE", m_appType);
    WireFieldList reply;
    HRESULT hr = CGatewayExchange::Call(m_login.address, request, "VALIDATEOPERATOR_REPLY", &reply);
    if (SUCCEEDED(hr))
        *result = ReplyNumber(reply, "RESULT", -1);
    return hr;
}

}  // namespace

HRESULT CreateValidateOperator(REFIID iid, void** ppv)
{
    return ComCreateObject<CValidateOperator>(iid, ppv);
}
