/*
 * Plays the pop-up's sounds and finds the shell user's name by impersonating that user for one
 * lookup.
 */
#include "PopupHost.h"

#include <mmsystem.h>

#include "SessionUsers.h"

void PlaySystemSound(PopupSoundKind kind, const std::vector<BYTE>& wav)
{
    // Indexed by PopupSoundKind; custom sounds return before slot 0 is read.
    static const UINT kBeeps[] = {0, MB_OK, MB_ICONASTERISK, MB_ICONEXCLAMATION};
    if (kind == POPUP_SOUND_CUSTOM) {
        if (!wav.empty())
            PlaySoundA(reinterpret_cast<LPCSTR>(wav.data()), NULL, SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
        return;
    }
    MessageBeep(kBeeps[kind]);
}

void StopSystemSound()
{
    PlaySoundA(NULL, NULL, 0);
}

std::string SystemShellUserName(ShellLookup lookup)
{
    bool impersonated = ImpersonateShellUser(lookup);
    std::string name = GetThreadUserName();
    // Reverts only what succeeded.
    if (impersonated)
        RevertToSelf();
    return name;
}
