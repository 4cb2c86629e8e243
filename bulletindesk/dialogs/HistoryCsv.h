// The history's CSV export of one notification and its recipients: single-byte text, every
// field in double quotes (a quote inside doubled), lines ended by CR LF. A cell that a
// spreadsheet would read as a formula (beginning with =, +, -, @, TAB or CR) gets a
// leading apostrophe, so a caption or a user name never runs as one.
#pragma once

#include <string>

#include "NotificationRecord.h"

std::string CsvField(const std::string& text);
// The file's bytes.
std::string BuildHistoryCsv(const CNotificationRecord& record, const RecipientList& recipients);
// The caption with every character but a-z, A-Z and 0-9 made "_", then ".csv"; "*.csv"
// for an empty caption.
std::string ProposedCsvName(const std::string& caption);
// The severity name of the flags: Critical, Alert, Technical, Message, else News.
std::string SeverityName(int flags);
// "Acknowledged", "Not acknowledged" or "Timed out".
std::string RecipientStatusText(const CRecipientRecord& recipient);
