/*
 * Edits the look of the pop-ups, that is two colours, a logo and a row of sounds, and uploads it
 * as one bundle to the gateways chosen. m_values is the state all steps share: downloads and edits
 * change it, UpdateFields copies it to the controls and RefreshPreview to the preview. Choosing a
 * gateway downloads its bundle into a working folder and unpacks it there, so m_values then holds
 * paths to files in that folder. OK packs the files behind those paths into a new bundle in the
 * temp folder, uploads it and deletes it.
 */
#include "CustomiseDlg.h"

#include <commctrl.h>
#include <commdlg.h>
#include <mmsystem.h>

#include <stdio.h>

#include <vector>

#include "DeskStrings.h"
#include "DialogIds.h"
#include "FileChooser.h"
#include "GatewayQueries.h"
#include "Labelpack.h"
#include "RecipientView.h"
#include "UpdateServersDlg.h"

namespace {

const size_t BUNDLE_SIZE_HINT = 262144;
// The largest download taken for a bundle: far above five sounds and a logo.
const size_t BUNDLE_DOWNLOAD_CAP = 32u * 1024 * 1024;
// Bytes of all sounds together above which WriteBundle asks before it goes on; exactly 500000
// still passes without the question.
const size_t LARGE_SOUNDS = 500000;
// The whole download of a bundle, however slowly the gateway sends it.
const DWORD BUNDLE_DOWNLOAD_DEADLINE_MS = 30000;
// GETFILEINFO's RESULT for a link that does not exist: nothing is published.
const long RESULT_NO_SUCH_LINK = 1168;
const char kDefaultTextColour[] = "FFFFFF";

// Red, green and blue as two hex digits each, the form in which m_values holds colours: 255, 128,
// 0 becomes FF8000.
std::string ProductColourText()
{
    int red = 0, green = 0, blue = 0;
    GetLabelColour(LABEL_CAPTION_COLOUR, &red, &green, &blue);
    return Format("%02X%02X%02X", red, green, blue);
}

// Only a backslash separates: "C:\a\b.wav" gives "b.wav", and a path without one comes back whole.
std::string FilePart(const std::string& path)
{
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file's size, -1 when it cannot be opened.
long long FileSize(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    LARGE_INTEGER size = {};
    GetFileSizeEx(file, &size);
    CloseHandle(file);
    return size.QuadPart;
}

// Replaces an existing file. A partly written file is deleted again, so that nothing later reads
// it as complete. Comparing written with the full size also catches a size that the cast to DWORD
// would cut.
bool WriteWholeFile(const std::string& path, const void* data, size_t size)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = WriteFile(file, data, (DWORD)size, &written, nullptr) && written == size;
    CloseHandle(file);
    if (!ok)
        DeleteFileA(path.c_str());
    return ok;
}

// Looks at the first 12 bytes only: "RIFF" at 0 and "WAVE" at 8, with the length in bytes 4 to 7
// ignored. A shorter file is no wave. opened separates a file that could not be opened from one
// with the wrong content, because BrowseSound shows its message only for the second.
bool IsWave(const std::string& path, bool* opened)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    *opened = file != INVALID_HANDLE_VALUE;
    if (!*opened)
        return false;
    char head[12] = {};
    DWORD read = 0;
    bool ok = ReadFile(file, head, sizeof head, &read, nullptr) && read == sizeof head;
    CloseHandle(file);
    return ok && memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "WAVE", 4) == 0;
}

// A path in the folder for a file of the bundle: its stored name, or, when an earlier file
// of the bundle took that name (two severities with one "alert.wav"), the name behind the
// severity's number, so that each keeps its own sound.
std::string BundleFilePath(const std::string& folder, const std::string& name, int severity,
                           std::vector<std::string>* taken)
{
    std::string chosen = name;
    for (const std::string& other : *taken) {
        if (_stricmp(other.c_str(), chosen.c_str()) == 0) {
            // With "alert.wav" taken, severity 2 gets "3-alert.wav". The comparison above ignores
            // case because Windows file names do: "Alert.wav" would overwrite "alert.wav".
            chosen = Format("%d-%s", severity + 1, name.c_str());
            break;
        }
    }
    taken->push_back(chosen);
    return folder + chosen;
}

