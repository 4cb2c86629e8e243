// The gateway's maintenance: the purge of old notification history at a fixed interval.
#pragma once

#include <windows.h>

#include <functional>

// 100-ns units of one minute, the unit of the MaintenanceInterval setting.
const LONGLONG MAINTENANCE_UNITS_PER_MINUTE = 600000000LL;

// Runs purge once per interval (100-ns units, at least 1) until the stop event is set,
// the first time one interval after the call. The timer is one-shot and set again after
// each purge, so a long purge delays the next one instead of piling them up. False when
// the timer cannot be made.
bool RunMaintenanceLoop(HANDLE stopEvent, LONGLONG interval, const std::function<void()>& purge);
