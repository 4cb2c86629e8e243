// The dialogs' gateway requests through the gateway-agent component: one object per
// request, created by ProgID, given the gateway's connection texts and the verb's own
// properties, executed and released. A gateway that cannot be reached or a verb that fails
// yields nothing, and the history's queries say which it was; lines that do not parse are
// skipped.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "GatewayLogin.h"
#include "NotificationRecord.h"

struct MessageQuery {
    std::string operatorFilter;
    std::string userFilter;
    std::string from;  // decimal UTC FILETIME
    std::string to;
    int flagMask = 0;
};

// How a gateway met one request.
struct GatewayAnswer {
    enum Kind {
        ANSWERED,
        REFUSED,      // it answered with a RESULT other than 0 (1: the key, 6: the operator)
        UNREACHABLE,  // no component object, no connection, or no reply of the verb
    };
    Kind kind = UNREACHABLE;
    long result = -1;  // REFUSED: the gateway's RESULT

    bool Answered() const { return kind == ANSWERED; }
};

// A gateway that a request could not be read from, by the name of its server entry.
struct GatewayFailure {
    std::string name;
    GatewayAnswer answer;
};
typedef std::vector<GatewayFailure> GatewayFailureList;

// The lines of a list text, split at line feeds, empty lines skipped.
std::vector<std::string> SplitListLines(const std::string& text);

// Sent notifications of one gateway, one record per line (counts as the gateway reports them).
GatewayAnswer QueryMessageList(const GatewayLogin& gateway, const MessageQuery& query,
                               std::vector<CNotificationRecord>* out);
// The recipients of a notification, users already shown ("Logged off") and states computed.
GatewayAnswer QueryRecipients(const GatewayLogin& gateway, const std::string& uniqueId, RecipientList* out);
// The scheduled notifications of one gateway (received and acknowledged -1, next occurrence
// computed).
bool QueryScheduled(const GatewayLogin& gateway, std::vector<CNotificationRecord>* out);
// Removes a scheduled notification; setScheduleIdZero sets the id property to 0 first.
bool RemoveScheduled(const GatewayLogin& gateway, const std::string& uniqueId, bool setScheduleIdZero);
// Uploads the bundle file as updates\twl-custom.dat and publishes its link; false when the
// upload was not done.
bool UploadBundleTo(const GatewayLogin& gateway, const std::string& localPath);

// GETFILEINFO of a link: S_OK with *result the gateway's RESULT (0 the file is there, 1168
// no such link), or the failure of the call.
HRESULT QueryFileInfo(const GatewayLogin& gateway, const std::string& linkName, long* result);

extern const char kBundleLinkName[];  // "tidewell-customization.lnk"
extern const char kBundleFileName[];  // "twl-custom.dat"
