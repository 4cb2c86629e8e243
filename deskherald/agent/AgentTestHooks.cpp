#include "AgentTestHooks.h"

#include <stdio.h>

#include "AgentServiceModule.h"
#include "SharedSecurity.h"

const char AGENT_TEST_EVENT_FILE[] = "agent-events.txt";
const char AGENT_TEST_CRASH_EVENT_FORMAT[] = "Global\\deskherald.crash.%lu";

namespace {

class EventFileSink : public IAgentEventSink {
public:
    explicit EventFileSink(const std::string& path) : m_path(path) {}

    void OnEvent(DWORD id, WORD, const std::vector<std::string>& strings) override
    {
        std::string line = std::to_string((unsigned long)id);
        for (const std::string& text : strings)
            line += "\t" + text;
        line += "\r\n";
        HANDLE file = CreateFileA(m_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE)
            return;
        DWORD written = 0;
        WriteFile(file, line.data(), (DWORD)line.size(), &written, NULL);
        CloseHandle(file);
    }

    void OnMessage(int messageId, int gateway) override
    {
        OnEvent(0, 0, {"MESSAGE", std::to_string(messageId), std::to_string(gateway)});
    }

private:
    std::string m_path;
};

DWORD WINAPI CrashOnRequest(void* event)
{
    WaitForSingleObject((HANDLE)event, INFINITE);
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, NULL);
    return 0;
}

}  // namespace

void InstallAgentTestHooks(CAgentServiceModule& module)
{
    static EventFileSink s_sink(module.GetProgramFolder() + AGENT_TEST_EVENT_FILE);
    module.SetEventSink(&s_sink);
    char name[64];
    snprintf(name, sizeof name, AGENT_TEST_CRASH_EVENT_FORMAT, (unsigned long)GetCurrentProcessId());
    HANDLE event = CreateEventA(SharedObjectSecurity(), TRUE, FALSE, name);
    if (event)
        CloseHandle(CreateThread(NULL, 0, CrashOnRequest, event, 0, NULL));
}
