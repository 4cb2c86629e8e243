// CCustomiseDlg: how the agents' pop-ups look and sound (caption colours, logo, one sound
// per severity). It shows the customisation the selected gateway publishes, and "Update..."
// writes the bundle and uploads it to the gateways the operator picks.
#pragma once

#include <memory>
#include <string>

#include <windows.h>
#include <commctrl.h>

#include "ConsoleSkin.h"
#include "CustomBundle.h"
#include "GatewayLogin.h"
#include "GdiPlus.h"
#include "PictureControls.h"
#include "SkinDialog.h"

struct CustomiseValues {
    std::string logoPath;
    std::string backColour;  // RRGGBB
    std::string textColour;
    std::string sounds[BUNDLE_SOUND_COUNT];  // Critical, Alert, Technical, Message, News
};

class CCustomiseDlg : public CSkinDialog {
public:
    CCustomiseDlg(const GatewayLoginList& gateways, const CustomiseValues& values);
    ~CCustomiseDlg();

    // The eight values, to keep after OK.
    const CustomiseValues& Values() const { return m_values; }
    // The working folder of the downloaded bundle, logo and sounds.
    static std::string WorkingFolder();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    void OnOK() override;
    void OnDestroy() override;

private:
    int SelectedGateway() const;
    void OnServerChanged();
    // Fetches the gateway's bundle into the working folder; false, after saying why, when
    // what it publishes could not be read (nothing published is no failure).
    bool DownloadBundle(int gateway);
    void ReadBundle();
    void ApplyPreview();
    void UpdateFields();
    void OnColourEdited(int id);
    void OnPickColour(bool text);
    void OnBrowseLogo();
    void OnUseLogoColour();
    void BrowseSound(int k);
    void RemoveSound(int k);
    void OnReset();
    void WriteBundle();
    bool LoadLogo(const std::string& path);
    COLORREF LogoColour() const;
    void SetUpSkin();
    void RefreshPreview();
    std::string FitTextToWidth(const std::string& text, int width) const;
    int Ask(UINT text);

    // A copy: the dialog outlives the expression that built the list it was given.
    const GatewayLoginList m_gateways;
    CustomiseValues m_values;
    HIMAGELIST m_images;
    HICON m_play, m_remove;
    std::unique_ptr<Gdiplus::Bitmap> m_logo;
    bool m_updating;
    DialogSkin m_skin;
    CCaptionPanel* m_previewPanel = nullptr;
    CCaptionPreview m_preview;
};

// Deletes the files directly inside the folder whose names do not begin with a dot.
void EmptyFolder(const char* folder);
// RRGGBB of any case as a colour; characters other than hexadecimal digits add nothing.
COLORREF ParseColourText(const std::string& text);
// The body of an HTTP GET of the link name from the gateway (plain HTTP; a missing port is
// 443), at most maxBytes, all of it within deadlineMs; false when nothing arrived.
bool DownloadLinkedFile(const std::string& linkName, size_t sizeHint, const std::string& address,
                        std::string* body, size_t maxBytes, DWORD deadlineMs);
