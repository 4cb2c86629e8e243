// The configuration text formats of ConfigPlus: the layered import with versions,
// checksums and includes, and the plain export and import of one configuration.
#include "configtext.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "ErrorHandler.h"
#include "NyxBase.h"
#include "TextFile.h"
#include "TraceClient.h"
#include "configplus.h"
#include "dbcs.h"

namespace {

// These sizes go to both the line buffers and ReadLine, and the section buffer for includes in
// ImportLine is derived from the first one.
const int kImportLineSize = 1151;  // lines of at most 1150 characters
const int kPlainLineSize = 1023;   // lines of at most 1022 characters
const int kMaxSectionName = 127;   // the longest section a value name can carry

// The bytes are compared as unsigned, because characters from 128 up would be negative in a signed
// char and pass for blanks. The result may point at the terminating NUL, but never beyond it.
const char* SkipLeading(const char* psz)
{
    while (*psz && (unsigned char)*psz <= 32)
        ++psz;
    return psz;
}

// Expects text that has been through SkipLeading, so a line of blanks counts as a comment too.
bool IsComment(const char* pszContent)
{
    return !*pszContent || *pszContent == ';';
}

// Works on a range inside a longer line. For "Port  =80" the range ends at the "=", steps back
// over two blanks and gives "Port"; a range of blanks only gives an empty string.
std::string TrimRight(const char* pszBegin, const char* pszEnd)
{
    while (pszEnd > pszBegin && (unsigned char)pszEnd[-1] <= 32 && pszEnd[-1])
        --pszEnd;
    return std::string(pszBegin, pszEnd - pszBegin);
}

// The text between the brackets; the closing bracket may be missing.
std::string BracketName(const char* pszAfterBracket)
{
    // In code pages such as 932 the second byte of a character can equal "]", which a plain strchr
    // would take for the bracket. Text after the bracket is dropped: "Main] x" gives "Main".
    const char* pszEnd = DbcsStrChr(pszAfterBracket, ']');
    return pszEnd ? std::string(pszAfterBracket, pszEnd - pszAfterBracket) : std::string(pszAfterBracket);
}

std::string UntitledText()
{
    char szText[64];
    // LoadStringA returns 0 when the string cannot be loaded; the fixed English word then stands
    // in, so the result is not empty.
    if (LoadStringA(GetResourceInstance(), IDS_CFG_UNTITLED, szText, sizeof szText) > 0)
        return szText;
    return "Untitled";
}

// "Client.<n>[.rest]" becomes "Client.%04d.<rest or Untitled>" in edit mode.
bool NumberClientSection(const std::string& name, std::string* pNumbered)
{
    const char* pszName = name.c_str();
    const char* pszDot = DbcsStrChr(pszName, '.');
    // Only the part before the first dot is compared, so "Clients.1" and a bare "Client" keep
    // their names.
    if (!pszDot || DbcsStrICmp(std::string(pszName, pszDot - pszName).c_str(), "Client") != 0)
        return false;
    const char* pszNumber = pszDot + 1;
    if (*pszNumber < '0' || *pszNumber > '9')
        return false;
    const char* pszRest = pszNumber;
    while (*pszRest >= '0' && *pszRest <= '9')
        ++pszRest;
    // The digits must fill their whole part of the name: "Client.3" and "Client.3.Main" go on,
    // "Client.3a" is refused.
    if (*pszRest && *pszRest != '.')
        return false;
    // Both "Client.3" and "Client.3." lack a rest and get the untitled text.
    std::string rest = *pszRest && pszRest[1] ? std::string(pszRest + 1) : UntitledText();
    char szNumbered[300];
    // "Client.7.Main" becomes "Client.0007.Main" and "Client.12" becomes "Client.0012.Untitled".
    // The leading zeros make a sort by text agree with the numbers up to 9999. A result longer
    // than 299 characters is cut.
    snprintf(szNumbered, sizeof szNumbered, "%s.%04d.%s", "Client", atoi(pszNumber), rest.c_str());
    *pNumbered = szNumbered;
    return true;
}

// Makes different relative spellings of one file comparable in the include chain.
std::string FullPath(const char* pszFile)
{
    char szFull[MAX_PATH];
    DWORD cch = GetFullPathNameA(pszFile, sizeof szFull, szFull, nullptr);
    // GetFullPathNameA returns 0 on failure and the needed size when the buffer is too small; in
    // both cases the name is used as given.
    return cch && cch < sizeof szFull ? std::string(szFull) : std::string(pszFile);
}

// Besides the order, this decides what counts as the same section: names that DbcsStrICmp finds
// equal share one entry and are exported under one heading.
struct SectionLess {
    bool operator()(const std::string& a, const std::string& b) const { return DbcsStrICmp(a.c_str(), b.c_str()) < 0; }
};

// Callback for the first pass of ExportText. The set absorbs repeated names, and the cast must
// match the type of the set declared there.
int CollectSection(ConfigStore*, const char* pszSection, const char*, const void*, int, int, void* pUser)
{
    ((std::set<std::string, SectionLess>*)pUser)->insert(pszSection);
    return 1;
}

// Shared by all writes of one export. bOk starts true and is only ever cleared, so a single failed
// write marks the whole export as failed.
struct ExportState {
    FILE* fp;
    bool bOk;
};

int WriteValue(ConfigStore*, const char*, const char* pszKey, const void* pValue, int cbValue, int, void* pUser)
{
    ExportState* pState = (ExportState*)pUser;
    // The value is bounded by cbValue, so it needs no terminating NUL; if it has one, the bytes
    // after it are not written.
    std::string value((const char*)pValue, strnlen((const char*)pValue, cbValue));
    if (fprintf(pState->fp, "%s=%s\n", pszKey, value.c_str()) < 0)
        pState->bOk = false;
    // A failed write is reported through bOk, not through this result.
    return 1;
}

}  // namespace

