// Who is logged on, as the service's user poll sees it, and the listener told of every
// change (the service module, which then reports the user to the gateway).
#pragma once

#include <windows.h>

#include <string>

#include "ScopedHandle.h"

class IUserStateCallback {
public:
    virtual void OnUserStateChanged(int state) = 0;
    virtual ~IUserStateCallback() {}
};

class CUserState {
public:
    enum : int {
        NO_USER = 0,
        USER_LOGGED_ON = 1,
    };

    explicit CUserState(IUserStateCallback* listener = nullptr) : m_listener(listener) {}
    virtual ~CUserState() {}

    void SetListener(IUserStateCallback* listener) { m_listener = listener; }
    // Stores the state and tells the listener.
    void SetState(int state);
    // A name other than the current one (case ignored) becomes current; the session and
    // token are replaced (the old token closed, the new one owned). The listener hears 0
    // when there was a user before, then 1 unless the new name is "SYSTEM". False when
    // the name is the current one: nothing changes and the caller keeps its token.
    bool Update(const char* userName, DWORD session, HANDLE token);

    int GetState() const { return m_state; }
    const std::string& GetCurrentUser() const { return m_current; }
    const std::string& GetPreviousUser() const { return m_previous; }
    DWORD GetSession() const { return m_session; }
    HANDLE GetToken() const { return m_token.Get(); }

private:
    CUserState(const CUserState&) = delete;
    CUserState& operator=(const CUserState&) = delete;

    int m_state = NO_USER;
    std::string m_current;
    std::string m_previous;
    DWORD m_session = 0;
    KernelHandle m_token;
    IUserStateCallback* m_listener;
};
