#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "Handles.h"
#include "SessionUsers.h"
#include "ShellUser.h"

namespace {

// A window of a class no other test uses stands for the shell.
class FakeShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps two test runs at the same time from sharing a class name.
        m_class = "DeskheraldShell-" + std::to_string(GetCurrentProcessId());
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = m_class.c_str();
        ASSERT_TRUE(RegisterClassA(&wc));
    }
    void TearDown() override
    {
        // The window must go before its class, because a class with a live window cannot be
        // unregistered.
        if (m_hWnd)
            DestroyWindow(m_hWnd);
        UnregisterClassA(m_class.c_str(), GetModuleHandleA(NULL));
    }
    HWND CreateShell(int width = 10, int height = 10, DWORD style = WS_POPUP)
    {
        m_hWnd = CreateWindowExA(0, m_class.c_str(), "", style, 0, 0, width, height, NULL, NULL, GetModuleHandleA(NULL),
                                 NULL);
        return m_hWnd;
    }

    std::string m_class;
    HWND m_hWnd = NULL;
};

// The name is read by impersonating the token for a moment; an empty string means that the
// impersonation failed.
std::string TokenUserName(HANDLE hToken)
{
    if (!ImpersonateLoggedOnUser(hToken))
        return std::string();
    std::string name = GetThreadUserName();
    RevertToSelf();
    return name;
}

TEST_F(FakeShell, WithoutAShellNothingIsImpersonated)
{
    // Taken before the attempt, to show that a failed one leaves the thread's user as it was.
    std::string own = GetThreadUserName();
    EXPECT_FALSE(ImpersonateShellUser(SHELL_BY_PROGMAN, m_class.c_str()));
    EXPECT_EQ(GetThreadUserName(), own);
}

TEST_F(FakeShell, TheShellWindowsProcessGivesTheToken)
{
    ASSERT_NE(CreateShell(), (HWND)NULL);
    ShellWindowContext context;
    context.pszClassName = m_class.c_str();
    EXPECT_EQ(FindShellWindowByLooking(&context), m_hWnd);
    KernelHandle token(OpenWindowProcessToken(m_hWnd));
    ASSERT_TRUE(token.IsValid());
    EXPECT_EQ(TokenUserName(token), GetThreadUserName());

    ASSERT_TRUE(ImpersonateShellUser(SHELL_BY_PROGMAN, m_class.c_str()));
    EXPECT_EQ(GetThreadUserName(), TokenUserName(token));
    RevertToSelf();
}

TEST_F(FakeShell, ARememberedScreenSizedWindowComesFirst)
{
    // This window is not kept in m_hWnd, so TearDown does not know it and the test destroys it
    // itself.
    HWND hScreen = CreateWindowExA(0, m_class.c_str(), "", WS_POPUP | WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                   GetSystemMetrics(SM_CYSCREEN), NULL, NULL, GetModuleHandleA(NULL), NULL);
    ASSERT_NE(hScreen, (HWND)NULL);
    ShellWindowContext context;
    // The class name matches no window, which leaves the remembered handle as the way to hScreen.
    context.pszClassName = "NoSuchShellClass";
    context.hRemembered = hScreen;
    EXPECT_EQ(FindShellWindowByLooking(&context), hScreen);
    // Once it is no longer screen-sized, it is not the shell any more.
    SetWindowPos(hScreen, NULL, 0, 0, 20, 20, SWP_NOZORDER | SWP_NOACTIVATE);
    // Compared with NE rather than with NULL, since the search may still come upon some other
    // window.
    EXPECT_NE(FindShellWindowByLooking(&context), hScreen);
    DestroyWindow(hScreen);
}

TEST(ShellUserToken, TheSystemsShellAsWineShowsIt)
{
    ShellWindowContext context;
    KernelHandle token(GetShellUserToken(&context));
    // Holds with or without a shell on the system: a token and a remembered window come together
    // or not at all.
    EXPECT_EQ(token.IsValid(), context.hRemembered != NULL);
}

}  // namespace