// GetTempPathA ends the path with a backslash, so callers append a name directly.
std::string TempFolder()
{
    char temp[MAX_PATH] = "";
    GetTempPathA(sizeof temp, temp);
    return temp;
}

}  // namespace

// Has no closing backslash; whoever builds a file path from it must add one.
std::string CCustomiseDlg::WorkingFolder()
{
    return TempFolder() + "_TWL_";
}

CCustomiseDlg::CCustomiseDlg(const GatewayLoginList& gateways, const CustomiseValues& values)
    : CSkinDialog(IDD_CUSTOMISE),
      m_gateways(gateways),
      m_values(values),
      m_images(nullptr),
      m_play(nullptr),
      m_remove(nullptr),
      m_updating(false)
{
}

CCustomiseDlg::~CCustomiseDlg()
{
}

int CCustomiseDlg::Ask(UINT text)
{
    return ShowMessageBox(DeskString(text).c_str(), LoadLabelString(LABEL_PRODUCT_NAME), MB_YESNO | MB_ICONQUESTION);
}

bool CCustomiseDlg::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    m_images = LoadMaskedImageList(IDB_SERVER_IMAGES, 5, 1);
    SendItemMessage(IDC_CUST_SERVER, CBEM_SETIMAGELIST, 0, (LPARAM)m_images);
    // Must come before ApplyPreview, which works on the preview control and the panel attached
    // here.
    SetUpSkin();
    // Loads the logo of the values passed in, which stays on show if the download below fails.
    LoadLogo(m_values.logoPath);
    if (m_gateways.empty()) {
        // Without a gateway there is nowhere to upload to; the values can still be looked at.
        EnableItem(IDOK, false);
    } else {
        int item = 0;
        for (size_t i = 0; i < m_gateways.size(); ++i) {
            // Rows are numbered without gaps while unvalidated gateways are left out, so a row is
            // not an index into m_gateways. If gateway 0 is not validated, row 0 stands for
            // gateway 1; the index travels in lParam.
            if (!m_gateways[i].IsValidated())
                continue;
            std::string text = Format("%s (%s)", m_gateways[i].name.c_str(), m_gateways[i].address.c_str());
            COMBOBOXEXITEMA entry = {};
            entry.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM;
            entry.iItem = item++;
            entry.pszText = &text[0];
            entry.lParam = (LPARAM)i;
            SendItemMessage(IDC_CUST_SERVER, CBEM_INSERTITEMA, 0, (LPARAM)&entry);
        }
        // CB_SETCURSEL raises no CBN_SELCHANGE, so OnServerChanged does not run and the first
        // download has to be made here.
        SendItemMessage(IDC_CUST_SERVER, CB_SETCURSEL, 0);
        std::string folder = WorkingFolder();
        // Clears what an earlier dialog left. If the folder still exists, CreateDirectoryA fails
        // without harm.
        EmptyFolder(folder.c_str());
        CreateDirectoryA(folder.c_str(), nullptr);
        // What could not be read is not shown as the published look: the values given stay.
        if (DownloadBundle(SelectedGateway()))
            ReadBundle();
    }
    ApplyPreview();
    // One pair of icons serves the buttons of all sound rows. The buttons do not take ownership,
    // so the handles must live until OnDestroy frees them.
    m_play = (HICON)LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_PLAY_SOUND), IMAGE_ICON, 16, 16, 0);
    m_remove = (HICON)LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_REMOVE_SOUND), IMAGE_ICON, 16, 16, 0);
    for (int k = 0; k < BUNDLE_SOUND_COUNT; ++k) {
        SendItemMessage(IDC_CUST_PLAY + k, BM_SETIMAGE, IMAGE_ICON, (LPARAM)m_play);
        SendItemMessage(IDC_CUST_REMOVE + k, BM_SETIMAGE, IMAGE_ICON, (LPARAM)m_remove);
    }
    return true;
}

