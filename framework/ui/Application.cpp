/*
 * Runs a windowed program from start-up to exit code and keeps the running Application in
 * g_current, where Current finds it until Main returns.
 */
#include "Application.h"

#include "Dialog.h"
#include "zorbassert.h"

namespace ui {

namespace {

Application* g_current = nullptr;

}  // namespace

Application::Application() : m_instance(nullptr), m_commandLine(""), m_showCommand(SW_SHOWNORMAL), m_exitCode(0)
{
}

Application::~Application()
{
    if (g_current == this)
        g_current = nullptr;
}

int Application::Main(HINSTANCE instance, const char* commandLine, int showCommand)
{
    ZORB_ASSERT(g_current == nullptr);
    g_current = this;
    m_instance = instance;
    m_commandLine = commandLine ? commandLine : "";
    m_showCommand = showCommand;
    if (InitInstance())
        m_exitCode = RunMessageLoop();
    // Called even when InitInstance returned false, and before g_current is cleared, so an
    // override can still use Current.
    int code = ExitInstance();
    g_current = nullptr;
    return code;
}

Application* Application::Current()
{
    return g_current;
}

}  // namespace ui
