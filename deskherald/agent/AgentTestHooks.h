// What only the test build of the agent program has: its event reports in a file that
// tests read (the event log records nothing under Wine), and a crash on request that
// reaches the crash filter as a real fault would.
#pragma once

class CAgentServiceModule;

// The file of event reports beside the program, one line per event: the id, then each
// insertion string, separated by tabs; a notification taken for showing as id 0 with
// "MESSAGE", its id and its gateway.
extern const char AGENT_TEST_EVENT_FILE[];  // agent-events.txt
// Set by a test, this event makes the process crash on a thread of its own.
extern const char AGENT_TEST_CRASH_EVENT_FORMAT[];  // Global\deskherald.crash.%lu

void InstallAgentTestHooks(CAgentServiceModule& module);