// The index into m_gateways from the selected row's lParam, not the row number; -1 when no row is
// selected or the row cannot be read.
int CCustomiseDlg::SelectedGateway() const
{
    int item = (int)SendItemMessage(IDC_CUST_SERVER, CB_GETCURSEL);
    if (item < 0)
        return -1;
    COMBOBOXEXITEMA entry = {};
    entry.mask = CBEIF_LPARAM;
    entry.iItem = item;
    if (!SendItemMessage(IDC_CUST_SERVER, CBEM_GETITEMA, 0, (LPARAM)&entry))
        return -1;
    return (int)entry.lParam;
}

// A successful download discards the edits made so far, because ReadBundle starts m_values afresh.
void CCustomiseDlg::OnServerChanged()
{
    std::string folder = WorkingFolder();
    EmptyFolder(folder.c_str());
    if (DownloadBundle(SelectedGateway()))
        ReadBundle();
    ApplyPreview();
}

// Works in two steps: a query whether a bundle is published, then the download into the working
// folder. True lets the caller go on to ReadBundle, also when nothing is published. False means
// that the user has been told why and the current values should stay.
bool CCustomiseDlg::DownloadBundle(int gateway)
{
    // No gateway counts as nothing published, not as a failure, so no message appears.
    if (gateway < 0 || (size_t)gateway >= m_gateways.size())
        return true;
    const GatewayLogin& login = m_gateways[(size_t)gateway];
    HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    std::string path = WorkingFolder() + "\\" + kBundleFileName;
    // Otherwise ReadBundle would take the previous gateway's bundle for this one's when nothing is
    // published here.
    DeleteFileA(path.c_str());
    // First whether anything is published: only "no such link" means the defaults.
    long result = -1;
    // hr tells whether the query got through, result what the gateway said. A result other than 0
    // or 1168 is shown to the user as a refusal with its number.
    HRESULT hr = QueryFileInfo(login, kBundleLinkName, &result);
    std::string failure;
    if (FAILED(hr)) {
        failure = DeskString(IDS_BUNDLE_NO_ANSWER);
    } else if (result != 0 && result != RESULT_NO_SUCH_LINK) {
        failure = Format(DeskString(IDS_BUNDLE_REFUSED).c_str(), result);
    } else if (result == 0) {
        // A gateway greets a new connection with a HEARTBEAT, which may come as the answer
        // to the GET: what is not a bundle is asked for once more.
        std::string body;
        bool bundle = false;
        // The tick difference is unsigned and stays right when the counter wraps: a start of
        // 0xFFFFFFF0 and a present count of 0x10 give 32 ms.
        DWORD start = GetTickCount();
        for (int attempt = 0; attempt < 2 && !bundle; ++attempt) {
            // One deadline for both attempts together.
            DWORD spent = GetTickCount() - start;
            // After a first attempt of 20000 ms the second gets 10000. Leaving here at 30000 or
            // more also keeps the subtraction below from wrapping to a huge time.
            if (spent >= BUNDLE_DOWNLOAD_DEADLINE_MS)
                break;
            // Parsed only to tell a bundle from another answer; ReadBundle parses it again from
            // the written file.
            CustomBundle read;
            bundle = DownloadLinkedFile(std::string("/") + kBundleLinkName, BUNDLE_SIZE_HINT, login.address, &body,
                                        BUNDLE_DOWNLOAD_CAP, BUNDLE_DOWNLOAD_DEADLINE_MS - spent) &&
                     ReadCustomBundle((const BYTE*)body.data(), body.size(), &read) != BUNDLE_NOT_A_BUNDLE;
        }
        if (!bundle)
            failure = DeskString(body.empty() ? IDS_BUNDLE_NO_ANSWER : IDS_BUNDLE_NOT_A_BUNDLE);
        else if (!WriteWholeFile(path, body.data(), body.size()))
            MessageBoxA(nullptr, path.c_str(), "Error writing data file", MB_OK | MB_ICONWARNING);
    }
    SetCursor(previous);
    if (failure.empty())
        return true;
    ShowMessageBox(Format(DeskString(IDS_BUNDLE_UNREAD).c_str(), login.name.c_str(), failure.c_str()).c_str(),
                   LoadLabelString(LABEL_PRODUCT_NAME), MB_OK | MB_ICONWARNING);
    return false;
}

