/*
 * Runs requests against one gateway as COM verb objects: CreateVerb makes the object, SetLogin
 * puts in the connection texts, the query adds its own properties, and Execute comes last because
 * it acts on what was put before. The list queries go through ExecuteList, which sorts the outcome
 * into a GatewayAnswer and takes the text only when the gateway answered. SplitListLines cuts that
 * text, and an item object turns each line into a record appended to the caller's vector. Nothing
 * is kept between calls, so each request carries the login again. COM has to be initialised
 * beforehand, as CoCreateInstance otherwise fails.
 */
#include "GatewayQueries.h"

#include <objbase.h>

#include "DeskHelpers.h"
#include "NyxGatewayAgent_idl.h"
#include "RefPtr.h"
#include "ScheduleText.h"

// The extern declarations in the header give these two arrays external linkage; a const at this
// level would otherwise be visible in this source alone.
const char kBundleLinkName[] = "tidewell-customization.lnk";
const char kBundleFileName[] = "twl-custom.dat";

namespace {

// A BSTR argument, freed when it goes.
class BstrArg {
public:
    // Used as a temporary in an argument list, the object lives until the whole call expression
    // ends, so the BSTR is valid throughout the call and freed right after it.
    explicit BstrArg(const std::string& text) : m_text(ToBstr(text.c_str())) {}
    ~BstrArg() { FreeBstr(m_text); }
    // A copy would hold the same BSTR, and both destructors would free it.
    BstrArg(const BstrArg&) = delete;
    BstrArg& operator=(const BstrArg&) = delete;
    operator BSTR() const { return m_text; }

private:
    BSTR m_text;
};

// An out BSTR read as ANSI text and freed.
std::string Take(BSTR text)
{
    // The text is copied before the BSTR is freed; the caller gives up the BSTR by passing it
    // here.
    std::string result = BstrToString(text);
    FreeBstr(text);
    return result;
}

// Finds the class through its versioned ProgID, so "PutFile" is looked up as
// "NyxGatewayAgent.PutFile.1". An unregistered class and a failed creation both give an empty
// pointer, which callers must test before use. The iid has to be that of I, because the pointer is
// received untyped and the compiler cannot check the match.
template <class I> ComPtr<I> CreateVerb(const char* verb, REFIID iid)
{
    ComPtr<I> object;
    std::string progId = std::string("NyxGatewayAgent.") + verb + ".1";
    BstrArg wide(progId);
    CLSID clsid;
    if (SUCCEEDED(CLSIDFromProgID(wide, &clsid)))
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object.ReceiveVoid());
    return object;
}

// A template because the verb interfaces each offer these four setters without a shared base being
// needed here. It must run before Execute.
template <class I> void SetLogin(I* verb, const GatewayLogin& gateway)
{
    verb->put_Address(BstrArg(gateway.address));
    verb->put_Key(BstrArg(gateway.key));
    verb->put_OperatorName(BstrArg(gateway.operatorName));
    verb->put_Password(BstrArg(gateway.password));
}

// The getter hands over a BSTR that Take frees; a failing getter gives an empty text.
template <class I> std::string TakeLines(I* verb)
{
    BSTR lines = nullptr;
    return SUCCEEDED(verb->get_Lines(&lines)) ? Take(lines) : std::string();
}

// The getter comes as a pointer to member, so this one function reads any text property of an
// item. A property that cannot be read becomes an empty string, which the record cannot tell from
// a property that was empty.
template <class I> std::string GetText(I* item, HRESULT (STDMETHODCALLTYPE I::*getter)(BSTR*))
{
    BSTR text = nullptr;
    return SUCCEEDED((item->*getter)(&text)) ? Take(text) : std::string();
}

// The counterpart for numbers: a failing getter gives 0, even if it had already written something
// to value.
template <class I> long GetNumber(I* item, HRESULT (STDMETHODCALLTYPE I::*getter)(long*))
{
    long value = 0;
    return SUCCEEDED((item->*getter)(&value)) ? value : 0;
}

