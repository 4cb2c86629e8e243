/*
 * Keeps the severity table and looks severities up by flags. The rows are in order of priority,
 * and callers get references into the static table, so they own nothing.
 */
#include "PopupSeverity.h"

#include "PopupResources.h"

namespace {

// clang-format off
const PopupSeverity kSeverities[] = {
    {MF_CRITICAL,  IDS_SEVERITY_CRITICAL,  RGB(144, 4, 4),     "IDI_CRITICAL",  MF_CRITICAL,  0},
    {MF_ALERT,     IDS_SEVERITY_ALERT,     RGB(180, 180, 0),   "IDI_ALERT",     MF_ALERT,     1},
    {MF_TECHNICAL, IDS_SEVERITY_TECHNICAL, RGB(0, 112, 209),   "IDI_TECHNICAL", MF_TECHNICAL, 2},
    {MF_MESSAGE,   IDS_SEVERITY_MESSAGE,   RGB(15, 130, 15),   "IDI_MESSAGE",   MF_MESSAGE,   3},
    {0,            IDS_SEVERITY_NEWS,      RGB(144, 144, 144), "IDI_NEWS",      MF_NEWS,      4},
};
// clang-format on
const int kCount = sizeof kSeverities / sizeof kSeverities[0];

}  // namespace

const PopupSeverity& SeverityOf(UINT flags)
{
    // Critical with Alert gives Critical. The last row's flag of 0 matches whatever is left, so
    // News must stay last.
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
