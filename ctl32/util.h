// General utilities: resource strings and formatting, the program's folders and files
// opened relative to them, ANSI/UTF-16 conversions, small parsers (hexadecimal lists,
// dates, command lines, settings files), Windows version tests, the right-to-left layout
// switch, the configurable beep and other small services every program reaches for.
//
// Results that are new memory belong to the caller, who frees them with delete[] (the
// ...Malloc functions: with free()). Results in per-thread or static areas stay valid until
// the next call of the same kind (per thread for LoadStringTemp and TransportName).
#pragma once

#include <windows.h>

#include <commdlg.h>

#include <stdarg.h>
#include <stdio.h>

// ---- Strings, resources and formatting ----------------------------------------------

// One replacement the string loaders apply; a table ends with a pair whose text is null.
struct TextSubstitution {
    const char* pszText;
    const char* pszReplacement;
};

// Loads string id from the resource instance; a missing string gives "#<id>". Asserts
// "i < cchBuf" when the string fills the buffer. The substitution table is applied.
char* LoadStringBuf(UINT id, char* pszBuf, int cchBuf);
// LoadStringBuf into the calling thread's 256-character area.
const char* LoadStringTemp(UINT id);

// A zero-filled copy; a positive limit below the text's size keeps limit - 1 bytes.
char* StrDupN(const char* pszText, int nLimit);
// A copy with %NAME% references expanded; a plain copy when expansion fails.
char* ExpandEnvDup(const char* pszText);

// printf-style formatting into a new text of at most 1024 characters (a longer result is
// cut and traced). A format whose first "%" is followed by digits and "!" ("%1!s!") goes
// through FormatMessage instead. A format that faults while formatting gives the text
// "Error formatting string <format>", reported as an assertion that returns.
char* FormatString(const char* pszFormat, ...);
char* FormatStringV(const char* pszFormat, va_list args);
// The format is string id ("#<id>" when missing, substitutions applied).
char* FormatStringRes(UINT id, ...);
// The window's text (up to 255 characters) is the format; the result becomes its text.
BOOL FormatWindowText(HWND hWnd, ...);

// Replaces in place every occurrence of each table text, scanning on after each inserted
// replacement; one that would not fit in cbBuf bytes is left out. A null table means the
// one set with SetTextSubstitutions.
void ApplyTextSubstitutions(char* pszText, int cbBuf, const TextSubstitution* pTable);
// The table the string loaders apply (kept, not copied); null for none.
void SetTextSubstitutions(const TextSubstitution* pTable);

// "0a, ff, 10": each byte as two hexadecimal digits, ", " between them.
char* HexDumpText(const BYTE* pBytes, int nCount);
// The hexadecimal numbers of pszText, separated by any of " ,;", as bytes (their low 8
// bits). The text is cut into pieces in place. *pnCount receives the number of bytes.
BYTE* ParseHexList(char* pszText, int* pnCount);
// ParseHexList into pBuf: at most cbBuf bytes, the rest of pBuf zeroed. Returns the number
// of bytes stored.
int ParseHexListInto(const char* pszText, BYTE* pBuf, int cbBuf);
// Hexadecimal value: digits accumulate, a character before "x" or "X" is skipped (a "0x"
// prefix), other characters are ignored.
DWORD ParseHex(const char* pszText);
// 0 to 15 for a hexadecimal digit of either case, else -1.
int HexDigitValue(int ch);

// "left %d, top %d, right %d, bottom %d" and "x %d, y %d" in static areas.
const char* RectText(const RECT* pRect);
const char* PointText(POINT pt);
// The transport's name, in the calling thread's area: "" for 0, IPX (1), TCP/IP (2),
// HTTP (3), VNC (99), else "NetBIOS:<type - 6>". The names are strings 6200 to 6210 of
// the resource instance; a program that carries none gets these English ones.
const char* TransportName(int nType);
// The system's message for a Windows error code in the user's language, "" when none.
char* SystemErrorText(DWORD dwError);
// A copy in which every ch is doubled ("&" escapes of menu texts). *ppszOut, when given,
// receives the same pointer.
char* DoubleChar(const char* pszText, char** ppszOut, char ch);
// A copy in which each character of pszSet becomes one blank; it is dropped instead at
// the start, after a blank, or when the character two places on is a blank.
char* ReplaceCharsWithSpace(const char* pszText, const char* pszSet);

