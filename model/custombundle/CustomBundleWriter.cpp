// Writing a bundle: the console's colours, logo and sounds in the one layout every reader
// walks.
#include "CustomBundle.h"
#include "Handles.h"

namespace {

// Items larger than this cannot be described by the format's 31-bit lengths.
const DWORD kMaxItemBytes = 0x7FFFFFFF;

// Appends the low 32 bits, lowest byte first: 50 becomes 32 00 00 00 in hexadecimal. Callers keep
// lengths within 31 bits, because the reader takes them as signed and treats negative ones as 0.
void PutInt(std::vector<BYTE>* pBytes, size_t n)
{
    DWORD dw = (DWORD)n;
    for (int i = 0; i < 4; i++)
        pBytes->push_back((BYTE)(dw >> (8 * i)));
}

void PutText(std::vector<BYTE>* pBytes, const std::string& text)
{
    pBytes->insert(pBytes->end(), text.begin(), text.end());
}

// The field is always seven bytes, since the normalised colour has six digits. The reader relies
// on this fixed width and does not search for the line feed.
void PutColour(std::vector<BYTE>* pBytes, const std::string& colour, const char* pszDefault)
{
    PutText(pBytes, NormaliseBundleColour(colour, pszDefault));
    pBytes->push_back('\n');
}

// Applies the reader's own name rule, so that an item the reader would drop is not carried at all.
bool IsWritable(const BundleItem& item)
{
    return item.IsPresent() && item.data.size() <= kMaxItemBytes && IsPlainBundleName(item.name);
}

// The part of a path after its last separator or drive.
std::string FileNamePart(const std::string& path)
{
    // "C:\logos\a.bmp" and "C:a.bmp" both give "a.bmp". A path that ends in a separator gives an
    // empty name, which IsWritable later refuses.
    size_t pos = path.find_last_of("\\/:");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace

// The fields have no tags, so their order is the format and must match ReadCustomBundle. Without
// items the size is 4 for the version, 14 for the colours, 8 for the logo, 4 for the sound count
// and 5 times 4 for the sounds: 50 bytes.
std::vector<BYTE> EncodeCustomBundle(const CustomBundle& bundle, const char* pszDefaultBackColour)
{
    std::vector<BYTE> bytes;
    PutInt(&bytes, BUNDLE_VERSION);
    PutColour(&bytes, bundle.textColour, kBundleDefaultTextColour);
    PutColour(&bytes, bundle.backColour, pszDefaultBackColour);
    if (IsWritable(bundle.logo)) {
        PutInt(&bytes, bundle.logo.name.size());
        PutText(&bytes, bundle.logo.name);
        PutInt(&bytes, bundle.logo.data.size());
        bytes.insert(bytes.end(), bundle.logo.data.begin(), bundle.logo.data.end());
    } else {
        // An absent logo still needs both zeros, name length and data length, because the reader
        // takes both.
        PutInt(&bytes, 0);
        PutInt(&bytes, 0);
    }
    PutInt(&bytes, BUNDLE_SOUND_COUNT);
    // Unlike the logo, a sound gives its data length first.
    for (const BundleItem& sound : bundle.sounds) {
        if (!IsWritable(sound)) {
            // An absent sound is a single zero. The reader goes straight on to the next entry, so
            // a second zero would be taken for that entry's data length.
            PutInt(&bytes, 0);
            continue;
        }
        PutInt(&bytes, sound.data.size());
        PutInt(&bytes, sound.name.size());
        PutText(&bytes, sound.name);
        bytes.insert(bytes.end(), sound.data.begin(), sound.data.end());
    }
    return bytes;
}

bool LoadBundleItem(const char* pszPath, BundleItem* pItem)
{
    *pItem = BundleItem();
    if (!pszPath || !*pszPath)
        return false;
    // Without write sharing nobody can open the file for writing between the size query and the
    // last read.
    KernelHandle file(CreateFileA(pszPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL));
    LARGE_INTEGER size;
    // An empty file fails here as well, since an item without data counts as absent.
    if (!file.IsValid() || !GetFileSizeEx(file, &size) || size.QuadPart <= 0 || size.QuadPart > kMaxItemBytes)
        return false;
    std::vector<BYTE> data((size_t)size.QuadPart);
    DWORD cbTotal = 0;
    DWORD cbRead = 0;
    // A read that succeeds with 0 bytes means the end came early; without that test the loop would
    // never finish.
    while (cbTotal < data.size() &&
           ReadFile(file, data.data() + cbTotal, (DWORD)data.size() - cbTotal, &cbRead, NULL) && cbRead > 0)
        cbTotal += cbRead;
    if (cbTotal != data.size())
        return false;
    // The item is filled only after a whole read, so a failure leaves it absent rather than half
    // set.
    pItem->name = FileNamePart(pszPath);
    pItem->data = std::move(data);
    return true;
}

bool WriteCustomBundle(const char* pszPath, const CustomBundleFiles& files, const char* pszDefaultBackColour)
{
    CustomBundle bundle;
    bundle.textColour = files.textColour;
    bundle.backColour = files.backColour;
    // The results are ignored on purpose of the format: a failed load leaves the item absent, and
    // the encoder writes it so.
    LoadBundleItem(files.logoPath.c_str(), &bundle.logo);
    for (int i = 0; i < BUNDLE_SOUND_COUNT; i++)
        LoadBundleItem(files.soundPaths[i].c_str(), &bundle.sounds[i]);
    std::vector<BYTE> bytes = EncodeCustomBundle(bundle, pszDefaultBackColour);
    // Items that fit singly can together exceed what the reader loads. Checking before the file is
    // opened leaves an existing bundle untouched in that case.
    if (bytes.size() > kMaxItemBytes)
        return false;
    KernelHandle file(CreateFileA(pszPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file.IsValid())
        return false;
    DWORD cbWritten = 0;
    bool written = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &cbWritten, NULL) && cbWritten == bytes.size();
    // The handle shares nothing, not even deletion, so DeleteFileA would fail while it is open.
    file.Close();
    // A bundle cut short would reach the agents as one.
    if (!written)
        DeleteFileA(pszPath);
    return written;
}