// Starts from the defaults, white text on the product's colour with no logo and no sounds, so
// whatever the bundle lacks falls back to these and nothing stays from the gateway shown before.
void CCustomiseDlg::ReadBundle()
{
    m_values = CustomiseValues();
    m_values.textColour = kDefaultTextColour;
    m_values.backColour = ProductColourText();
    m_logo.reset();
    CustomBundle bundle;
    std::string folder = WorkingFolder() + "\\";
    // Any other result goes on with what was read, which is why each colour, the logo and each
    // sound is checked by itself below.
    if (ReadCustomBundleFile((folder + kBundleFileName).c_str(), &bundle) == BUNDLE_NOT_A_BUNDLE)
        return;
    if (IsBundleColour(bundle.textColour))
        m_values.textColour = NormaliseBundleColour(bundle.textColour, kDefaultTextColour);
    if (IsBundleColour(bundle.backColour))
        m_values.backColour = NormaliseBundleColour(bundle.backColour, kDefaultTextColour);
    std::vector<std::string> taken;
    if (bundle.logo.IsPresent()) {
        // The logo comes first, while taken is empty, so it keeps its stored name and the -1 never
        // becomes part of a name.
        std::string path = BundleFilePath(folder, bundle.logo.name, -1, &taken);
        // The path is stored only once the file is completely written; otherwise the item counts
        // as absent.
        if (WriteWholeFile(path, bundle.logo.data.data(), bundle.logo.data.size()))
            m_values.logoPath = path;
        LoadLogo(m_values.logoPath);
    }
    for (int k = 0; k < BUNDLE_SOUND_COUNT; ++k) {
        const BundleItem& sound = bundle.sounds[k];
        if (!sound.IsPresent())
            continue;
        std::string path = BundleFilePath(folder, sound.name, k, &taken);
        if (WriteWholeFile(path, sound.data.data(), sound.data.size()))
            m_values.sounds[k] = path;
    }
}

// Reads the whole file and closes it before decoding, so m_logo keeps no handle on the file. On
// any failure m_logo keeps its former picture; a caller that wants none must reset it first, as
// ReadBundle does.
bool CCustomiseDlg::LoadLogo(const std::string& path)
{
    if (path.empty())
        return false;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size = {};
    std::vector<BYTE> bytes;
    DWORD read = 0;
    // Checked before the buffer is allocated: an empty file and one of 32 MB or more are refused.
    // The limit also makes the cast to DWORD below exact.
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (LONGLONG)BUNDLE_DOWNLOAD_CAP) {
        bytes.resize((size_t)size.QuadPart);
        if (!ReadFile(file, bytes.data(), (DWORD)bytes.size(), &read, nullptr) || read != bytes.size())
            bytes.clear();
    }
    CloseHandle(file);
    std::unique_ptr<Gdiplus::Bitmap> logo = bytes.empty() ? nullptr : ui::LoadPicture(bytes.data(), bytes.size());
    if (!logo)
        return false;
    m_logo = std::move(logo);
    return true;
}

// The logo's top left pixel stands for its background. CLR_INVALID means that there is no logo or
// that the pixel could not be read; callers must test for it before using the colour.
COLORREF CCustomiseDlg::LogoColour() const
{
    Gdiplus::Color pixel;
    if (!m_logo || m_logo->GetPixel(0, 0, &pixel) != Gdiplus::Ok)
        return CLR_INVALID;
    return RGB(pixel.GetR(), pixel.GetG(), pixel.GetB());
}