// The magic packet: 6 bytes 0xFF and 16 copies of the hardware address.
struct WakeOnLanPacket {
    BYTE sync[6];
    BYTE addresses[16][6];
};
// Reads up to 12 hexadecimal digits of pszAddress (others skipped, missing ones 0) as the
// address and fills the packet. Returns its size, 102.
int BuildWakeOnLanPacket(WakeOnLanPacket* pPacket, const char* pszAddress);

// 0 when pszText equals pszAlternative (when given) or pszExpected; otherwise, when the
// lengths are equal, every character at an even position above "H" is lowered by 16 (in
// the text) and the result compared with pszExpected again. Non-zero when they differ.
int MatchesTextOrVariant(char* pszText, const char* pszExpected, const char* pszAlternative);
// 3 for bit 2, else 2 for bit 1, else bit 0.
int LevelFromFlags(UINT flags);

// ---- Dates -------------------------------------------------------------------------

// Results of ValidateDate and ParseDate.
enum {
    DATE_VALID = 0,
    DATE_BAD_DAY = 1,
    DATE_BAD_MONTH = 2,
    DATE_BAD_YEAR = 3
};

// "day month year" split at any of "/-:\t "; the month as a number or as the locale's
// short month name (any case; 13 when it matches none); the year through NormaliseYear
// (-1 when absent). Returns ValidateDate of the three.
int ParseDate(const char* pszText, int* pnDay, int* pnMonth, int* pnYear);
int ValidateDate(int nDay, int nMonth, int nYear);
// Negative stays; below 80 gives 20xx; below 100 gives 19xx.
int NormaliseYear(int nYear);
// 0 for a month outside 1 to 12; February has 29 days in every fourth year.
int DaysInMonth(int nMonth, int nYear);
// The user locale's abbreviated month name, "???" when it cannot be formatted.
char* MonthShortName(int nMonth, char* pszBuf, int cchBuf);

// ---- Folders and files -------------------------------------------------------------

// Folder kinds of GetProgramFolder. Kinds 2 and 6 exist only once set by the program.
enum {
    GP_DEFAULT = 0,      // the program file's folder
    GP_PROGRAM = 1,      // the program file's folder
    GP_USER_DATA = 3,    // CSIDL_APPDATA\<product data folder>
    GP_COMMON_DATA = 4,  // CSIDL_COMMON_APPDATA\<product data folder>
    GP_LOCAL_DATA = 5,   // CSIDL_LOCAL_APPDATA\<product data folder>
    GP_MAX = 7,
};

// The folder of that kind, ending with a backslash, cached for the process; data folders
// are created. Null when the program's file or the shell folder cannot be found.
const char* GetProgramFolder(int zorbdir);
// Replaces the kind's folder: a path "1" to "6" stands for that kind's folder, any other
// one-character path for the program's folder; others are expanded (260 characters) and
// get a trailing backslash; an empty or null path clears the kind. Returns the new folder.
const char* SetProgramFolder(int zorbdir, const char* pszPath);
// A new full path: references expanded; a name beginning with "\" or with ":" as its
// second character stays as it is; any other goes into the kind's folder.
char* ResolveProgramPath(const char* pszName, int zorbdir);
// Opens the resolved path with fopen's mode, retrying for 1.2 seconds at a time (twice)
// while the file is locked by another opener. *ppszPath, when given, receives the last
// path tried (new text; any text it held is freed). Null when the file did not open.
FILE* OpenProgramFile(char** ppszPath, const char* pszName, const char* pszMode, int zorbdir);
// Creates the folder and its missing parents. True when it is a folder afterwards; a
// path without a backslash that does not exist counts as done.
bool CreateDirectoryPath(const char* pszPath);
// The value of key in [section] of a settings file: its length, or -1 with an empty
// buffer when absent or when the file does not open. Names compare ignoring case; a "*"
// before the wanted key is ignored.
int ReadIniValue(const char* pszFile, const char* pszSection, const char* pszKey, char* pszBuf, int cchBuf);
// Whether an existing file opens for reading and writing without sharing (exclusive) or
// for reading with read sharing. The path may be in quotes.
bool CanOpenFile(const char* pszPath, bool bExclusive);

// A request of FileDialog.
struct FileDialogRequest {
    HWND hOwner;
    char* pszFile;  // in: initial name (and folder); out: the chosen file
    int cchFile;
    DWORD dwFlags;            // OFN_ flags; FILEDIALOG_SAVE chooses the save dialog
    LPOFNHOOKPROC pfnHook;    // with OFN_ENABLEHOOK
    const char* pszTemplate;  // with OFN_ENABLETEMPLATE
    UINT idFilter;            // string: "Text|*.txt|All|*.*|"
    const char* pszFolder;    // initial folder (expanded), or null: the file's folder
    UINT idTitle;             // string, or 0 for the default title
    DWORD nFilterIndex;       // in and out
};
enum : DWORD {
    FILEDIALOG_SAVE = 0x80000000
};
// The common open or save dialog; the current folder is kept. True when a file was chosen.
bool FileDialog(FileDialogRequest* pRequest);

