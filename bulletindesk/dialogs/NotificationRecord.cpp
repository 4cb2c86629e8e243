/*
 * Holds the console's notification list and the rules for ordering, merging and comparing its
 * records and their recipients. Lines reported by gateways go through MergeNotification, which
 * uses FindMergeTarget to add counts to a known record or append a new one. Sent times stay
 * decimal texts and are turned into numbers by TimeTextValue at each comparison, so a bad or empty
 * text ranks as 0 throughout.
 */
#include "NotificationRecord.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "DeskHelpers.h"
#include "DeskStrings.h"
#include "DialogIds.h"
#include "MessageItem.h"
#include "dbcs.h"

// Flags of -1 have all bits set, so an unfilled record ranks as Critical. The counts start at 0,
// not -1, so it does not pass for a scheduled one.
CNotificationRecord::CNotificationRecord()
    : flags(-1), received(0), acknowledged(0), timeout(0), schedule(), nextOccurrence(0)
{
}

int CNotificationRecord::SeverityRank() const
{
    // The first match wins, so the entries must stay in falling rank.
    static const struct {
        int bit, rank;
    } ranks[] = {{MF_CRITICAL, 5}, {MF_ALERT, 4}, {MF_TECHNICAL, 3}, {MF_MESSAGE, 2}, {MF_NEWS, 1}};
    for (const auto& entry : ranks) {
        if (flags & entry.bit)
            return entry.rank;
    }
    return 0;
}

int64_t TimeTextValue(const std::string& text)
{
    char* end = nullptr;
    long long value = _strtoi64(text.c_str(), &end, 10);
    // The whole text must be a number: "12x" gives 0. An empty text also gives 0, and a number too
    // large is clamped to the 64-bit limit.
    return end && *end == '\0' ? (int64_t)value : 0;
}

int64_t CNotificationRecord::TimeSentValue() const
{
    return TimeTextValue(timeSent);
}

NotificationList& TheNotificationList()
{
    // Built on the first call and then shared by all callers, so a reference stays valid while the
    // contents may change.
    static NotificationList list;
    return list;
}

namespace {

int CompareText(const std::string& a, const std::string& b)
{
    // CompareStringA returns 1, 2 or 3 for less, equal or greater. Subtracting CSTR_EQUAL, which
    // is 2, gives -1, 0 or 1.
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) - CSTR_EQUAL;
}

// Newest first.
bool Newer(const CNotificationRecord& a, const CNotificationRecord& b)
{
    return a.TimeSentValue() > b.TimeSentValue();
}

// Ascending ignoring case; byte-identical texts newest first.
bool TextBefore(const std::string& a, const std::string& b, const CNotificationRecord& ra,
                const CNotificationRecord& rb)
{
    if (a == b)
        return Newer(ra, rb);
    return CompareText(a, b) < 0;
}

}  // namespace

void SortNotificationList(NotificationList& list, NotificationSortKey key)
{
    auto before = [key](const CNotificationRecord& a, const CNotificationRecord& b) {
        switch (key) {
        case SORT_CAPTION:
            return TextBefore(a.caption, b.caption, a, b);
        case SORT_TEXT:
            return TextBefore(a.text, b.text, a, b);
        case SORT_USER:
            return TextBefore(a.user, b.user, a, b);
        case SORT_OPERATOR:
            return TextBefore(a.operatorName, b.operatorName, a, b);
        case SORT_SEVERITY:
            // Highest rank first, and newest first within a rank.
            return a.SeverityRank() != b.SeverityRank() ? a.SeverityRank() > b.SeverityRank() : Newer(a, b);
        case SORT_NEXT_OCCURRENCE:
            // Soonest first. A schedule that cannot occur has 0 and so comes before the others.
            return a.nextOccurrence < b.nextOccurrence;
        case SORT_TIME_SENT:
        default:
            return Newer(a, b);
        }
    };
    // Stable, so records that compare equal keep the order they had.
    std::stable_sort(list.begin(), list.end(), before);
}

namespace {

bool SameUtcDay(const CNotificationRecord& a, const CNotificationRecord& b)
{
    // Two records without a usable sent time both have the value 0 and count as the same day.
    SYSTEMTIME da, db;
    UInt64ToSystemTime((uint64_t)a.TimeSentValue(), &da);
    UInt64ToSystemTime((uint64_t)b.TimeSentValue(), &db);
    return da.wYear == db.wYear && da.wMonth == db.wMonth && da.wDay == db.wDay;
}

}  // namespace

int FindMergeTarget(const NotificationList& list, const CNotificationRecord& line)
{
    for (size_t i = 0; i < list.size(); ++i) {
        const CNotificationRecord& record = list[i];
        if (record.uniqueId != line.uniqueId)
            continue;
        // A repeating schedule sends under one id: its sends on Monday and Tuesday stay two
        // records, while two gateways' reports for Monday join. If either lacks the flag, the id
        // alone decides.
        bool bothScheduled = (record.flags & MF_SCHEDULED) && (line.flags & MF_SCHEDULED);
        if (!bothScheduled || SameUtcDay(record, line))
            return (int)i;
    }
    return -1;
}

void MergeNotification(NotificationList& list, const CNotificationRecord& line)
{
    int target = FindMergeTarget(list, line);
    if (target < 0) {
        list.push_back(line);
        return;
    }
    // Reports of 5 received, 3 acknowledged and of 2 received, 1 acknowledged add up to 7 and 4.
    // The other fields stay as first reported.
    list[(size_t)target].received += line.received;
    list[(size_t)target].acknowledged += line.acknowledged;
}

void CRecipientRecord::ComputeState()
{
    // Needs acknowledged and flags to be filled in first. The timed-out flag has no effect without
    // an acknowledgement time.
    if (!HasAcknowledged())
        state = RECIPIENT_NOT_ACKNOWLEDGED;
    else
        state = (flags & RECIPIENT_FLAG_TIMED_OUT) ? RECIPIENT_TIMED_OUT : RECIPIENT_ACKNOWLEDGED;
}

std::string ShownUser(const std::string& user)
{
    // The comparison is exact: "system" in lower case is returned unchanged.
    if (user.empty() || user == "SYSTEM" || user == "System")
        return DeskString(IDS_LOGGED_OFF);
    return user;
}

namespace {

int Sign(int64_t value)
{
    // strcmp promises just a sign, so this reduces its result to -1, 0 or 1.
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

}  // namespace

int CompareRecipients(const CRecipientRecord& a, const CRecipientRecord& b, int column, bool machineByName)
{
    switch (column) {
    case 0:
        // With machineByName, names decide between equal states; without it, equal states compare
        // as equal.
        if (a.state != b.state || !machineByName)
            return Sign((int64_t)a.state - b.state);
        return Sign(strcmp(a.machine.c_str(), b.machine.c_str()));
    case 1:
        return Sign(strcmp(a.user.c_str(), b.user.c_str()));
    case 2:
        return Sign(strcmp(a.department.c_str(), b.department.c_str()));
    case 3:
        // A missing time counts as 0, so those rows come first in ascending order.
        return TimeTextValue(a.received) < TimeTextValue(b.received) ? -1
               : TimeTextValue(a.received) > TimeTextValue(b.received) ? 1 : 0;
    case 4:
        return TimeTextValue(a.acknowledged) < TimeTextValue(b.acknowledged) ? -1
               : TimeTextValue(a.acknowledged) > TimeTextValue(b.acknowledged) ? 1 : 0;
    default:
        return 0;
    }
}
