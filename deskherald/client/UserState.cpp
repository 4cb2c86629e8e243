/*
 * Compares the polled user name with the stored one and turns a difference into listener calls.
 */
#include "UserState.h"

#include <string.h>

void CUserState::SetState(int state)
{
    m_state = state;
    if (m_listener)
        m_listener->OnUserStateChanged(state);
}

bool CUserState::Update(const char* userName, DWORD session, HANDLE token)
{
    const char* name = userName ? userName : "";
    if (_stricmp(name, m_current.c_str()) == 0)
        return false;
    m_previous = m_current;
    m_current = name;
    m_session = session;
    m_token.Reset(token);
    // Name, session and token are already the new ones here, so a listener told NO_USER finds the
    // departed user in GetPreviousUser.
    if (!m_previous.empty())
        SetState(NO_USER);
    if (_stricmp(name, "SYSTEM") != 0)
        SetState(USER_LOGGED_ON);
    return true;
}