// The line is copied into zeroed words, which gives aligned 16-bit access and pads an odd last
// byte. "abc" is summed as 2 words, the second being "c" and a zero byte; "abcd" is also 2 words,
// and an empty line adds none.
DWORD ConfigTextChecksum(const char* pszLine, DWORD dwRunning)
{
    size_t cchLine = strlen(pszLine);
    std::vector<WORD> words(cchLine / 2 + 1, 0);
    memcpy(words.data(), pszLine, cchLine);
    return TextChecksum(words.data(), (UINT)((cchLine + 1) / 2), dwRunning);
}

// The progress of one file. An included file gets a state of its own, so its layer, section and
// checksum start afresh and leave those of the including file untouched.
struct ConfigPlus::ImportState {
    const char* pszFile;
    DWORD dwWriteFlags;
    DWORD dwFlags;
    // May be null when the caller does not want the code.
    int* pnError;
    bool bEditMode;
    ConfigStore* pLayer;
    std::string section;
    bool bHaveSection;
    // Advanced only in edit mode, where it numbers the recorded include lines.
    int nIncludes;
    DWORD dwRunning;
    // Set when a nested import failed. That import has already reported its error, so the outer
    // file returns false without a second message.
    bool bIncludeFailed;
};

// The trace line is written even for a quiet import; only the message box is held back.
void ConfigPlus::ReportImportError(const char* pszFile, int nError, DWORD dwFlags)
{
    TracePrintf("ConfigPlus::Import - %s failed (%02x)\n", pszFile, nError);
    if (!(dwFlags & CFGIMPORT_QUIET) && m_pErrors)
        ::ReportResource(m_pErrors, IDS_CFG_CANNOT_READ, MB_OK | MB_ICONEXCLAMATION, pszFile, nError);
}

// Always returns false, so that a caller can store the code, report it and leave in one statement.
bool ConfigPlus::Fail(ImportState& state, int nError)
{
    if (state.pnError)
        *state.pnError = nError;
    ReportImportError(state.pszFile, nError, state.dwFlags);
    return false;
}

bool ConfigPlus::Import(const char* pszFile, DWORD dwWriteFlags, int nReserved, DWORD dwFlags, int* pnError)
{
    // An include comes back through here on the same thread while the lock is held, so the lock
    // must let its owner enter again. It also guards m_includeChain.
    CSingleLock lock(&m_importLock, true);
    return ImportFile(pszFile, dwWriteFlags, dwFlags, pnError);
}

