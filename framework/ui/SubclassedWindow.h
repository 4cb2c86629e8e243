// SubclassedWindow: a control of a dialog (or any window) whose messages pass through an
// object first: the skinned panels and buttons, and panes that paint themselves. One
// window procedure (the thunk) finds the object and calls its virtual WindowProc; what it
// does not handle goes on to the control's own procedure through DefaultProc.
#pragma once

#include <windows.h>

#include "Window.h"

namespace ui {

class SubclassedWindow : public Window {
public:
    SubclassedWindow() {}
    // The window is let go (its own procedure back) when the object goes first.
    virtual ~SubclassedWindow();

    // Puts the object in front of the window's procedure; false when it failed or the
    // object already holds a window.
    bool Subclass(HWND hwnd);
    void Unsubclass();

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
    {
        return DefaultProc(message, wParam, lParam);
    }
    // The control's own handling of the message.
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    SubclassedWindow(const SubclassedWindow&) = delete;
    SubclassedWindow& operator=(const SubclassedWindow&) = delete;

    static LRESULT CALLBACK Thunk(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data);
};

}  // namespace ui
