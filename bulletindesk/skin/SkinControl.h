// CSkinControl: the base of the skin's controls, a dialog item (or any child window)
// whose messages pass through the object first. Attaching runs the control's own set-up
// (styles, pictures); owner-drawn controls get their WM_DRAWITEM back from a parent that
// reflects it (CSkinDialog, CHeaderPanel, or any window calling ReflectDrawItem).
// The window also carries a property named after the control's class (SkinClassName), so
// that another program (a test, a reviewer's spy) can tell which of the kit's controls a
// dialog item is.
#pragma once

#include <windows.h>

#include <functional>

#include "SubclassedWindow.h"

// The message a reflected WM_DRAWITEM arrives as at the control (lParam: DRAWITEMSTRUCT*).
const UINT WM_SKIN_DRAWITEM = WM_APP + 0x3E0;

// For a parent's WM_DRAWITEM: sends it on to the control it is about; true when that
// control is a skin control that drew it (the parent then returns TRUE).
bool ReflectDrawItem(LPARAM lParam);

class CSkinControl : public ui::SubclassedWindow {
public:
    ~CSkinControl() override;
    // Puts the object in front of the window and runs OnAttach; false when the window is
    // missing or already held.
    bool SubclassWindow(HWND hwnd);
    bool SubclassDlgItem(UINT id, HWND parent) { return SubclassWindow(::GetDlgItem(parent, id)); }
    // The kit's class name the window is marked with; null for none.
    virtual const char* SkinClassName() const { return nullptr; }
    // True when the window (of any process) is held by a skin control of that class.
    static bool IsSkinClass(HWND hwnd, const char* className) { return GetPropA(hwnd, className) != nullptr; }

protected:
    virtual void OnAttach() {}
    // Adds and removes style bits, telling the window its frame changed.
    void ModifyStyle(LONG_PTR remove, LONG_PTR add);
    // The brush and background colour the parent gives for the control-colour message.
    HBRUSH ParentBrush(UINT ctlColorMessage, HDC dc) const;
    // Fills the rectangle with that brush, or with the system colour when the parent gives none.
    void FillWithParentBrush(HDC dc, const RECT& rect, UINT ctlColorMessage, int systemColour) const;

    // What an owner-drawn face is filled with before it is drawn: a colour of its own, or
    // (CLR_INVALID) the parent's brush for the control-colour message, else the system colour.
    struct FaceGround {
        UINT ctlColorMessage;
        int systemColour;
        COLORREF colour;
    };
    // Paints a face without flicker: a buffer of the client rectangle's size, filled with the
    // ground, is drawn on by draw(buffer, width, height) and then copied to the target at the
    // rectangle's corner. Nothing is painted when no buffer can be made.
    void PaintOffscreen(HDC target, const RECT& client, const FaceGround& ground,
                        const std::function<void(HDC buffer, int width, int height)>& draw) const;

private:
    const char* m_className = nullptr;
};

// The face of the dialog's font (the default GUI font's when it has none).
LOGFONTA DialogFontFace(HWND dialog);

// A static the skin paints itself, off-screen (the picture controls): Draw gives the picture.
// A panel it lies on puts it above itself in the z-order.
class CSkinPictureStatic : public CSkinControl {
public:
    virtual void Draw(HDC dc, const RECT& client) = 0;
    static bool IsPictureStatic(HWND hwnd);

protected:
    void OnAttach() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
