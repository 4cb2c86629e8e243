// The configurable beep: a sound file, a tone, or one of the system's message beeps.
#include "util.h"

#include <mmsystem.h>
#include <stdlib.h>

#include "NyxBase.h"

namespace {

// Keeps one process-wide beep setting and turns it into sound. SetBeepSound stores the switch and
// the text, and PlayBeepSound hands both to ChooseBeepAction, which only decides and makes no
// noise, then carries out the action it gets back. Until SetBeepSound has run the switch is off,
// so the caller's own message beep is played.
const char kDefaultBeep[] = "1000,50";

bool g_bBeepOn;
char g_szBeepSound[260] = "1000,50";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

void SetBeepSound(bool bOn, const char* pszSound)
{
    g_bBeepOn = bOn;
    SafeCopy(pszSound && *pszSound ? pszSound : kDefaultBeep, g_szBeepSound, sizeof g_szBeepSound);
}

BeepAction ChooseBeepAction(bool bOn, const char* pszSound, UINT uType)
{
    // The fallback for a beep that is off or has no text: uType goes through unchanged.
    BeepAction action = {BeepAction::MESSAGE_BEEP, uType, 0, 0};
    if (!bOn || !pszSound || !*pszSound)
        return action;
    if (!IsDigit(*pszSound)) {
        action.kind = BeepAction::SOUND_FILE;
        return action;
    }
    // "frequency,duration": the duration is the next number after the frequency's digits.
    const char* p = pszSound;
    // "1000,50" gives 1000 here; the loops below then stop at the "5", giving a duration of 50.
    long frequency = strtol(p, nullptr, 10);
    while (IsDigit(*p))
        p++;
    while (*p && !IsDigit(*p))
        p++;
    long duration = *p ? strtol(p, nullptr, 10) : 0;
    // A missing or zero duration becomes 100 ms, and the cap of 500 limits how long Beep holds up
    // the calling thread.
    if (duration == 0)
        duration = 100;
    if (duration > 500)
        duration = 500;

    // Beep accepts only this range of frequencies. Numbers outside it select a message beep: 3
    // gives (2 * 16) & 0x7F = 32, which is MB_ICONQUESTION, and 0 gives the simple beep.
    if (frequency >= 37 && frequency <= 32767) {
        action.kind = BeepAction::TONE;
        action.dwFrequency = static_cast<DWORD>(frequency);
        action.dwDuration = static_cast<DWORD>(duration);
    } else {
        // 1 to 5 choose MB_OK, MB_ICONHAND, MB_ICONQUESTION, MB_ICONEXCLAMATION, MB_ICONASTERISK.
        action.uMessageBeep = frequency == 0 ? 0xFFFFFFFF : static_cast<UINT>(((frequency - 1) * 16) & 0x7F);
    }
    return action;
}

void PlayBeepSound(UINT uType)
{
    BeepAction action = ChooseBeepAction(g_bBeepOn, g_szBeepSound, uType);
    switch (action.kind) {
    case BeepAction::SOUND_FILE: {
        // winmm is not linked by every program of the library.
        typedef BOOL(WINAPI * PlaySoundProc)(LPCSTR, HMODULE, DWORD);
        // A copy already in the process is used first, so repeated beeps don't add load
        // references. The module is not freed here, because SND_ASYNC returns while the sound is
        // still playing.
        HMODULE hWinmm = GetModuleHandleA("winmm.dll");
        if (!hWinmm)
            hWinmm = LoadLibraryA("winmm.dll");
        PlaySoundProc pfnPlaySound =
            hWinmm ? reinterpret_cast<PlaySoundProc>(reinterpret_cast<void (*)()>(GetProcAddress(hWinmm, "PlaySoundA")))
                   : nullptr;
        if (pfnPlaySound)
            pfnPlaySound(g_szBeepSound, nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
        break;
    }
    case BeepAction::TONE:
        Beep(action.dwFrequency, action.dwDuration);
        break;
    case BeepAction::MESSAGE_BEEP:
        MessageBeep(action.uMessageBeep);
        break;
    }
}
