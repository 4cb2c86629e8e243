// FindClientsQuery: the departments that the gateway knows for an app type, each with its
// number of attached agents (CTL_BROWSE of the department service type).
#include "AgentObject.h"

namespace {

class CFindClientsQuery : public CGatewayObject<IFindClientsQuery, &IID_IFindClientsQuery> {
public:
    STDMETHOD(Execute)(long* result) override;
    STDMETHOD(put_ControlType)(long value) override { return Keep(m_controlType, value); }
    STDMETHOD(put_AppType)(long value) override { return Keep(m_appType, value); }
    STDMETHOD(get_Lines)(BSTR* value) override { return Give(m_lines, value); }

private:
    long m_controlType = APPTYPE_AGENT;
    long m_appType = APPTYPE_AGENT;
    std::string m_lines;
};

STDMETHODIMP CFindClientsQuery::Execute(long* result)
{
    if (!result)
        return E_POINTER;
    *result = -1;
    m_lines.clear();
    CGatewayRequest request("CTL_BROWSE");
    request.Key(m_login.key).Text("SERVICETYPE", "DEPT").Number("CTLTYPE", m_controlType).Number("APPTYPE", m_appType);
    // The department pages end at the first MORE=0; the service page of type DEPT that the
    // gateway sends behind them holds nothing for us and goes with the connection.
    std::vector<WireFieldList> pages;
    HRESULT hr = CGatewayExchange::CallList(m_login.address, request, "BROWSE_REPLY", &pages);
    if (FAILED(hr))
        return hr;
    long refused = ReplyNumber(pages.front(), "FAILED_REASON");
    if (refused == 1)
        return AGENT_E_KEY_REFUSED;
    *result = refused;
    if (refused != 0)
        return S_OK;
    for (const WireFieldList& record : ListRecords(pages, "END_CLIENT"))
        m_lines += ReplyText(record, "SERVICENAME") + "|" + ReplyText(record, "CLIENTCOUNT") + "\r\n";
    return S_OK;
}

}  // namespace

HRESULT CreateFindClientsQuery(REFIID iid, void** ppv)
{
    return ComCreateObject<CFindClientsQuery>(iid, ppv);
}