// A line counts as parsed only if the call succeeds and the component reports 0. Starting at -1
// makes a call that leaves the result untouched count as not parsed.
template <class I> bool Parse(I* item, const std::string& line)
{
    long result = -1;
    return SUCCEEDED(item->ParseLine(BstrArg(line), &result)) && result == 0;
}

// Executes a list verb and takes its lines. The component fails the call with its own
// code when the gateway refused the key (a reply of RESULT 1 alone); a refused operator
// comes back as the RESULT of a call that succeeded.
template <class I> GatewayAnswer ExecuteList(I* verb, std::string* lines)
{
    // The answer starts as UNREACHABLE with -1, and a call failing with any code but the refused
    // key passes all branches and returns it so. A successful call with result 6 becomes REFUSED
    // with 6. The caller's lines are written only for ANSWERED.
    GatewayAnswer answer;
    long result = -1;
    HRESULT hr = verb->Execute(&result);
    // A failed call brings no RESULT of its own, so the 1 is entered by hand and callers can treat
    // a refused key like any other refusal.
    if (hr == NYXAGENT_E_KEY_REFUSED) {
        answer.kind = GatewayAnswer::REFUSED;
        answer.result = 1;
    } else if (SUCCEEDED(hr) && result != 0) {
        answer.kind = GatewayAnswer::REFUSED;
        answer.result = result;
    } else if (SUCCEEDED(hr)) {
        answer.kind = GatewayAnswer::ANSWERED;
        answer.result = 0;
        *lines = TakeLines(verb);
    }
    return answer;
}

}  // namespace

// For example, "a\r\n\r\nb" gives "a" and "b": the middle line is only a CR, becomes empty once
// that is removed, and is skipped.
std::vector<std::string> SplitListLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its line feed. Its end is then the text's size, start moves one
        // past that, and the loop stops.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Appends to out without clearing it, so the caller decides whether results add up. Unless the
// gateway answered, lines stays empty, the loop does nothing and only the answer tells why.
GatewayAnswer QueryMessageList(const GatewayLogin& gateway, const MessageQuery& query,
                               std::vector<CNotificationRecord>* out)
{
    ComPtr<IGetMessageList> list = CreateVerb<IGetMessageList>("GetMessageList", IID_IGetMessageList);
    if (!list)
        return GatewayAnswer();
    SetLogin(list.Get(), gateway);
    list->put_Operator(BstrArg(query.operatorFilter));
    list->put_User(BstrArg(query.userFilter));
    list->put_From(BstrArg(query.from));
    list->put_To(BstrArg(query.to));
    list->put_MaxCount(1000);
    list->put_FlagMask(query.flagMask);
    std::string lines;
    GatewayAnswer answer = ExecuteList(list.Get(), &lines);
    for (const std::string& line : SplitListLines(lines)) {
        // Each line gets an item object of its own, so no value of one line can carry over into
        // the next. A line that fails is dropped alone and the rest still come through.
        ComPtr<IItemizeMessage> item = CreateVerb<IItemizeMessage>("ItemizeMessage", IID_IItemizeMessage);
        if (!item || !Parse(item.Get(), line))
            continue;
        CNotificationRecord record;
        record.text = GetText(item.Get(), &IItemizeMessage::get_Text);
        record.caption = GetText(item.Get(), &IItemizeMessage::get_Caption);
        record.timeout = GetNumber(item.Get(), &IItemizeMessage::get_Timeout);
        record.flags = GetNumber(item.Get(), &IItemizeMessage::get_Flags);
        record.operatorName = GetText(item.Get(), &IItemizeMessage::get_Operator);
        record.user = GetText(item.Get(), &IItemizeMessage::get_User);
        record.timeSent = GetText(item.Get(), &IItemizeMessage::get_TimeSent);
        record.received = GetNumber(item.Get(), &IItemizeMessage::get_ReceivedCount);
        record.acknowledged = GetNumber(item.Get(), &IItemizeMessage::get_AcknowledgedCount);
        record.uniqueId = GetText(item.Get(), &IItemizeMessage::get_UniqueId);
        out->push_back(record);
    }
    return answer;
}

