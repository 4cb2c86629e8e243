// CSkinCheckBox: an owner-drawn check box showing a picture for its state. An owner-drawn
// button no longer keeps a check state, so the control keeps its own: BM_GETCHECK and
// BM_SETCHECK and clicks work on it as on a plain check box.
// CSkinComboBox: a combo box whose list is drawn on white.
#pragma once

#include "SkinControl.h"
#include "SkinDraw.h"

class CSkinCheckBox : public CSkinControl {
public:
    CSkinCheckBox() : m_checked(BST_UNCHECKED), m_auto(true), m_hot(false), m_pictureWidth(0), m_pictureHeight(0) {}

    const char* SkinClassName() const override { return "CSkinCheckBox"; }
    int GetCheck() const { return m_checked; }
    void SetCheck(int state);
    SIZE GetPictureSize() const
    {
        SIZE size = {m_pictureWidth, m_pictureHeight};
        return size;
    }
    bool HasPictures() const { return m_checkedImage.IsLoaded() && m_uncheckedImage.IsLoaded(); }

    void DrawCheckBox(HDC dc, const RECT& client, UINT itemState);

protected:
    void OnAttach() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    ResourceImage m_checkedImage, m_uncheckedImage;
    int m_checked;
    bool m_auto, m_hot;
    int m_pictureWidth, m_pictureHeight;
};

class CSkinComboBox : public CSkinControl {
public:
    const char* SkinClassName() const override { return "CSkinComboBox"; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
