// The rules for what a bundle stores: plain file names and six-digit colours.
#include <ctype.h>
#include <string.h>

#include "CustomBundle.h"

const char kBundleDefaultTextColour[] = "FFFFFF";

namespace {

// Names that open a device whatever extension follows them.
bool IsDeviceName(const std::string& name)
{
    // Everything from the first dot on is ignored, so "NUL.tar.gz" is tested as "NUL". A name
    // without a dot is tested whole.
    std::string base = name.substr(0, name.find('.'));
    // Blanks before the dot do not hide a device: "CON .txt" is tested as "CON".
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* pszDevice : kDevices)
        if (lstrcmpiA(base.c_str(), pszDevice) == 0)
            return true;
    // COM1 to COM9 and LPT1 to LPT9.
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
        std::string prefix = base.substr(0, 3);
        return lstrcmpiA(prefix.c_str(), "COM") == 0 || lstrcmpiA(prefix.c_str(), "LPT") == 0;
    }
    return false;
}

}  // namespace

bool IsPlainBundleName(const std::string& name)
{
    if (name.empty() || name.size() > BUNDLE_MAX_NAME)
        return false;
    // The unsigned type keeps bytes from 0x80 up from turning negative and being refused as
    // control characters. A NUL inside the name is caught by the first test.
    for (unsigned char c : name)
        if (c < 0x20 || strchr("\\/:*?\"<>|", c))
            return false;
    // Two dots in a row are refused anywhere, so "a..b" fails as well.
    if (name.find("..") != std::string::npos || name == ".")
        return false;
    char last = name.back();
    if (last == '.' || last == ' ')
        return false;
    return !IsDeviceName(name);
}

bool IsBundleColour(const std::string& text)
{
    if (text.size() != 6)
        return false;
    // isxdigit is defined only for unsigned char values and EOF, hence the loop's type.
    for (unsigned char c : text)
        if (!isxdigit(c))
            return false;
    return true;
}

std::string NormaliseBundleColour(const std::string& text, const char* pszDefault)
{
    // The default goes through the same check, and the null passed along ends the recursion after
    // one step. With "12345" and the default "ffcc00" the result is "FFCC00"; if the default is
    // bad too, it is "000000".
    if (!IsBundleColour(text))
        return pszDefault ? NormaliseBundleColour(pszDefault, nullptr) : "000000";
    std::string colour = text;
    for (char& c : colour)
        c = (char)toupper((unsigned char)c);
    return colour;
}