bool ConfigPlus::Include(const char* pszFile, DWORD dwWriteFlags, int nReserved, DWORD* pdwFlags, int* pnError)
{
    // The flag for the policies is removed, so that they are applied once, by the outermost file,
    // after the included values are in. The caller's flags are not changed.
    DWORD dwFlags = (pdwFlags ? *pdwFlags : 0) & ~CFGIMPORT_POLICIES;
    return Import(pszFile, dwWriteFlags, nReserved, dwFlags, pnError);
}

// Values go into the layers as their lines are read, and nothing is rolled back here: after a
// later error or a wrong checksum the earlier ones are still set.
bool ConfigPlus::ImportFile(const char* pszFile, DWORD dwWriteFlags, DWORD dwFlags, int* pnError)
{
    ImportState state = {pszFile,
                         dwWriteFlags,
                         dwFlags,
                         pnError,
                         (m_dwOptions & CFGPLUS_EDIT_MODE) != 0,
                         m_pEnforced.get(),
                         std::string(),
                         false,
                         0,
                         0,
                         false};

    // A file that includes itself, directly or further down, would never end.
    std::string fullPath = FullPath(pszFile);
    // The chain holds only files that are open now, so one file may be included twice in a row,
    // but not inside itself.
    for (const std::string& open : m_includeChain) {
        if (DbcsStrICmp(open.c_str(), fullPath.c_str()) == 0) {
            TracePrintf("ConfigPlus::Import - %s is already open in this import\n", pszFile);
            return Fail(state, CFGERR_CANNOT_OPEN);
        }
    }
    // The chain does not yet contain this file: with 16 open, the 17th is refused.
    if ((int)m_includeChain.size() >= CFG_MAX_INCLUDE_DEPTH) {
        TracePrintf("ConfigPlus::Import - %s: includes nested too deep\n", pszFile);
        return Fail(state, CFGERR_CANNOT_OPEN);
    }
    TextFile file(pszFile, "rt");
    if (!file.IsOpen())
        return Fail(state, CFGERR_CANNOT_OPEN);
    m_includeChain.push_back(fullPath);
    // Takes the file off the chain on every return below; a leftover entry would make a later
    // import of the same file fail as already open.
    struct ChainEntry {
        std::vector<std::string>& chain;
        ~ChainEntry() { chain.pop_back(); }
    } entry{m_includeChain};

    std::vector<char> line(kImportLineSize);
    if (!file.ReadLine(line.data(), kImportLineSize))
        return Fail(state, CFGERR_MISSING_HEADER);
    state.dwRunning = ConfigTextChecksum(line.data(), 0);
    // strtol stops at the first character that is not a digit, so text after the number is
    // accepted, though it does count in the checksum.
    long nVersion = strtol(line.data(), nullptr, 10);
    if (nVersion != 1000 && nVersion != 1100)
        return Fail(state, CFGERR_VERSION);
    if (!file.ReadLine(line.data(), kImportLineSize))
        return Fail(state, CFGERR_MISSING_HEADER);
    // A line without leading hexadecimal digits, such as "[Main]", gives 0.
    DWORD dwStored = strtoul(line.data(), nullptr, 16);
    // In edit mode a stored 0 means there is no checksum line: line 2 is content.
    bool bPending = state.bEditMode && dwStored == 0;

    while (bPending || file.ReadLine(line.data(), kImportLineSize)) {
        bPending = false;
        int nError = ImportLine(state, line.data());
        // Tested before nError, because ImportLine returns 0 for a failed include.
        if (state.bIncludeFailed)
            return false;
        if (nError)
            return Fail(state, nError);
    }

    // Runs after all lines but before the checksums are compared, so a mismatch does not keep the
    // policies out.
    if (!state.bEditMode && (dwFlags & CFGIMPORT_POLICIES))
        ApplyPolicies(m_pEnforced.get(), HKEY_CURRENT_USER);
    if (dwStored == state.dwRunning)
        return true;
    if (pnError)
        *pnError = CFGERR_CHECKSUM;
    TracePrintf("ConfigPlus::Import - %s has a wrong checksum\n", pszFile);
    if (!(dwFlags & CFGIMPORT_QUIET) && m_pErrors) {
        if (state.bEditMode)
            ::ReportResource(m_pErrors, IDS_CFG_BAD_CHECKSUM, MB_OK | MB_ICONINFORMATION, pszFile);
        else
            ::ReportResource(m_pErrors, IDS_CFG_CANNOT_READ, MB_OK | MB_ICONEXCLAMATION, pszFile, CFGERR_CHECKSUM);
    }
    // In edit mode a wrong checksum is only a warning: the import succeeds, and the code in
    // *pnError is the only sign of it for the caller.
    return state.bEditMode;
}

