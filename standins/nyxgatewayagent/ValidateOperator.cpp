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
    CGatewayRequest request("VALIDATEOPERATOR");
    request.Login(m_login).Number("APPTYPE", m_appType);
    return CGatewayExchange::CallForResult(m_login.address, request, "VALIDATEOPERATOR_REPLY", result);
}

}  // namespace

HRESULT CreateValidateOperator(REFIID iid, void** ppv)
{
    return ComCreateObject<CValidateOperator>(iid, ppv);
}
