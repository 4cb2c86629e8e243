// The list verbs: GetMessageList (GETMESSAGELIST), GetScheduledMessages
// (GETSCHEDULEDMESSAGES) and GetRecipientList (GETRECIPIENTLIST). Each reads every piece
// of the gateway's answer and gives one line per record (ListLayouts.h).
#include "AgentObject.h"

#include <stdlib.h>

#include "ListLayouts.h"
#include "yenc.h"

namespace {

// A message text as the list carries it: yEnc of the text and its NUL.
std::string DecodedText(const WireFieldList& record, const std::string& encoded)
{
    // The encoding is decided per record and compared without regard to case. A record that does
    // not declare yEnc has its text passed on unchanged.
    if (_stricmp(ReplyText(record, "ENC").c_str(), "yenc") != 0)
        return encoded;
    char* bytes = nullptr;
    int count = YEncDecode(encoded.data(), (int)encoded.size(), &bytes);
    // The decoded bytes are taken by count, not as a C string, and copied before the buffer is
    // freed. No buffer gives an empty text.
    std::string text = bytes ? std::string(bytes, count) : std::string();
    free(bytes);
    // Cuts at the first NUL: the three bytes "Hi" and NUL become "Hi". Without a NUL, find gives
    // npos and substr keeps the whole text.
    return text.substr(0, text.find('\0'));
}

// Sends the request and turns the records of every piece into lines. *result is 0, or the
// gateway's refusal (6: the operator).
template <size_t N>
HRESULT FetchList(const GatewayLogin& login, const CGatewayRequest& request, const char* replyVerb,
                  const ListItem (&items)[N], std::string* lines, long* result)
{
    if (!result)
        return E_POINTER;
    *result = -1;
    // Cleared before the call, so after a failure or a refusal get_Lines gives an empty text and
    // not the list of an earlier Execute.
    lines->clear();
    std::vector<WireFieldList> pieces;
    HRESULT hr = CGatewayExchange::CallList(login.address, request, replyVerb, &pieces);
    // Must come before pieces.front(), which needs at least one piece; only a successful CallList
    // provides it.
    if (FAILED(hr))
        return hr;
    *result = ReplyNumber(pieces.front(), "RESULT", 0);
    // A refusal is a completed call: the HRESULT is S_OK and *result holds the gateway's code, so
    // callers have to look at both. A first piece without RESULT counts as 0 and its records are
    // read.
    if (*result != 0)
        return S_OK;
    for (const WireFieldList& record : ListRecords(pieces, "END_REC")) {
        std::vector<std::string> values;
        // One value is pushed for every item of the layout, in table order, so each line has
        // exactly N items and the parser's positions hold.
        for (const ListItem& item : items) {
            std::string value = ReplyText(record, item.field);
            // Decoding comes before the join, which escapes tabs and line ends inside an item. A
            // decoded text of several lines therefore stays within its one line of the list.
            values.push_back(item.encodedText ? DecodedText(record, value) : value);
        }
        *lines += JoinListItems(values) + "\n";
    }
    return S_OK;
}

// The filters that GETMESSAGELIST and GETSCHEDULEDMESSAGES share, in the same places.
template <class Interface, const IID* piid> class CFilteredList : public COperatorObject<Interface, piid> {
public:
    STDMETHOD(put_AppType)(long value) override { return this->Keep(m_appType, value); }
    STDMETHOD(put_Caption)(BSTR value) override { return this->Keep(m_caption, value); }
    STDMETHOD(put_Operator)(BSTR value) override { return this->Keep(m_operator, value); }
    STDMETHOD(put_User)(BSTR value) override { return this->Keep(m_user, value); }
    // AddFilters leaves out this bound and the To bound; CGetMessageList adds the two to its
    // request itself.
    STDMETHOD(put_From)(BSTR value) override { return this->Keep(m_from, value); }
    STDMETHOD(put_To)(BSTR value) override { return this->Keep(m_to, value); }
    STDMETHOD(put_MaxCount)(long value) override { return this->Keep(m_maximum, value); }
    STDMETHOD(put_Department)(BSTR value) override { return this->Keep(m_department, value); }
    STDMETHOD(put_FlagMask)(long value) override { return this->Keep(m_flagMask, value); }
    STDMETHOD(get_Lines)(BSTR* value) override { return this->Give(m_lines, value); }

protected:
    // Appends to a request that the derived Execute has just created with its own verb. The login
    // fields go first, and fields special to one verb follow after this returns.
    void AddFilters(CGatewayRequest& request) const
    {
        request.Login(this->m_login)
            .Text("CAP", m_caption)
            .Number("FMASK", m_flagMask)
            .Text("DEP", m_department)
            .Number("AT", m_appType)
            .Text("ORO", m_operator)
            .Text("ORU", m_user)
            .Number("MAX", m_maximum);
    }

    long m_appType = APPTYPE_AGENT;
    std::string m_caption, m_operator, m_user, m_from, m_to, m_department;
    // Sent as MAX, so a caller that sets no maximum asks for 100.
    long m_maximum = 100;
    long m_flagMask = 0;
    std::string m_lines;
};

class CGetMessageList : public CFilteredList<IGetMessageList, &IID_IGetMessageList> {
public:
    STDMETHOD(Execute)(long* result) override
    {
        CGatewayRequest request("GETMESSAGELIST");
        AddFilters(request);
        // Empty bounds do not restrict.
        request.Text("FROM", m_from.empty() ? "0" : m_from).Text("TO", m_to.empty() ? "0" : m_to);
        // The layout given here fixes N and the item order of the lines, and has to be the one
        // that CItemizeMessage reads.
        return FetchList(m_login, request, "GETMESSAGELIST_REPLY", kMessageItems, &m_lines, result);
    }
};

class CGetScheduledMessages : public CFilteredList<IGetScheduledMessages, &IID_IGetScheduledMessages> {
public:
    STDMETHOD(Execute)(long* result) override
    {
        CGatewayRequest request("GETSCHEDULEDMESSAGES");
        AddFilters(request);
        return FetchList(m_login, request, "GETSCHEDULEDMESSAGES_REPLY", kScheduledItems, &m_lines, result);
    }
};

// Built directly on COperatorObject, since recipients are asked for by notification and not by the
// shared filters. It therefore keeps its own maximum and lines.
class CGetRecipientList : public COperatorObject<IGetRecipientList, &IID_IGetRecipientList> {
public:
    STDMETHOD(Execute)(long* result) override
    {
        CGatewayRequest request("GETRECIPIENTLIST");
        // Both ids are sent whether set or not: an unset one goes out as ID 0 or as an empty UID.
        request.Login(m_login)
            .Number("ID", m_messageId)
            .Text("UID", m_uniqueId)
            .Number("FLG", m_flags)
            .Number("MAX", m_maximum);
        return FetchList(m_login, request, "GETRECIPIENTLIST_REPLY", kRecipientItems, &m_lines, result);
    }
    STDMETHOD(put_MessageId)(long value) override { return Keep(m_messageId, value); }
    STDMETHOD(put_UniqueId)(BSTR value) override { return Keep(m_uniqueId, value); }
    STDMETHOD(put_Flags)(long value) override { return Keep(m_flags, value); }
    STDMETHOD(put_MaxCount)(long value) override { return Keep(m_maximum, value); }
    STDMETHOD(get_Lines)(BSTR* value) override { return Give(m_lines, value); }

private:
    long m_messageId = 0;
    std::string m_uniqueId;
    long m_flags = 0;
    long m_maximum = 100;
    std::string m_lines;
};

}  // namespace

// The classes sit in an unnamed namespace, so code outside this source can create them only
// through these functions.
HRESULT CreateGetMessageList(REFIID iid, void** ppv)
{
    return ComCreateObject<CGetMessageList>(iid, ppv);
}

HRESULT CreateGetScheduledMessages(REFIID iid, void** ppv)
{
    return ComCreateObject<CGetScheduledMessages>(iid, ppv);
}

HRESULT CreateGetRecipientList(REFIID iid, void** ppv)
{
    return ComCreateObject<CGetRecipientList>(iid, ppv);
}
