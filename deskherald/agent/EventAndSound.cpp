/*
 * Events go to the Windows event log and sounds to PlaySystemSound. A test build records both as
 * well, and an event is recorded even when its source could not be opened.
 */
#include "EventAndSound.h"

#include "Handles.h"
#include "TraceClient.h"

#ifdef DESKHERALD_TEST_BUILD
#include "AgentTestHooks.h"
#endif

void ReportAgentEvent(const char* source, WORD type, DWORD id, const std::vector<std::string>& strings)
{
    // These pointers borrow the text of the caller's strings, which must stay unchanged until
    // ReportEventA returns.
    std::vector<const char*> texts;
    for (const std::string& text : strings)
        texts.push_back(text.c_str());
    EventSourceHandle eventSource(RegisterEventSourceA(NULL, source));
    if (eventSource.IsValid())
        ReportEventA(eventSource, type, 0, id, NULL, (WORD)texts.size(), 0, texts.empty() ? NULL : texts.data(), NULL);
    else
        TracePrintf("CAgentServiceModule::LogEvent - no event source (%lu)\n", (unsigned long)GetLastError());
#ifdef DESKHERALD_TEST_BUILD
    RecordAgentTestEvent(id, strings);
#endif
}

void PlayAgentSound(PopupSoundKind kind, const std::vector<BYTE>& wav)
{
#ifdef DESKHERALD_TEST_BUILD
    // Indexed by the sound kind, so the order must follow the values of PopupSoundKind.
    static const char* const kSoundNames[] = {"custom", "beep", "asterisk", "exclamation"};
    RecordAgentTestEvent(0, {"SOUND", kSoundNames[kind], std::to_string(wav.size())});
#endif
    PlaySystemSound(kind, wav);
}
