// RemoveScheduledMessage: deletes a scheduled notification by its schedule id or its
// unique id (REMOVESCHEDULEDMESSAGE).
#include "AgentObject.h"

namespace {

class CRemoveScheduledMessage : public COperatorObject<IRemoveScheduledMessage, &IID_IRemoveScheduledMessage> {
public:
    STDMETHOD(Execute)(long* result) override;
    STDMETHOD(put_ScheduleId)(long value) override { return Keep(m_scheduleId, value); }
    STDMETHOD(put_UniqueId)(BSTR value) override { return Keep(m_uniqueId, value); }

private:
    // Delete leaves it unset: the unique id alone names the schedule on every gateway.
    long m_scheduleId = 0;
    std::string m_uniqueId;
};

STDMETHODIMP CRemoveScheduledMessage::Execute(long* result)
{
    CGatewayRequest request("REMOVESCHEDULEDMESSAGE");
    request.Login(m_login).Number("ID", m_scheduleId).Text("UID", m_uniqueId);
    return CGatewayExchange::CallForResult(m_login.address, request, "REMOVESCHEDULEDMESSAGE_REPLY", result);
}

}  // namespace

HRESULT CreateRemoveScheduledMessage(REFIID iid, void** ppv)
{
    return ComCreateObject<CRemoveScheduledMessage>(iid, ppv);
}
