// Controls the mouse passes through: a button used as a group frame (which also hands its
// focus on) and an edit.
#pragma once

#include "SkinControl.h"

class CGroupFrameButton : public CSkinControl {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CTransparentEdit : public CSkinControl {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