// "name (port)" of the default printer entry (profile "Windows", "Device").
char* GetDefaultPrinterText();
// The same from a device entry "name,driver,port".
char* PrinterTextFromDevice(const char* pszDevice);

// A tokenizer of command lines. Options start with "/" or "-"; the character after it is
// the option letter and the text right after that its value ("/fname"). Quoted texts keep
// their blanks.
class CommandLine {
public:
    // References are expanded when the text holds "/%" but not "/%-".
    explicit CommandLine(const char* pszCommandLine);
    ~CommandLine();

    // The next argument's text (cut to cchBuf - 1 characters) into pszBuf. Returns its
    // option letter, -1 for a plain argument, 0 at the end.
    int NextArgument(char* pszBuf, int cchBuf);
    // Reads on until an option whose letter matches (ignoring case): true, its text in
    // pszBuf; false at the end.
    bool HasOption(int letter, char* pszBuf, int cchBuf);
    void Rewind() { m_pos = 0; }

private:
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    char* m_pszText;
    size_t m_pos;
};

// Frees each text of a null-terminated list of new texts, then the list.
void FreeStringList(char** ppList);

// ---- Conversions (ANSI code page) ----------------------------------------------------
// Sizes are buffer sizes in bytes. With a count of -1 the result is terminated: it ends
// with NUL inside the buffer, a longer text is cut, and its length without the NUL is
// returned. With another count, that many source units are converted and the number of
// units written is returned.

int AnsiToWide(const char* pszText, int cbText, wchar_t* pwszBuf, int cbBuf);
// Characters the code page lacks become "?".
int WideToAnsi(const wchar_t* pwszText, int cchText, char* pszBuf, int cbBuf);
// Copies at most cbBuf - 1 bytes (whole characters), terminated; returns the length.
int CopyTextN(const char* pszText, char* pszBuf, int cbBuf);

// New converted copies (null for null).
char* WideToAnsiNew(const wchar_t* pwszText);
wchar_t* AnsiToWideNew(const char* pszText);
wchar_t* AnsiToWideMalloc(const char* pszText);  // free()
char* TextDup(const char* pszText);
wchar_t* TextDupWide(const wchar_t* pwszText);
char* TextDupMalloc(const char* pszText);  // free()

// Lists of NUL-ended entries ended by an empty entry: the length up to the final pair of
// NULs ("a\0b\0\0" gives 3).
int MultiStringLength(const char* pszList);
int MultiStringLengthW(const wchar_t* pwszList);
// New converted lists ending with two NULs.
wchar_t* MultiStringToWide(const char* pszList);
char* MultiStringToAnsi(const wchar_t* pwszList);
// The text itself: the conversion of a text that needs none.
const char* IdentityText(const char* pszText);

// Holds an ANSI copy of a UTF-16 text for the holder's lifetime.
class TempAnsiText {
public:
    explicit TempAnsiText(const wchar_t* pwszText) : m_pszText(WideToAnsiNew(pwszText)) {}
    ~TempAnsiText() { delete[] m_pszText; }
    operator const char*() const { return m_pszText; }

    char* m_pszText;

private:
    TempAnsiText(const TempAnsiText&) = delete;
    TempAnsiText& operator=(const TempAnsiText&) = delete;
};

// ---- System, product and environment -----------------------------------------------

// Whether Windows is an NT version at least major.minor with at least that service pack
// (0: any). The version is read once.
bool IsNTVersionAtLeast(DWORD dwMajor, DWORD dwMinor, int nServicePack);
// The same test against a given version record.
bool VersionIsAtLeast(const OSVERSIONINFOA* pVersion, DWORD dwMajor, DWORD dwMinor, int nServicePack);
bool IsNT350OrLater();
bool IsNT3();
// A library of the system folder by its full path (never one planted on the search
// path); null when it cannot be loaded. The caller frees it.
HMODULE LoadSystemLibrary(const char* pszName);
// 2 when WS2_32.DLL loads, 257 (1.1) when only WSOCK32.DLL does, else 0.
int GetWinsockVersion();
// True when the library loads and its DllGetVersion answers.
bool GetDllVersion(const char* pszLibrary, DWORD* pdwMajorVer, DWORD* pdwMinorVer);
// The shell library's version as minor * 65536 + major, 1024 when it cannot be read.
DWORD GetShellVersion();
// Whether the module's file name carries the special-edition marker.
bool IsSpecialEditionModule();