void CCustomiseDlg::ApplyPreview()
{
    // The tick is worked out from the colours: a background of FF8000 and a corner pixel of 255,
    // 128, 0 set it. It must be set before RefreshPreview, which reads the box.
    CheckItem(IDC_CUST_USE_LOGO_COLOUR, m_logo && LogoColour() == ParseColourText(m_values.backColour));
    UpdateFields();
    RefreshPreview();
}

// Cuts before the character whose width brings the sum up to the limit. With characters 10 pixels
// wide and a limit of 140, the fourteenth reaches it, so 13 remain and "..." follows. The dots are
// not counted in the width.
std::string CCustomiseDlg::FitTextToWidth(const std::string& text, int width) const
{
    HDC dc = GetDC(Handle());
    // A fresh device context has the system font, so the dialog's own font is selected for
    // measuring and the old one put back before the release.
    HGDIOBJ previous = SelectObject(dc, (HFONT)Send(WM_GETFONT));
    int widths[256] = {};
    GetCharWidth32A(dc, 0, 255, widths);
    SelectObject(dc, previous);
    ReleaseDC(Handle(), dc);
    int sum = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        sum += widths[(unsigned char)text[i]];
        if (sum >= width)
            return text.substr(0, i) + "...";
    }
    return text;
}

void CCustomiseDlg::UpdateFields()
{
    // Setting the text of an edit box raises EN_CHANGE at once. The flag makes OnColourEdited
    // ignore it, so that only the user's typing counts as an edit.
    m_updating = true;
    SetItemText(IDC_CUST_TEXT_COLOUR, m_values.textColour);
    SetItemText(IDC_CUST_BACK_COLOUR, m_values.backColour);
    m_updating = false;
    SetItemText(IDC_CUST_LOGO_NAME, FitTextToWidth(FilePart(m_values.logoPath), 200));
    for (int k = 0; k < BUNDLE_SOUND_COUNT; ++k) {
        const std::string& path = m_values.sounds[k];
        if (path.empty()) {
            SetItemText(IDC_CUST_SOUND_NAME + k, DeskString(IDS_NONE_SELECTED));
        } else {
            long long size = FileSize(path);
            // Rounds to the nearest KB: 1535 bytes show as 1KB, 1536 as 2KB. A file that cannot be
            // opened has size -1 and shows as 0KB.
            SetItemText(IDC_CUST_SOUND_NAME + k, FitTextToWidth(FilePart(path), 140) +
                                                     Format(" (%dKB)", (int)(((size < 0 ? 0 : size) + 512) / 1024)));
        }
        EnableItem(IDC_CUST_SOUND_NAME + k, !path.empty());
        EnableItem(IDC_CUST_PLAY + k, !path.empty());
        EnableItem(IDC_CUST_REMOVE + k, !path.empty());
    }
}

void CCustomiseDlg::OnColourEdited(int id)
{
    if (m_updating)
        return;
    std::string text = GetItemText(id);
    for (char& c : text)
        c = (char)toupper((unsigned char)c);
    // Any other length is taken as typing in progress: at "FF80" the stored colour and the preview
    // stay, at "FF8000" they change. UpdateFields is not called, as it would rewrite the box being
    // typed in.
    if (text.size() != 6)
        return;
    (id == IDC_CUST_TEXT_COLOUR ? m_values.textColour : m_values.backColour) = text;
    RefreshPreview();
}

void CCustomiseDlg::OnPickColour(bool text)
{
    // A reference into m_values, so the assignment after the dialog stores the choice directly.
    std::string& colour = text ? m_values.textColour : m_values.backColour;
    // ChooseColorA writes the user's custom colours back here; being static, they last from one
    // opening to the next while the program runs.
    static COLORREF custom[16];
    CHOOSECOLORA choose = {};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = Handle();
    choose.rgbResult = ParseColourText(colour);
    choose.lpCustColors = custom;
    choose.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (!ChooseColorA(&choose))
        return;
    colour =
        Format("%02X%02X%02X", GetRValue(choose.rgbResult), GetGValue(choose.rgbResult), GetBValue(choose.rgbResult));
    RefreshPreview();
    UpdateFields();
}

