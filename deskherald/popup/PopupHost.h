// What the pop-up dialog asks of the program around it: event reports, the shell user's
// name (found while acting as that user), and sounds. Tests give their own host and read
// what it was asked.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ShellUser.h"

enum PopupSoundKind {
    POPUP_SOUND_CUSTOM,       // the bundle's WAV bytes, from memory, asynchronously
    POPUP_SOUND_BEEP,         // the default beep
    POPUP_SOUND_ASTERISK,
    POPUP_SOUND_EXCLAMATION,
};

class IPopupHost {
public:
    virtual ~IPopupHost() {}
    virtual void LogEvent(DWORD id, const std::vector<std::string>& strings) = 0;
    // Acts as the shell's user, takes the thread's user name and reverts; without a shell
    // the name is the process's own ("SYSTEM" for the service's account).
    virtual std::string ShellUserName(ShellLookup lookup) = 0;
    // The bytes stay alive until StopSound.
    virtual void PlaySound(PopupSoundKind kind, const std::vector<BYTE>& wav) = 0;
    virtual void StopSound() = 0;
};

// The system's way: PlaySound from memory, MessageBeep for the others.
void PlaySystemSound(PopupSoundKind kind, const std::vector<BYTE>& wav);
void StopSystemSound();
// The shell user's name as IPopupHost::ShellUserName gives it.
std::string SystemShellUserName(ShellLookup lookup);