// The notification is named by its unique id, with the numeric message id put as 0. As in
// QueryMessageList, records are appended and the answer is returned even when there are none.
GatewayAnswer QueryRecipients(const GatewayLogin& gateway, const std::string& uniqueId, RecipientList* out)
{
    ComPtr<IGetRecipientList> list = CreateVerb<IGetRecipientList>("GetRecipientList", IID_IGetRecipientList);
    if (!list)
        return GatewayAnswer();
    SetLogin(list.Get(), gateway);
    list->put_MessageId(0);
    list->put_UniqueId(BstrArg(uniqueId));
    list->put_Flags(0);
    list->put_MaxCount(10000);
    std::string lines;
    GatewayAnswer answer = ExecuteList(list.Get(), &lines);
    for (const std::string& line : SplitListLines(lines)) {
        ComPtr<IItemizeRecipient> item = CreateVerb<IItemizeRecipient>("ItemizeRecipient", IID_IItemizeRecipient);
        if (!item || !Parse(item.Get(), line))
            continue;
        CRecipientRecord recipient;
        recipient.machine = GetText(item.Get(), &IItemizeRecipient::get_Machine);
        recipient.received = GetText(item.Get(), &IItemizeRecipient::get_ReceivedTime);
        recipient.flags = GetNumber(item.Get(), &IItemizeRecipient::get_Flags);
        // The record keeps the user in its display form only; the raw text is not stored.
        recipient.user = ShownUser(GetText(item.Get(), &IItemizeRecipient::get_User));
        recipient.department = GetText(item.Get(), &IItemizeRecipient::get_Department);
        recipient.acknowledged = GetText(item.Get(), &IItemizeRecipient::get_AcknowledgedTime);
        // Called once the fields are filled, since it takes no arguments and has only the record
        // to work from.
        recipient.ComputeState();
        out->push_back(recipient);
    }
    return answer;
}

// Reports success alone, so a refusal and an unreachable gateway look the same to the caller; out
// is left untouched in both cases. True with nothing appended means the gateway answered but no
// line gave a record.
bool QueryScheduled(const GatewayLogin& gateway, std::vector<CNotificationRecord>* out)
{
    ComPtr<IGetScheduledMessages> list =
        CreateVerb<IGetScheduledMessages>("GetScheduledMessages", IID_IGetScheduledMessages);
    if (!list)
        return false;
    SetLogin(list.Get(), gateway);
    list->put_Caption(BstrArg(""));
    list->put_Operator(BstrArg(""));
    list->put_User(BstrArg(""));
    list->put_MaxCount(1000);
    list->put_Department(BstrArg(""));
    list->put_FlagMask(0);
    std::string lines;
    if (!ExecuteList(list.Get(), &lines).Answered())
        return false;
    for (const std::string& line : SplitListLines(lines)) {
        ComPtr<IItemizeScheduledMessage> item =
            CreateVerb<IItemizeScheduledMessage>("ItemizeScheduledMessage", IID_IItemizeScheduledMessage);
        if (!item || !Parse(item.Get(), line))
            continue;
        IItemizeScheduledMessage* p = item.Get();
        CNotificationRecord record;
        record.uniqueId = GetText(p, &IItemizeScheduledMessage::get_UniqueId);
        record.text = GetText(p, &IItemizeScheduledMessage::get_Text);
        record.caption = GetText(p, &IItemizeScheduledMessage::get_Caption);
        record.timeout = GetNumber(p, &IItemizeScheduledMessage::get_Timeout);
        record.flags = GetNumber(p, &IItemizeScheduledMessage::get_Flags);
        record.operatorName = GetText(p, &IItemizeScheduledMessage::get_Operator);
        record.user = GetText(p, &IItemizeScheduledMessage::get_User);
        // -1 marks the counts as not applying to a scheduled notification, which keeps them apart
        // from a real count of 0.
        record.received = -1;
        record.acknowledged = -1;
        // A reference into the record, so what is filled in below is already in place when the
        // record is appended.
        ScheduleInfo& s = record.schedule;
        s.Timing = GetNumber(p, &IItemizeScheduledMessage::get_Timing);
        // The sizeof works because the schedule's texts are arrays inside the struct; were one
        // turned into a pointer, it would give the pointer's size instead.
        CopyScheduleText(s.StartDate, sizeof s.StartDate, GetText(p, &IItemizeScheduledMessage::get_StartDate));
        CopyScheduleText(s.EndDate, sizeof s.EndDate, GetText(p, &IItemizeScheduledMessage::get_EndDate));
        CopyScheduleText(s.Time, sizeof s.Time, GetText(p, &IItemizeScheduledMessage::get_Time));
        s.WeekDays = (uint32_t)GetNumber(p, &IItemizeScheduledMessage::get_WeekDays);
        s.WeekParity = GetNumber(p, &IItemizeScheduledMessage::get_WeekParity);
        s.Occurrence = GetNumber(p, &IItemizeScheduledMessage::get_Occurrence);
        s.Year = GetNumber(p, &IItemizeScheduledMessage::get_Year);
        s.Day = GetNumber(p, &IItemizeScheduledMessage::get_Day);
        s.Month = GetNumber(p, &IItemizeScheduledMessage::get_Month);
        s.TimeZoneBias = GetNumber(p, &IItemizeScheduledMessage::get_TimeZoneBias);
        // Must follow the schedule fields above, since the next occurrence is worked out from
        // them.
        record.nextOccurrence = NextOccurrenceLocal(s);
        out->push_back(record);
    }
    return true;
}