void CCustomiseDlg::OnBrowseLogo()
{
    FileChoice choice;
    choice.filter =
        "Graphics files (.bmp;.jpg;.jpeg;.png;.gif;.tif)|*.bmp;*.jpg;*.jpeg;*.png;*.gif;*.tif|JPG files "
        "(.jpg;.jpeg)|*.jpg;*.jpeg|Bitmap files (.bmp)|*.bmp|PNG files (.png)|*.png|GIF files (.gif)|*.gif|TIF files "
        "(.tif)|*.tif||";
    choice.defaultExtension = "bmp";
    choice.flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
    std::string path = ChooseFile(Handle(), choice);
    // Decoding comes before the path is stored, so a file that is no readable picture leaves both
    // the old logo and the old path.
    if (path.empty() || !LoadLogo(path))
        return;
    // The size only brings a notice and the logo is taken all the same: 160 by 90 passes silently,
    // 161 by 90 does not.
    if (m_logo->GetWidth() > 160 || m_logo->GetHeight() > 90)
        ShowMessageBox(DeskString(IDS_LARGE_LOGO).c_str(), LoadLabelString(LABEL_PRODUCT_NAME),
                       MB_OK | MB_ICONINFORMATION);
    m_values.logoPath = path;
    UpdateFields();
    RefreshPreview();
}

// Changes only what is shown. WriteBundle is what puts the logo's colour into m_values.backColour,
// so until then clearing the tick brings the former colour back.
void CCustomiseDlg::OnUseLogoColour()
{
    RefreshPreview();
}

void CCustomiseDlg::BrowseSound(int k)
{
    // The strings from 129 on follow the order of the sounds: k = 2 reads string 131.
    std::string title = Format(DeskString(IDS_BROWSE_SOUND).c_str(), DeskString(129 + (UINT)k).c_str());
    FileChoice choice;
    choice.filter = "Wav files (.wav)|*.wav||";
    choice.defaultExtension = "wav";
    choice.title = title.c_str();
    choice.flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
    std::string path = ChooseFile(Handle(), choice);
    if (path.empty())
        return;
    bool opened = false;
    if (IsWave(path, &opened)) {
        m_values.sounds[k] = path;
        UpdateFields();
    } else if (opened) {
        ShowMessageBox(DeskString(IDS_INVALID_WAV).c_str(), LoadLabelString(LABEL_PRODUCT_NAME),
                       MB_OK | MB_ICONINFORMATION);
    }
}

void CCustomiseDlg::RemoveSound(int k)
{
    if (Ask(IDS_REMOVE_SOUND) != IDYES)
        return;
    // Only the path is forgotten; the file on disk stays.
    m_values.sounds[k].clear();
    UpdateFields();
}

void CCustomiseDlg::OnReset()
{
    if (Ask(IDS_RESET_QUESTION) == IDNO)
        return;
    // The same defaults as in ReadBundle. Nothing reaches a gateway until OK.
    m_values = CustomiseValues();
    m_values.backColour = ProductColourText();
    m_values.textColour = kDefaultTextColour;
    m_logo.reset();
    // Cleared before RefreshPreview, which reads the box to choose the background.
    CheckItem(IDC_CUST_USE_LOGO_COLOUR, false);
    UpdateFields();
    RefreshPreview();
}

