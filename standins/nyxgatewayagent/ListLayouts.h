// The items of each list line, in the order of its parser's properties: item k is the
// property k after ParseLine. Each names the field of the gateway's record it comes from.
#pragma once

#include <stddef.h>

struct ListItem {
    const char* field;
    // The message text travels yEnc-encoded with its NUL (ENC=yenc); the line carries it
    // decoded.
    bool encodedText = false;
};

// GETMESSAGELIST records, for ItemizeMessage.
const ListItem kMessageItems[] = {{"ID"}, {"TXT", true}, {"CAP"},  {"TIM"}, {"FLG"}, {"AT"}, {"ON"},
                                  {"UN"}, {"DT"},        {"BFLG"}, {"RC"},  {"AC"},  {"UID"}};
// GETRECIPIENTLIST records, for ItemizeRecipient.
const ListItem kRecipientItems[] = {{"ID"}, {"CN"}, {"IP"}, {"HN"}, {"RT"}, {"UF"}, {"UN"}, {"DE"}, {"AT"}};
// GETSCHEDULEDMESSAGES records, for ItemizeScheduledMessage.
const ListItem kScheduledItems[] = {{"ID"}, {"UID"}, {"TXT", true}, {"CAP"}, {"TIM"}, {"FLG"}, {"AT"}, {"ON"},
                                    {"UN"}, {"DT"},  {"BFLG"},      {"TMG"}, {"SD"},  {"ED"},  {"TM"}, {"WD"},
                                    {"WP"}, {"OC"},  {"YR"},        {"DA"},  {"MO"},  {"TZ"}};

template <size_t N> constexpr size_t ItemCount(const ListItem (&)[N])
{
    return N;
}
