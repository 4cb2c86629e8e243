/*
 * Builds the export text in memory: a block of label and value rows, an empty line, then a table
 * with one row per recipient. Rows are made by CsvLine, which passes every cell through CsvField,
 * so quoting happens in one place. Times arrive as UTC text and come out in local time; writing
 * the bytes to disk is left to the caller.
 */
#include "HistoryCsv.h"

#include "DeskHelpers.h"
#include "DeskStrings.h"
#include "DialogIds.h"
#include "MessageItem.h"

// For example, =1+1 becomes "'=1+1" and a "b" becomes "a ""b""". Only the first character is
// tested for the apostrophe, so a count of -1 gets one too.
std::string CsvField(const std::string& text)
{
    std::string field = "\"";
    if (!text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos)
        field += '\'';
    for (char c : text) {
        if (c == '"')
            field += '"';
        field += c;
    }
    return field + "\"";
}

namespace {

std::string CsvLine(std::initializer_list<std::string> fields)
{
    std::string line;
    for (const std::string& field : fields) {
        // The line is empty only before the first field, because even an empty field adds its two
        // quotes.
        if (!line.empty())
            line += ',';
        line += CsvField(field);
    }
    return line + "\r\n";
}

std::string Narrow(const std::wstring& text)
{
    char out[128];
    WideToAnsi(text.c_str(), out, sizeof out);
    return out;
}

std::string CsvDate(const std::string& utcText)
{
    return Narrow(FormatFriendlyDate(UtcTextToLocal(utcText), FDATE_HYPHENS | FDATE_SHORT_MONTH | FDATE_WITH_YEAR));
}

std::string CsvTime(const std::string& utcText)
{
    return Narrow(FormatClockTime(UtcTextToLocal(utcText), 1));
}

}  // namespace

// The first matching bit wins, so the table's order is the ranking: flags with both MF_CRITICAL
// and MF_MESSAGE give the name for MF_CRITICAL. The last name is the fallback and needs no bit.
std::string SeverityName(int flags)
{
    static const struct {
        int bit;
        UINT string;
    } names[] = {{MF_CRITICAL, 129}, {MF_ALERT, 130}, {MF_TECHNICAL, 131}, {MF_MESSAGE, 132}};
    for (const auto& name : names) {
        if (flags & name.bit)
            return DeskString(name.string);
    }
    return DeskString(133);
}

// The timed-out flag counts only once HasAcknowledged is true; without that the recipient shows as
// not acknowledged.
std::string RecipientStatusText(const CRecipientRecord& recipient)
{
    if (!recipient.HasAcknowledged())
        return DeskString(IDS_STATE_NOT_ACKNOWLEDGED);
    return DeskString((recipient.flags & RECIPIENT_FLAG_TIMED_OUT) ? IDS_STATE_TIMED_OUT : IDS_STATE_ACKNOWLEDGED);
}

std::string BuildHistoryCsv(const CNotificationRecord& record, const RecipientList& recipients)
{
    std::string csv;
    csv += CsvLine({DeskString(IDS_CSV_CAPTION), record.caption});
    csv += CsvLine({DeskString(IDS_CSV_TEXT), record.text});
    csv += CsvLine({DeskString(IDS_CSV_SEVERITY), SeverityName(record.flags)});
    csv += CsvLine({DeskString(IDS_CSV_USER), record.user});
    csv += CsvLine({DeskString(IDS_CSV_OPERATOR), record.operatorName});
    csv += CsvLine({DeskString(IDS_CSV_RECEIVED_BY), Format("%d", record.received)});
    csv += CsvLine({DeskString(IDS_CSV_ACKNOWLEDGED_BY), Format("%d", record.acknowledged)});
    csv += "\r\n";
    // The two empty headings stand above the time columns, as each moment takes a date cell and a
    // time cell. These eight headings must keep the order of the eight cells below.
    csv += CsvLine({DeskString(IDS_CSV_STATUS), DeskString(IDS_MACHINE), DeskString(IDS_USER),
                    DeskString(IDS_DEPARTMENT), DeskString(IDS_RECEIVED), "", DeskString(IDS_ACKNOWLEDGED), ""});
    for (const CRecipientRecord& recipient : recipients) {
        csv += CsvLine({RecipientStatusText(recipient), recipient.machine, recipient.user, recipient.department,
                        CsvDate(recipient.received), CsvTime(recipient.received), CsvDate(recipient.acknowledged),
                        CsvTime(recipient.acknowledged)});
    }
    return csv;
}

// For example, "Disk full: C" becomes "Disk_full__C.csv". The test works on bytes, so a character
// of two bytes gives two underscores.
std::string ProposedCsvName(const std::string& caption)
{
    if (caption.empty())
        return "*.csv";
    std::string name = caption;
    for (char& c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain)
            c = '_';
    }
    return name + ".csv";
}
