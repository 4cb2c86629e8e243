#include "PopupSeverity.h"

#include "PopupResources.h"

namespace {

// clang-format off
const PopupSeverity kSeverities[] = {
    {MSGFLAG_CRITICAL,  IDS_SEVERITY_CRITICAL,  RGB(144, 4, 4),     "IDI_CRITICAL",  MSGFLAG_CRITICAL,  0},
    {MSGFLAG_ALERT,     IDS_SEVERITY_ALERT,     RGB(180, 180, 0),   "IDI_ALERT",     MSGFLAG_ALERT,     1},
    {MSGFLAG_TECHNICAL, IDS_SEVERITY_TECHNICAL, RGB(0, 112, 209),   "IDI_TECHNICAL", MSGFLAG_TECHNICAL, 2},
    {MSGFLAG_MESSAGE,   IDS_SEVERITY_MESSAGE,   RGB(15, 130, 15),   "IDI_MESSAGE",   MSGFLAG_MESSAGE,   3},
    {0,                 IDS_SEVERITY_NEWS,      RGB(144, 144, 144), "IDI_NEWS",      MSGFLAG_NEWS,      4},
};
// clang-format on
const int kCount = sizeof kSeverities / sizeof kSeverities[0];

}  // namespace

const PopupSeverity& SeverityOf(UINT flags)
{
    for (const PopupSeverity& severity : kSeverities)
        if (severity.flag == 0 || (flags & severity.flag))
            return severity;
    return kSeverities[kCount - 1];
}

const PopupSeverity* AllSeverities(int* count)
{
    *count = kCount;
    return kSeverities;
}
