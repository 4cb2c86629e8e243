// A notification sent through the gateway-agent component to one department of one
// gateway, as another console's sending would: immediately, or with a schedule. The
// console's tests publish their notifications with it. Returns the component's result (1
// accepted).
#pragma once

#include <objbase.h>

#include <string>

#include "DeskHelpers.h"
#include "GatewayLogin.h"
#include "NyxGatewayAgent_idl.h"
#include "RefPtr.h"
#include "ScheduleInfo.h"

// The schedule is borrowed, not owned: it must stay alive until BroadcastTo returns. Left null, no
// schedule field is set on the component.
struct TestNotification {
    std::string uniqueId;
    std::string caption;
    std::string text;
    std::string user = "host@example";
    int flags = 0x1040;
    int timeout = 0;
    std::string department;
    const ScheduleInfo* schedule = nullptr;
};

// The calling thread must have initialised COM, which the test fixture does in SetUp. The return
// value is -1 when the component cannot be created or Execute fails, so callers compare with 1 and
// not with non-zero.
inline long BroadcastTo(const GatewayLogin& gateway, const TestNotification& n)
{
    ComPtr<IBroadcastMessage> message;
    CLSID clsid;
    // Finding the class by its ProgID needs the component to be registered on the machine; without
    // that the function ends here with -1.
    if (FAILED(CLSIDFromProgID(L"NyxGatewayAgent.BroadcastMessage.1", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBroadcastMessage, message.ReceiveVoid())))
        return -1;
    // Holds a BSTR for one call. A temporary lives to the end of the full expression, so the
    // string is valid during the put call and freed straight after it.
    struct Text {
        BSTR value;
        explicit Text(const std::string& text) : value(ToBstr(text.c_str())) {}
        ~Text() { FreeBstr(value); }
    };
    message->put_UserName(Text(n.user).value);
    message->put_UniqueId(Text(n.uniqueId).value);
    message->put_Text(Text(n.text).value);
    message->put_Caption(Text(n.caption).value);
    message->put_Timeout(n.timeout);
    message->put_Flags(n.flags);
    message->put_BroadcastFlags(1);
    // These fields are copied one by one, so a field added to ScheduleInfo reaches the gateway
    // from here only when a line is added for it.
    if (n.schedule) {
        const ScheduleInfo& s = *n.schedule;
        message->put_Timing(s.Timing);
        message->put_StartDate(Text(s.StartDate).value);
        message->put_EndDate(Text(s.EndDate).value);
        message->put_Time(Text(s.Time).value);
        message->put_WeekDays((long)s.WeekDays);
        message->put_WeekParity(s.WeekParity);
        message->put_Occurrence(s.Occurrence);
        message->put_Year(s.Year);
        message->put_Day(s.Day);
        message->put_Month(s.Month);
        message->put_TimeZoneBias(s.TimeZoneBias);
    }
    message->put_Address(Text(gateway.address).value);
    message->put_Key(Text(gateway.key).value);
    message->put_OperatorName(Text(gateway.operatorName).value);
    message->put_Password(Text(gateway.password).value);
    message->NextServer();
    message->put_Department(Text(n.department).value);
    long result = 0;
    return SUCCEEDED(message->Execute(&result)) ? result : -1;
}
