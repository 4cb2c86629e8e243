// The two things the agent hands to Windows that leave nothing to look at under Wine: its
// event reports (Wine's event log records nothing) and the pop-up's sounds (there is no
// sound device). The test build compiles this unit again with DESKHERALD_TEST_BUILD, and
// then also hands both to the recorder of AgentTestHooks.h; nothing else differs.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "PopupHost.h"

// One event through the event source of that name.
void ReportAgentEvent(const char* source, WORD type, DWORD id, const std::vector<std::string>& strings);
// The sound, as PlaySystemSound plays it; the bytes stay alive until it is stopped.
void PlayAgentSound(PopupSoundKind kind, const std::vector<BYTE>& wav);
