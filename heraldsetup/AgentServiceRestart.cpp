/*
 * Stops and then starts a service, turning any failure into one clause that a caller can embed in
 * its own message. RestartAgentService gives up at the first step that fails, so a refused stop
 * attempts no start. Reason words that failure.
 */
#include "AgentServiceRestart.h"

#include "Resources.h"
#include "ServiceStartStop.h"
#include "resource.h"
#include "util.h"

namespace {

// A clause of the string table: the seconds or the system's text for the error.
std::string Reason(ServiceWaitResult result, UINT timedOut, UINT refused, DWORD waitMs, DWORD error)
{
    char text[512];
    if (result == ServiceWaitResult::TimedOut) {
        snprintf(text, sizeof text, ui::LoadResString(timedOut).c_str(), (unsigned)(waitMs / 1000));
        return text;
    }
    snprintf(text, sizeof text, ui::LoadResString(refused).c_str(), SystemErrorClause(error).c_str());
    return text;
}

}  // namespace

std::string SystemErrorClause(DWORD error)
{
    char* system = SystemErrorText(error);
    std::string clause = system && *system ? system : "error " + std::to_string(error);
    delete[] system;
    // Trims from the end, so "Access is denied.\r\n" becomes "Access is denied".
    while (!clause.empty() && (clause.back() == '\n' || clause.back() == '\r' || clause.back() == '.'))
        clause.pop_back();
    return clause;
}

std::string RestartAgentService(SC_HANDLE service, DWORD waitMs)
{
    DWORD error = 0;
    ServiceWaitResult stopped = StopServiceAndWait(service, waitMs, &error);
    if (stopped != ServiceWaitResult::Done)
        return Reason(stopped, IDS_NOT_STOPPED, IDS_STOP_REFUSED, waitMs, error);
    // This wait gets the full waitMs again: with 30000, both together may take about 60 seconds.
    ServiceWaitResult started = StartServiceAndWait(service, waitMs, &error);
    if (started != ServiceWaitResult::Done)
        return Reason(started, IDS_NOT_STARTED, IDS_START_REFUSED, waitMs, error);
    return std::string();
}