// One line of the layered format; returns an error code, or 0.
int ConfigPlus::ImportLine(ImportState& state, const char* pszLine)
{
    const char* p = SkipLeading(pszLine);
    if (IsComment(p))
        return 0;
    // Summed before the line is interpreted, so layer, include and section lines count as well.
    // The lines of an included file count only in that file's own checksum.
    state.dwRunning = ConfigTextChecksum(pszLine, state.dwRunning);
    DWORD dwSetFlags = state.dwWriteFlags | CFG_SET_NO_EVENT;

    // The two-character forms must be tested before the plain "[", or "[[defaults]]" would open a
    // section named "[defaults". The current section survives a change of layer.
    if (p[0] == '[' && p[1] == '[') {
        std::string layer = BracketName(p + 2);
        if (DbcsStrICmp(layer.c_str(), "defaults") == 0)
            state.pLayer = m_pDefaults.get();
        else if (DbcsStrICmp(layer.c_str(), "enforce") == 0)
            state.pLayer = m_pEnforced.get();
        else
            return CFGERR_UNKNOWN_LAYER;
        return 0;
    }
    if (p[0] == '[' && p[1] == '@') {
        std::string include = BracketName(p + 1);  // "@" and the file name
        // In edit mode an include is recorded as a section instead of being read. With
        // "[@sub\a.cfg]" as the first include and no section before it, the name is "
        // 0000@sub/a.cfg"; a second one after a section starts with "~0001". By character code a
        // space sorts before letters and "~" after them, and the number keeps the includes in file
        // order.
        if (state.bEditMode) {
            for (char& ch : include)
                if (ch == '\\')
                    ch = '/';
            // The extra 16 bytes leave room for the prefix character, the counter and the NUL
            // beside the longest name a line can hold.
            char szSection[kImportLineSize + 16];
            snprintf(szSection, sizeof szSection, "%c%04d%s", state.bHaveSection ? '~' : ' ', state.nIncludes++,
                     include.c_str());
            state.pLayer->SetString(szSection, "_include", "", 1, dwSetFlags);
            return 0;
        }
        DWORD dwFlags = state.dwFlags;
        int nError = 0;
        // The name is passed without its "@". The nested call gets its own error variable, so a
        // caller that passed no pnError needs no special case.
        if (!Include(include.c_str() + 1, state.dwWriteFlags, 0, &dwFlags, &nError)) {
            if (state.pnError)
                *state.pnError = nError ? nError : CFGERR_CANNOT_OPEN;
            state.bIncludeFailed = true;
        }
        return 0;
    }
    if (p[0] == '[') {
        state.section = BracketName(p + 1);
        std::string numbered;
        if (state.bEditMode && NumberClientSection(state.section, &numbered))
            state.section = numbered;
        // Kept apart from the name, because "[]" is a section with an empty name and values may
        // follow it.
        state.bHaveSection = true;
        return 0;
    }
    const char* pszEquals = DbcsStrChr(p, '=');
    if (!pszEquals || !state.bHaveSection)
        return CFGERR_SYNTAX;
    std::string key = TrimRight(p, pszEquals);
    // Only blanks before the value are dropped; those at the end of the line stay part of it.
    const char* pszValue = SkipLeading(pszEquals + 1);
    // The size includes the terminating NUL.
    state.pLayer->SetString(state.section.c_str(), key.c_str(), pszValue, (int)strlen(pszValue) + 1, dwSetFlags);
    return 0;
}