// Builds the bundle first, then asks for the gateways, uploads to each and closes the dialog.
// Declining the size question, a failed write or cancelling the choice of gateways leaves the
// dialog open.
void CCustomiseDlg::WriteBundle()
{
    long long total = 0;
    for (const std::string& sound : m_values.sounds) {
        long long size = sound.empty() ? -1 : FileSize(sound);
        // A missing or unreadable sound has size -1 and must not lower the total.
        total += size > 0 ? size : 0;
    }
    if (total > (long long)LARGE_SOUNDS && Ask(IDS_LARGE_WAVS) == IDNO)
        return;
    COLORREF logoColour = LogoColour();
    // The tick is turned into an ordinary six-digit colour here. CLR_INVALID has to be kept out,
    // since its three colour parts are all 255 and would be written as FFFFFF.
    if (IsItemChecked(IDC_CUST_USE_LOGO_COLOUR) && !m_values.logoPath.empty() && logoColour != CLR_INVALID)
        m_values.backColour =
            Format("%02X%02X%02X", GetRValue(logoColour), GetGValue(logoColour), GetBValue(logoColour));
    // Lies in the temp folder itself, not in the working folder, whose files may be the sources
    // that this bundle is packed from.
    std::string bundlePath = TempFolder() + kBundleFileName;
    CustomBundleFiles files;
    files.textColour = m_values.textColour;
    files.backColour = m_values.backColour;
    files.logoPath = m_values.logoPath;
    for (int k = 0; k < BUNDLE_SOUND_COUNT; ++k)
        files.soundPaths[k] = m_values.sounds[k];
    if (!WriteCustomBundle(bundlePath.c_str(), files, ProductColourText().c_str())) {
        ShowMessageBox("", "Error writing data file", MB_OK | MB_ICONWARNING);
        return;
    }
    CUpdateServersDlg update(m_gateways, SelectedGateway());
    INT_PTR result = update.DoModal(Handle());
    std::string failed;
    if (result == IDOK) {
        HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
        for (int index : update.Selected()) {
            if (index < 0 || (size_t)index >= m_gateways.size())
                continue;
            // One failed upload does not stop the others; the failures are gathered into a single
            // message, and the dialog closes after it.
            if (!UploadBundleTo(m_gateways[(size_t)index], bundlePath))
                failed += "\n" + m_gateways[(size_t)index].name + " (" + m_gateways[(size_t)index].address + ")";
        }
        SetCursor(previous);
    }
    // Comes before the test of result, so the file is removed after a cancelled choice as well.
    DeleteFileA(bundlePath.c_str());
    if (result != IDOK)
        return;
    if (!failed.empty())
        ShowMessageBox(("The customisation could not be uploaded to:\n" + failed).c_str(),
                       LoadLabelString(LABEL_PRODUCT_NAME), MB_OK | MB_ICONWARNING);
    EndDialog(IDOK);
}

void CCustomiseDlg::OnOK()
{
    // The dialog is not closed here, because WriteBundle ends it itself once the gateways were
    // chosen.
    WriteBundle();
}

// The section panels, the skinned buttons (the small play and remove buttons keep their
// icons), the picture check box and the caption preview, which shows the caption as the
// pop-up will.
void CCustomiseDlg::SetUpSkin()
{
    m_preview.SubclassDlgItem(IDC_CUST_PREVIEW, Handle());
    m_skin.Buttons(this, {{IDC_CUST_PICK_TEXT, nullptr},
                          {IDC_CUST_PICK_BACK, nullptr},
                          {IDC_CUST_BROWSE_LOGO, nullptr},
                          {IDOK, kOkPicture},
                          {IDC_CUST_RESET, nullptr},
                          {IDCANCEL, kCancelPicture}});
    for (int k = 0; k < BUNDLE_SOUND_COUNT; ++k)
        m_skin.Button(this, IDC_CUST_BROWSE_SOUND + k, nullptr);
    m_skin.CheckBox(this, IDC_CUST_USE_LOGO_COLOUR);
    m_skin.Section<CCaptionPanel>(this, IDC_CUST_PANEL_HEADING);
    // Kept because RefreshPreview recolours this panel; the other two are not touched again.
    m_previewPanel = m_skin.Section<CCaptionPanel>(this, IDC_CUST_PANEL_PREVIEW);
    m_skin.Section<CCaptionPanel>(this, IDC_CUST_PANEL_SOUNDS);
}

