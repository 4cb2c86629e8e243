// Reading a bundle: every length is compared with the bytes that remain before it is
// used, so a damaged or hostile file can only end the reading early.
#include <string.h>

#include <memory>

#include "CustomBundle.h"
#include "Handles.h"

namespace {

// The largest bundle a reader loads; lengths in the file are 31-bit anyway.
const DWORD kMaxBundleBytes = 0x7FFFFFFF;

// A cursor over the bundle's bytes.
class BundleCursor {
public:
    BundleCursor(const BYTE* pBytes, size_t cb) : m_p(pBytes), m_cbLeft(cb) {}

    size_t Left() const { return m_cbLeft; }
    bool ReadInt(int* pn)
    {
        if (m_cbLeft < 4)
            return false;
        DWORD dw = m_p[0] | m_p[1] << 8 | m_p[2] << 16 | (DWORD)m_p[3] << 24;
        *pn = (int)dw;
        Skip(4);
        return true;
    }
    // A length: values of 0 and below mean nothing follows.
    bool ReadLength(size_t* pcb)
    {
        int n;
        if (!ReadInt(&n))
            return false;
        *pcb = n > 0 ? (size_t)n : 0;
        return true;
    }
    bool ReadText(size_t cch, std::string* pText)
    {
        if (cch > m_cbLeft)
            return false;
        pText->assign((const char*)m_p, cch);
        Skip(cch);
        return true;
    }
    bool ReadBytes(size_t cb, std::vector<BYTE>* pBytes)
    {
        if (cb > m_cbLeft)
            return false;
        pBytes->assign(m_p, m_p + cb);
        Skip(cb);
        return true;
    }
    bool SkipBytes(size_t cb)
    {
        if (cb > m_cbLeft)
            return false;
        Skip(cb);
        return true;
    }

private:
    void Skip(size_t cb)
    {
        m_p += cb;
        m_cbLeft -= cb;
    }

    const BYTE* m_p;
    size_t m_cbLeft;
};

// A colour field of six characters and its line feed; a text that is not six hexadecimal
// digits counts as absent. False when the field runs past the end.
bool ReadColour(BundleCursor* pCursor, std::string* pColour)
{
    std::string text;
    if (!pCursor->ReadText(6, &text))
        return false;
    if (IsBundleColour(text))
        *pColour = NormaliseBundleColour(text, nullptr);
    // The line feed after it is not looked at.
    pCursor->SkipBytes(1);
    return true;
}

// Takes the item when its name is plain and it has data; otherwise it is dropped.
void TakeItem(std::string name, std::vector<BYTE> data, BundleItem* pItem, int* pnDropped)
{
    if (data.empty())
        return;
    if (!IsPlainBundleName(name)) {
        (*pnDropped)++;
        return;
    }
    pItem->name = std::move(name);
    pItem->data = std::move(data);
}

bool ReadLogo(BundleCursor* pCursor, BundleItem* pLogo, int* pnDropped)
{
    size_t cchName;
    size_t cbData;
    std::string name;
    std::vector<BYTE> data;
    if (!pCursor->ReadLength(&cchName) || !pCursor->ReadText(cchName, &name) || !pCursor->ReadLength(&cbData))
        return false;
    // A writer never stores data without a name or a name without data; such data is
    // skipped rather than read as the fields after it.
    if (cchName == 0 || cbData == 0) {
        if (cbData > 0 || cchName > 0)
            (*pnDropped)++;
        return pCursor->SkipBytes(cbData);
    }
    if (!pCursor->ReadBytes(cbData, &data))
        return false;
    TakeItem(std::move(name), std::move(data), pLogo, pnDropped);
    return true;
}

bool ReadSound(BundleCursor* pCursor, BundleItem* pSound, int* pnDropped)
{
    size_t cbData;
    size_t cchName;
    std::string name;
    std::vector<BYTE> data;
    if (!pCursor->ReadLength(&cbData))
        return false;
    if (cbData == 0)
        return true;
    if (!pCursor->ReadLength(&cchName) || !pCursor->ReadText(cchName, &name) || !pCursor->ReadBytes(cbData, &data))
        return false;
    if (pSound)
        TakeItem(std::move(name), std::move(data), pSound, pnDropped);
    return true;
}

}  // namespace

BundleReadResult ReadCustomBundle(const BYTE* pBytes, size_t cbBytes, CustomBundle* pBundle, int* pnDropped)
{
    int nDropped = 0;
    if (pnDropped)
        *pnDropped = 0;
    *pBundle = CustomBundle();
    BundleCursor cursor(pBytes, pBytes ? cbBytes : 0);
    int nVersion = 0;
    if (!cursor.ReadInt(&nVersion) || nVersion != BUNDLE_VERSION)
        return BUNDLE_NOT_A_BUNDLE;
    bool whole = ReadColour(&cursor, &pBundle->textColour) && ReadColour(&cursor, &pBundle->backColour) &&
                 ReadLogo(&cursor, &pBundle->logo, &nDropped);
    // A bundle may end after the logo: then it has no sounds.
    if (whole && cursor.Left() > 0) {
        int nSounds = 0;
        whole = cursor.ReadInt(&nSounds);
        // Entries past the five are read past and ignored.
        for (int i = 0; whole && i < nSounds; i++)
            whole = ReadSound(&cursor, i < BUNDLE_SOUND_COUNT ? &pBundle->sounds[i] : nullptr, &nDropped);
    }
    if (pnDropped)
        *pnDropped = nDropped;
    return whole ? BUNDLE_READ_WHOLE : BUNDLE_READ_CUT_SHORT;
}

BundleReadResult ReadCustomBundleFile(const char* pszPath, CustomBundle* pBundle, int* pnDropped)
{
    *pBundle = CustomBundle();
    if (pnDropped)
        *pnDropped = 0;
    KernelHandle file(CreateFileA(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, NULL));
    LARGE_INTEGER size;
    if (!file.IsValid() || !GetFileSizeEx(file, &size) || size.QuadPart > kMaxBundleBytes)
        return BUNDLE_NOT_OPENED;
    DWORD cb = (DWORD)size.QuadPart;
    std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[cb ? cb : 1]);
    if (!bytes)
        return BUNDLE_NOT_OPENED;
    DWORD cbRead = 0;
    DWORD cbTotal = 0;
    while (cbTotal < cb && ReadFile(file, bytes.get() + cbTotal, cb - cbTotal, &cbRead, NULL) && cbRead > 0)
        cbTotal += cbRead;
    if (cbTotal != cb)
        return BUNDLE_NOT_OPENED;
    return ReadCustomBundle(bytes.get(), cb, pBundle, pnDropped);
}
