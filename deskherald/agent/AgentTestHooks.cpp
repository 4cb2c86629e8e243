/*
 * Each recorded event goes to whatever function sits in one slot for the whole process, and is
 * dropped while that slot is empty. The function for the test program appends to a file. The slot
 * has no lock, so it is set before other threads record.
 */
#include "AgentTestHooks.h"

const char AGENT_TEST_EVENT_FILE[] = "agent-events.txt";

namespace {

AgentTestRecorder s_recorder;

void AppendLine(const std::string& path, DWORD id, const std::vector<std::string>& strings)
{
    std::string line = std::to_string((unsigned long)id);
    // Id 210 with the one string "a.dll" gives "210", a tab, "a.dll" and a line end.
    for (const std::string& text : strings)
        line += "\t" + text;
    line += "\r\n";
    // Opened for each line, for appending: the service's threads and its pop-ups write
    // one file.
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line.data(), (DWORD)line.size(), &written, NULL);
    CloseHandle(file);
}

}  // namespace

void SetAgentTestRecorder(const AgentTestRecorder& recorder)
{
    s_recorder = recorder;
}

void RecordAgentEventsBeside(const std::string& programFolder)
{
    std::string path = programFolder + AGENT_TEST_EVENT_FILE;
    // The path is captured by value because the recorder outlives this call.
    SetAgentTestRecorder([path](DWORD id, const std::vector<std::string>& strings) { AppendLine(path, id, strings); });
}

void RecordAgentTestEvent(DWORD id, const std::vector<std::string>& strings)
{
    if (s_recorder)
        s_recorder(id, strings);
}
