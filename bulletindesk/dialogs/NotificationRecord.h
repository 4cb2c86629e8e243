// The notifications and recipients that the console's gateway queries return: the one
// notification list that the history and the scheduled-list dialogs fill, the recipient
// lists, their orders and the rule that merges one notification reported by several
// gateways.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "ScheduleInfo.h"

class CNotificationRecord {
public:
    CNotificationRecord();
    virtual ~CNotificationRecord() {}

    // A scheduled notification carries no counts (both -1).
    bool IsScheduled() const { return received == -1 && acknowledged == -1; }
    // Critical 5, Alert 4, Technical 3, Message 2, News 1; 0 without a severity bit.
    int SeverityRank() const;
    int64_t TimeSentValue() const;

    std::string caption;
    std::string text;
    std::string timeSent;  // decimal UTC FILETIME; empty for a scheduled notification
    std::string user;
    std::string operatorName;
    int32_t flags;
    std::string uniqueId;
    int32_t received;
    int32_t acknowledged;
    int32_t timeout;
    ScheduleInfo schedule;
    uint64_t nextOccurrence;  // local FILETIME; 0 when the schedule cannot occur
};

typedef std::vector<CNotificationRecord> NotificationList;

// The console's one notification list.
NotificationList& TheNotificationList();

enum NotificationSortKey {
    SORT_TIME_SENT = 0,
    SORT_CAPTION = 1,
    SORT_TEXT = 2,
    SORT_USER = 3,
    SORT_OPERATOR = 4,
    SORT_SEVERITY = 5,
    SORT_NEXT_OCCURRENCE = 6,
};
void SortNotificationList(NotificationList& list, NotificationSortKey key);

// The record of the list that a reported line joins: same unique id and, when both are
// scheduled sends, the same UTC calendar day. -1 when it is a new notification.
int FindMergeTarget(const NotificationList& list, const CNotificationRecord& line);
// Adds the line's counts to its record, or appends it.
void MergeNotification(NotificationList& list, const CNotificationRecord& line);

enum RecipientState {
    RECIPIENT_ACKNOWLEDGED = 0,
    RECIPIENT_NOT_ACKNOWLEDGED = 1,
    RECIPIENT_TIMED_OUT = 2,
};
const int32_t RECIPIENT_FLAG_TIMED_OUT = 0x2;

class CRecipientRecord {
public:
    virtual ~CRecipientRecord() {}

    // Computes the state from the acknowledged text and the flags.
    void ComputeState();
    bool HasAcknowledged() const { return !acknowledged.empty() && acknowledged != "0"; }

    std::string machine;
    std::string user;
    std::string department;
    std::string received;      // decimal UTC FILETIME; "0" or empty when not received
    std::string acknowledged;  // the same for the acknowledgement
    int32_t flags = 0;
    int32_t state = RECIPIENT_NOT_ACKNOWLEDGED;
};

typedef std::vector<CRecipientRecord> RecipientList;

// The user as the lists show it: an empty, "SYSTEM" or "System" user is "Logged off".
std::string ShownUser(const std::string& user);
// A decimal FILETIME text as a signed number; 0 for an empty or bad text.
int64_t TimeTextValue(const std::string& text);

// Orders of the recipient rows by column: 0 machine, 1 user, 2 department, 3 received,
// 4 acknowledged. The history sorts the machine column by state then name, the status
// dialog by state only.
int CompareRecipients(const CRecipientRecord& a, const CRecipientRecord& b, int column, bool machineByName);
