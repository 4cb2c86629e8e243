// BroadcastMessage: sends a notification at once, or schedules it, to one department of a
// gateway (BROADCAST). One object serves a whole broadcast: the console sets the message
// once, then for each gateway its connection texts and NextServer, and for each ticked
// target its department and Execute.
#include "AgentObject.h"

namespace {

// Every property keeps its value until it is set again, as neither Execute nor NextServer clears
// any of them. The console therefore changes just what differs between two targets, and a value
// meant for one target has to be overwritten before the next Execute.
class CBroadcastMessage : public COperatorObject<IBroadcastMessage, &IID_IBroadcastMessage> {
public:
    STDMETHOD(Execute)(long* result) override;
    STDMETHOD(put_UserName)(BSTR value) override { return Keep(m_user, value); }
    STDMETHOD(put_UniqueId)(BSTR value) override { return Keep(m_uniqueId, value); }
    STDMETHOD(put_ReuseId)(long value) override { return Keep(m_reuseId, value); }
    STDMETHOD(put_Text)(BSTR value) override { return Keep(m_text, value); }
    STDMETHOD(put_Caption)(BSTR value) override { return Keep(m_caption, value); }
    STDMETHOD(put_Timeout)(long value) override { return Keep(m_timeout, value); }
    STDMETHOD(put_Flags)(long value) override { return Keep(m_flags, value); }
    STDMETHOD(get_RecipientCount)(long* value) override { return Give(m_accepted, value); }
    STDMETHOD(get_MessageId)(long* value) override { return Give(m_messageId, value); }
    STDMETHOD(put_Department)(BSTR value) override { return Keep(m_department, value); }
    STDMETHOD(put_BroadcastFlags)(long value) override { return Keep(m_broadcastFlags, value); }
    STDMETHOD(put_Timing)(long value) override { return Keep(m_timing, value); }
    STDMETHOD(put_StartDate)(BSTR value) override { return Keep(m_startDate, value); }
    STDMETHOD(put_EndDate)(BSTR value) override { return Keep(m_endDate, value); }
    STDMETHOD(put_Time)(BSTR value) override { return Keep(m_time, value); }
    STDMETHOD(put_WeekDays)(long value) override { return Keep(m_weekDays, value); }
    STDMETHOD(put_WeekParity)(long value) override { return Keep(m_weekParity, value); }
    STDMETHOD(put_Occurrence)(long value) override { return Keep(m_occurrence, value); }
    STDMETHOD(put_Year)(long value) override { return Keep(m_year, value); }
    STDMETHOD(put_Day)(long value) override { return Keep(m_day, value); }
    STDMETHOD(put_Month)(long value) override { return Keep(m_month, value); }
    STDMETHOD(put_AppType)(long value) override { return Keep(m_appType, value); }
    STDMETHOD(put_TimeZoneBias)(long value) override { return Keep(m_timeZoneBias, value); }
    STDMETHOD(NextServer)() override;

private:
    std::string m_user, m_uniqueId, m_text, m_caption, m_department;
    // Zero in m_reuseId means that no ID field is sent.
    long m_reuseId = 0, m_timeout = 0, m_flags = 0, m_broadcastFlags = 0, m_appType = APPTYPE_AGENT;
    // m_timing decides whether the schedule is sent at all; the other values here, the bias and
    // the date texts count only when it is not zero.
    long m_timing = 0, m_weekDays = 0, m_weekParity = 0, m_occurrence = 0, m_year = 0, m_day = 0, m_month = 0;
    long m_timeZoneBias = 0;
    std::string m_startDate, m_endDate, m_time;
    // Of the current gateway: its departments that took the message, and its id for it.
    long m_accepted = 0;
    long m_messageId = 0;
};

// Has to be called between two gateways: otherwise RecipientCount would go on adding to the
// previous gateway's total and MessageId could still show that gateway's id. The message and
// connection texts stay as they are.
STDMETHODIMP CBroadcastMessage::NextServer()
{
    m_accepted = 0;
    m_messageId = 0;
    return S_OK;
}

STDMETHODIMP CBroadcastMessage::Execute(long* result)
{
    if (!result)
        return E_POINTER;
    *result = 0;
    // Each call builds its own request and, through CallForResult, opens its own connection, so a
    // failed department leaves nothing behind that could disturb the next one.
    CGatewayRequest request("BROADCAST");
    request.Login(m_login)
        .Text("UID", m_uniqueId)
        .Text("DATA", PackMessageText(m_text, m_caption, m_timeout, m_flags))
        .Text("DEPT", m_department)
        .Text("UN", m_user)
        .Number("APPTYPE", m_appType)
        .Number("BFLG", m_broadcastFlags);
    // Left out rather than sent as 0, so the gateway can tell a broadcast without a given id from
    // one that names an id.
    if (m_reuseId != 0)
        request.Number("ID", m_reuseId);
    // The schedule fields go together or not at all. With a timing of 0, dates left over from an
    // earlier schedule do no harm because they are not sent.
    if (m_timing != 0)
        request.Number("TIMING", m_timing)
            .Text("SD", m_startDate)
            .Text("ED", m_endDate)
            .Text("TM", m_time)
            .Number("WD", m_weekDays)
            .Number("WP", m_weekParity)
            .Number("OC", m_occurrence)
            .Number("DA", m_day)
            .Number("MO", m_month)
            .Number("YR", m_year)
            .Number("TZ", m_timeZoneBias);
    // *result counts the department as taking the message only when the gateway said so.
    long refused = -1;
    WireFieldList reply;
    // refused becomes the reply's RESULT, or -1 when the reply has no such field, so an incomplete
    // answer is not counted as acceptance. A refusal by the gateway returns S_OK with *result 0; a
    // failed HRESULT means that the exchange itself did not succeed.
    HRESULT hr = CGatewayExchange::CallForResult(m_login.address, request, "BROADCAST_REPLY", &refused, &reply);
    if (FAILED(hr) || refused != 0)
        return hr;
    *result = 1;
    // Adds up over the Execute calls for one gateway: with three departments of which the second
    // refuses, RecipientCount ends at 2.
    ++m_accepted;
    // Replaced at each acceptance, so MessageId belongs to the latest department that took the
    // message; a refusal leaves the earlier id in place.
    m_messageId = ReplyNumber(reply, "ID");
    return S_OK;
}

}  // namespace

HRESULT CreateBroadcastMessage(REFIID iid, void** ppv)
{
    return ComCreateObject<CBroadcastMessage>(iid, ppv);
}