bool RemoveScheduled(const GatewayLogin& gateway, const std::string& uniqueId, bool setScheduleIdZero)
{
    ComPtr<IRemoveScheduledMessage> remove =
        CreateVerb<IRemoveScheduledMessage>("RemoveScheduledMessage", IID_IRemoveScheduledMessage);
    if (!remove)
        return false;
    SetLogin(remove.Get(), gateway);
    // With the flag false the property is not touched at all and keeps whatever value the new
    // object starts with.
    if (setScheduleIdZero)
        remove->put_ScheduleId(0);
    remove->put_UniqueId(BstrArg(uniqueId));
    long result = -1;
    return SUCCEEDED(remove->Execute(&result));
}

// Works in two steps: the file goes up first, and only then is the link put that names it, so a
// failed upload never leads to a new link. The return value speaks for the upload alone; a link
// that could not be created or executed still gives true.
bool UploadBundleTo(const GatewayLogin& gateway, const std::string& localPath)
{
    ComPtr<IPutFile> put = CreateVerb<IPutFile>("PutFile", IID_IPutFile);
    if (!put)
        return false;
    SetLogin(put.Get(), gateway);
    put->put_FileName(BstrArg(kBundleFileName));
    put->put_LocalPath(BstrArg(localPath));
    put->put_Folder(BstrArg("updates"));
    long result = -1;
    if (FAILED(put->Execute(&result)) || result != 0)
        return false;
    ComPtr<IPutFileLink> link = CreateVerb<IPutFileLink>("PutFileLink", IID_IPutFileLink);
    if (!link)
        return true;
    SetLogin(link.Get(), gateway);
    link->put_LinkName(BstrArg(kBundleLinkName));
    link->put_FileName(BstrArg(kBundleFileName));
    link->put_Folder(BstrArg("updates"));
    link->Execute(&result);
    return true;
}

HRESULT QueryFileInfo(const GatewayLogin& gateway, const std::string& linkName, long* result)
{
    *result = -1;
    ComPtr<IGetFileInfo> info = CreateVerb<IGetFileInfo>("GetFileInfo", IID_IGetFileInfo);
    // CreateVerb does not pass on why it failed, so this one code stands for every creation
    // failure. *result is already -1 by then, so the caller never reads an unset value.
    if (!info)
        return REGDB_E_CLASSNOTREG;
    SetLogin(info.Get(), gateway);
    info->put_LinkName(BstrArg(linkName));
    return info->Execute(result);
}
