// CHeaderPanel: the banner across the top of the main dialog, with the logo and a row of
// header buttons; the buttons' commands go on to the panel's parent.
#pragma once

#include <memory>
#include <vector>

#include "HeaderButton.h"
#include "NyxPanel.h"
#include "SkinDraw.h"

class CHeaderPanel : public CNyxPanel {
public:
    enum : int { kLeftMargin = 10, kTopMargin = 3, kButtonHeight = 28 };

    CHeaderPanel();
    const char* GetRuntimeClassName() const override { return "CHeaderPanel"; }

    // Creates a header button: caption and tooltip from the string table (tooltip id 0:
    // none), picture by resource name (null: none). Right-aligned: the single flat button at
    // the right end; otherwise appended to the row. False when it could not be created.
    bool AddButton(UINT captionId, UINT tooltipId, UINT commandId, const char* pictureName, bool rightAligned);
    // The same with texts given directly.
    bool AddButtonText(const char* caption, const char* tooltip, UINT commandId, const char* pictureName,
                       bool rightAligned);

    // The border colour of the header buttons (default: SkinHeadingColour); their
    // background takes the panel's fill colour.
    void SetHeadingColour(COLORREF colour);

    const std::vector<std::unique_ptr<CHeaderButton>>& GetButtons() const { return m_buttons; }
    CHeaderButton* GetRightButton() const { return m_rightButton.get(); }
    bool HasLogo() const { return m_logo.IsLoaded(); }

    void MatchWidth(HWND window) override;
    void DrawPanel(HDC dc, const RECT& rect) override;

protected:
    void OnAttach() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnDestroyPanel() override;

private:
    bool SetUpButton(CHeaderButton* button, const char* caption, const char* tooltip, const char* pictureName);

    std::vector<std::unique_ptr<CHeaderButton>> m_buttons;
    std::unique_ptr<CHeaderButton> m_rightButton;
    ResourceImage m_logo;
    RECT m_client;
    COLORREF m_heading;
    bool m_headingSet;
};