// The preview and its panel take the colours, the logo and the logo-colour choice.
void CCustomiseDlg::RefreshPreview()
{
    // Read again each time: another gateway's bundle may bring a logo of the same name.
    if (!m_preview.SetLogo(m_values.logoPath.c_str(), false))
        m_preview.SetLogo("", false);
    COLORREF back = ParseColourText(m_values.backColour);
    m_preview.SetTextColour(ParseColourText(m_values.textColour), false);
    m_preview.SetBackColour(back, false);
    // The logo's colour is asked for only when the box is ticked. If the preview answers false,
    // the stored background is used in spite of the tick, and the panel follows the same choice.
    bool useLogo = IsItemChecked(IDC_CUST_USE_LOGO_COLOUR) && m_preview.SetUseLogoColour(true, false);
    if (!useLogo)
        m_preview.SetUseLogoColour(false, false);
    if (m_previewPanel) {
        m_previewPanel->SetColours(useLogo ? m_preview.GetLogoColour() : back, PANEL_GREY);
        m_previewPanel->Invalidate(false);
    }
    // One repaint after all the settings, so that no half-changed caption is drawn.
    m_preview.Invalidate(false);
}

// The controls of a sound row have a base id plus the row's number, so IDC_CUST_PLAY + 2 belongs
// to sound 2. The three ranges are tested before the switch and need BUNDLE_SOUND_COUNT
// consecutive ids each.
bool CCustomiseDlg::OnCommand(int id, int code, HWND control)
{
    if (id >= IDC_CUST_BROWSE_SOUND && id < IDC_CUST_BROWSE_SOUND + BUNDLE_SOUND_COUNT) {
        BrowseSound(id - IDC_CUST_BROWSE_SOUND);
        return true;
    }
    if (id >= IDC_CUST_PLAY && id < IDC_CUST_PLAY + BUNDLE_SOUND_COUNT) {
        const std::string& sound = m_values.sounds[id - IDC_CUST_PLAY];
        // SND_ASYNC returns at once while the sound plays; starting another one cuts it off.
        if (!sound.empty())
            PlaySoundA(sound.c_str(), nullptr, SND_FILENAME | SND_ASYNC);
        return true;
    }
    if (id >= IDC_CUST_REMOVE && id < IDC_CUST_REMOVE + BUNDLE_SOUND_COUNT) {
        RemoveSound(id - IDC_CUST_REMOVE);
        return true;
    }
    switch (id) {
    case IDC_CUST_SERVER:
        if (code == CBN_SELCHANGE)
            OnServerChanged();
        return true;
    case IDC_CUST_TEXT_COLOUR:
    case IDC_CUST_BACK_COLOUR:
        if (code == EN_CHANGE)
            OnColourEdited(id);
        return true;
    case IDC_CUST_PICK_TEXT:
        OnPickColour(true);
        return true;
    case IDC_CUST_PICK_BACK:
        OnPickColour(false);
        return true;
    case IDC_CUST_BROWSE_LOGO:
        OnBrowseLogo();
        return true;
    case IDC_CUST_USE_LOGO_COLOUR:
        OnUseLogoColour();
        return true;
    case IDC_CUST_RESET:
        OnReset();
        return true;
    default:
        // Ids not handled above, OK and Cancel among them, go to the base class.
        return CSkinDialog::OnCommand(id, code, control);
    }
}

// Frees what OnInitDialog loaded. The handles are set to null, so a second call would not free
// them twice.
void CCustomiseDlg::OnDestroy()
{
    if (m_images)
        ImageList_Destroy(m_images);
    m_images = nullptr;
    if (m_play)
        DestroyIcon(m_play);
    if (m_remove)
        DestroyIcon(m_remove);
    m_play = m_remove = nullptr;
    // The dialog object can outlive its window, and a GDI+ bitmap has to be gone before GDI+ is
    // shut down.
    m_logo.reset();
    CSkinDialog::OnDestroy();
}
