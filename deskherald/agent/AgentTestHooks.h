// What only the agent's test builds have (the test program deskherald_testbuild.exe and the
// agent's unit tests), for the two things Wine leaves nothing of: the event reports (its
// event log records nothing) and the pop-up's sounds (there is no sound device). Both go
// to one recorder as they happen; everything else a test reads from outside the program.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// The file of records beside deskherald_testbuild.exe, one line each: the event id, then
// each insertion string, separated by tabs; a sound as id 0 with "SOUND", its kind
// ("custom", "beep", "asterisk" or "exclamation") and the size of its bytes.
extern const char AGENT_TEST_EVENT_FILE[];  // agent-events.txt

typedef std::function<void(DWORD id, const std::vector<std::string>& strings)> AgentTestRecorder;

// Set before the work starts (an empty one: nothing is recorded).
void SetAgentTestRecorder(const AgentTestRecorder& recorder);
// The test program's recorder: appends to the file in the program's folder.
void RecordAgentEventsBeside(const std::string& programFolder);
// Called by the test build's event and sound units.
void RecordAgentTestEvent(DWORD id, const std::vector<std::string>& strings);