// The program's product id (the gateway's is 10). Ids of 20 and above belong to the
// maker's second product line and select its strings.
void SetProductId(int id);
int GetProductId();
// The display name: the override (63 characters; empty or null removes it), else product
// string 1, or 6 for the second product line.
void SetProductDisplayName(const char* pszName);
const char* GetProductDisplayName();
// Exchanges a document extension of the other product line for this line's own; true
// when it did. The name is changed in place.
bool FixProductExtension(char* pszFileName);

// ForceRTL under the configuration store's product key BRIXCTL: HKLM first, then HKCU;
// 0 or 1, else -1.
int GetForceRtlSetting();
// The same read from two given keys (either path may be null).
int ReadForceRtlSetting(const char* pszMachinePath, const char* pszUserPath);
// 0 or 1 sets the layout; -1 lets IsRtlLayout decide again.
void SetRtlLayout(int value);
// The set value, else the ForceRTL setting, else the system's language and version.
bool IsRtlLayout();
// Whether a system of that default language and version lays out right to left.
bool IsRtlSystem(LANGID langSystem, const OSVERSIONINFOA* pVersion);

typedef BOOL(WINAPI* TrackMouseEventProc)(LPTRACKMOUSEEVENT);
// _TrackMouseEvent of comctl32.dll, looked up once; null when missing.
TrackMouseEventProc GetTrackMouseEvent();
// The dialog font, created once: the system font's character set, height -12, the face
// of string 6203 ("MS Shell Dlg").
HFONT GetDialogFont();

// CloseHandle; a failure with a non-null handle is traced.
BOOL CloseHandleChecked(HANDLE h);
BYTE* MemDup(const void* pBytes, size_t cb);
// Keeps one copy of a record: a record is copied and kept (replacing the one kept); null
// returns the kept copy; bRelease frees it. Returns the kept copy.
BYTE* KeepRecord(const void* pRecord, size_t cbRecord, bool bRelease);
// RegQueryValueEx, and a REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ value that lacks its final
// NUL gets one (ERROR_MORE_DATA when there is no room for it).
LONG RegQueryValueTerminated(HKEY hKey, const char* pszValue, DWORD* pdwReserved, DWORD* pdwType, BYTE* pData,
                             DWORD* pcbData);
// CreateEvent; without a name the event is named "<source file>_L<line>_<counter>", a
// name no other event of the system has at that moment.
HANDLE CreateEventNamed(SECURITY_ATTRIBUTES* pSecurity, BOOL bManualReset, BOOL bInitialState, const char* pszName,
                        const char* pszSourceFile, int nLine);
#define CREATE_EVENT(sa, manual, initial) CreateEventNamed((sa), (manual), (initial), NULL, __FILE__, __LINE__)

// The configurable beep. The sound text is a sound file, or "frequency,duration" (Hz and
// milliseconds, the duration 100 when 0 and at most 500); "1000,50" when empty or null.
void SetBeepSound(bool bOn, const char* pszSound);
void PlayBeepSound(UINT uType);

// What PlayBeepSound does for a sound setting.
struct BeepAction {
    enum Kind {
        MESSAGE_BEEP,
        TONE,
        SOUND_FILE
    } kind;
    UINT uMessageBeep;  // MESSAGE_BEEP: the MessageBeep type
    DWORD dwFrequency;  // TONE
    DWORD dwDuration;   // TONE
};
BeepAction ChooseBeepAction(bool bOn, const char* pszSound, UINT uType);

// ---- Window drawing -----------------------------------------------------------------
// Colours are COLORREF values (0x00BBGGRR); rectangles exclude their right and bottom.