bool ConfigPlus::ImportText(const char* pszFile, char* pszName, DWORD dwFlags)
{
    TextFile file(pszFile, "rt");
    if (!file.IsOpen()) {
        DWORD dwError = GetLastError();
        if (m_pErrors)
            ::ReportResource(m_pErrors, IDS_CFG_CANNOT_READ, MB_OK | MB_ICONEXCLAMATION, pszFile, dwError);
        return false;
    }
    std::vector<char> line(kPlainLineSize);
    if (!file.ReadLine(line.data(), kPlainLineSize)) {
        if (m_pErrors)
            ::ReportResource(m_pErrors, IDS_CFG_CANNOT_READ, MB_OK | MB_ICONEXCLAMATION, pszFile,
                             CFGERR_MISSING_HEADER);
        return false;
    }
    char szName[64];
    SafeCopy(line.data(), szName, sizeof szName);
    // The caller's buffer must hold 64 bytes, the size of szName. It is filled before the
    // configuration is selected, so the name is there even if that fails.
    if (pszName)
        strcpy(pszName, szName);

    // If SelectConfig fails here, no question is asked and the branches below choose how to open
    // the configuration. Without m_pErrors nobody can answer, the result is 0, and the import
    // stops before anything is cleared.
    if ((dwFlags & CFGTEXT_ASK_REPLACE) && SelectConfig(szName, false, false, false)) {
        int nAnswer = m_pErrors ? ::ReportResource(m_pErrors, IDS_CFG_REPLACE, MB_YESNO | MB_ICONQUESTION, szName) : 0;
        if (nAnswer != IDYES)
            return false;
        ClearAll();
        // The policies keep shadowing what the file brings.
        GetEnforcedLayer()->CopyTo(this, false);
    } else if (dwFlags & CFGTEXT_VOLATILE) {
        SetVolatile();
        {
            CSingleLock lock(GetLock(), true);
            OnConfigOpened(true);
        }
        GetEnforcedLayer()->CopyTo(this, false);
    } else if (!SelectConfig(szName, true, false, (dwFlags & CFGTEXT_REMEMBER) != 0)) {
        return false;
    }

    // Values before the first section line are set under an empty section name.
    std::string section;
    while (file.ReadLine(line.data(), kPlainLineSize)) {
        const char* p = SkipLeading(line.data());
        if (IsComment(p))
            continue;
        if (*p == '[') {
            section = BracketName(p + 1).substr(0, kMaxSectionName);
            continue;
        }
        const char* pszEquals = DbcsStrChr(p, '=');
        if (!pszEquals)
            continue;
        // Key and value are taken as they stand around the "=": "a = b" gives the key "a " and the
        // value " b". ExportText adds no blanks there.
        std::string key(p, pszEquals - p);
        SetText(section.c_str(), key.c_str(), pszEquals + 1, CFG_SET_NO_EVENT);
    }
    return true;
}

// Opening with "wt" empties an existing file at once, so a failed export leaves a partial file and
// not the old one.
bool ConfigPlus::ExportText(const char* pszFile, const char* pszHeader, DWORD dwFlags)
{
    FILE* fp = fopen(pszFile, "wt");
    if (!fp) {
        DWORD dwError = GetLastError();
        if (!(dwFlags & CFGEXPORT_QUIET) && m_pErrors)
            ::ReportResource(m_pErrors, IDS_CFG_CANNOT_CREATE, MB_OK | MB_ICONEXCLAMATION, pszFile, (int)dwError);
        return false;
    }
    // Both passes use the same options, so the headings match the values written under them.
    DWORD dwOptions = (dwFlags & CFGEXPORT_MEMORY) ? 0u : (DWORD)CFG_ENUM_NO_MEMORY;
    // Every section is written, however many there are.
    std::set<std::string, SectionLess> sections;
    // The null section makes this the pass over the whole configuration; the second pass below
    // names one section at a time.
    Enumerate(dwOptions, nullptr, CollectSection, &sections);

    ExportState state = {fp, true};
    if (!pszHeader)
        pszHeader = m_configName.empty() ? GetConfigName() : m_configName.c_str();
    if (fprintf(fp, "%s\n", pszHeader) < 0)
        state.bOk = false;
    for (const std::string& section : sections) {
        if (fprintf(fp, "\n[%s]\n", section.c_str()) < 0)
            state.bOk = false;
        Enumerate(dwOptions, section.c_str(), WriteValue, &state);
    }
    if (ferror(fp))
        state.bOk = false;
    // Buffered text may reach the disk only here, so a full disk can show up as a failing fclose
    // after every fprintf succeeded.
    if (fclose(fp))
        state.bOk = false;
    if (!state.bOk)
        TracePrintf("ConfigPlus::ExportText - error writing %s\n", pszFile);
    return state.bOk;
}