// Fills with the colour (an opaque empty text output) and restores the background colour.
void FillSolidRect(HDC hdc, int nLeft, int nTop, int nRight, int nBottom, COLORREF cr);
void FillSolidRect(HDC hdc, const RECT* pRect, COLORREF cr);
// Sides of DrawRectEdge.
enum {
    EDGE_SIDE_LEFT = 0,
    EDGE_SIDE_TOP = 1,
    EDGE_SIDE_RIGHT = 2,
    EDGE_SIDE_BOTTOM = 3,
};
// A one-pixel line inside the rectangle along one side, from one end of it to the other;
// other sides draw nothing.
void DrawRectEdge(HDC hdc, const RECT* pRect, int nSide, COLORREF cr);
// 64 bands from the start to the end colour: left to right, or bottom to top.
void GradientFill(HDC hdc, const RECT* pRect, COLORREF crStart, COLORREF crEnd, bool bHorizontal);
// The average of each channel.
COLORREF BlendColours(COLORREF cr1, COLORREF cr2);
// Corner flags of DrawRoundedCorners.
enum {
    CORNER_TOP_LEFT = 1,
    CORNER_TOP_RIGHT = 2,
    CORNER_BOTTOM_RIGHT = 4,
    CORNER_BOTTOM_LEFT = 8,
};
// Small rounded corners in the colour on the background: four pixels along each side from
// the corner, the pixel diagonally inside it, and blends of the two colours between.
void DrawRoundedCorners(HDC hdc, const RECT* pRect, UINT nCorners, COLORREF cr, COLORREF crBackground);
// An 8 by 8 one-bit checkerboard of the button face and button highlight colours.
HBITMAP CreateDitherBitmap();
// A copy in which the colour's pixels have the new colour; the given bitmap is deleted.
HBITMAP ReplaceBitmapColor(HBITMAP hBitmap, COLORREF crFrom, COLORREF crTo);
// Image number nIndex of the strip bitmap idBitmap of the resource instance, on a
// 10-pixel larger field whose magenta becomes the background (with a drop shadow on a
// high-colour display). Mirrored in right-to-left mode.
HBITMAP LoadStripImage(HWND hWnd, int nImages, UINT idBitmap, int nIndex, COLORREF crBackground);
// A white (margin + width) by (margin + height) bitmap with the bitmap drawn at
// (margin / 2, margin / 2), stretched when its size is not width by height.
HBITMAP MakeBitmapWithMargin(HBITMAP hBitmap, int nMargin, int nWidth, int nHeight);
// The dialog's sizing grip: bitmap 6204 (right to left) or 6208 with magenta as the button
// face, set as the image of static control id. False, with nothing set, when the program's
// resources lack the bitmap (a program that draws a grip carries both).
bool SetSizingGrip(HWND hDlg, int id);
// The dialog's control 9999.
HWND GetSizingGripControl(HWND hDlg);
// SetLayout in right-to-left mode (0 when gdi32 lacks it); otherwise nothing, 0.
DWORD SetDCLayout(HDC hdc, DWORD dwLayout);
// The display has more than 8 bits per pixel (read once).
bool IsHighColourDisplay();
// GetSysColor; light grey becomes 0xBFBFBF on Windows 9x displays of 9 to 23 bits.
COLORREF GetSysColorAdjusted(int nIndex);
// The program's icons: the program file's first icon unless set; the small one is the
// large one when there is no small one. Kept for the process.
HICON GetProgramIcon();
HICON GetProgramSmallIcon();
void SetProgramIcon(HICON hIcon);
void SetProgramSmallIcon(HICON hIcon);

// ---- Menus ---------------------------------------------------------------------------

// By position: DeleteMenu by position. By command: TidySeparators, then DeleteMenu by
// command.
BOOL DeleteMenuItem(HMENU hMenu, UINT nItem, bool bByPosition);
// In the menu and its submenus, at each item with the command: removes the separators
// that would be left doubled, leading or trailing once the item goes.
void TidySeparators(HMENU hMenu, UINT nCommand);
// True when the command is in the menu tree. *phParent receives the menu holding the
// submenu that holds the command and *pnPosition that submenu's position (null and -1
// when the command is in the top menu); either may be null.
bool FindMenuItem(HMENU hMenu, UINT nCommand, HMENU* phParent, int* pnPosition);
// Inserts a copy of every source item at its position (submenus copied into new popup
// menus, texts up to 256 characters). Returns the target's item count.
int CopyMenuItems(HMENU hTarget, HMENU hSource);
// A new popup menu holding a copy of the menu, or of its submenu at the position; null
// for no menu.
HMENU DuplicatePopupMenu(HMENU hMenu);
HMENU DuplicateSubMenu(HMENU hMenu, int nPosition);
// With the flag set: marks the record checked and, with a menu, makes it a radio-check
// item with the command's text (held in one static area until the next call). Returns the
// text's length (0 without).
int MakeRadioCheckItem(UINT nCommand, MENUITEMINFOA* pItem, HMENU hMenu, bool bCheck);
