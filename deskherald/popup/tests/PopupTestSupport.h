// What the pop-up's tests share: a host that records what the pop-up asked of it, and a
// customisation bundle with colours, a logo and sounds.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "CustomBundle.h"
#include "PictureCheck.h"
#include "PopupHost.h"

class RecordingPopupHost : public IPopupHost {
public:
    void LogEvent(DWORD id, const std::vector<std::string>& strings) override { events.push_back({id, strings}); }
    std::string ShellUserName(ShellLookup) override { return user; }
    void PlaySound(PopupSoundKind kind, const std::vector<BYTE>& wav) override { sounds.push_back({kind, wav}); }
    void StopSound() override { ++stops; }

    size_t Count(DWORD id) const
    {
        size_t count = 0;
        for (const auto& event : events)
            count += event.first == id;
        return count;
    }
    std::vector<DWORD> Ids() const
    {
        std::vector<DWORD> ids;
        for (const auto& event : events)
            ids.push_back(event.first);
        return ids;
    }

    std::string user = "alice";
    std::vector<std::pair<DWORD, std::vector<std::string>>> events;
    std::vector<std::pair<PopupSoundKind, std::vector<BYTE>>> sounds;
    int stops = 0;
};

// The test bundle's look.
const char kTestTextColour[] = "FFE000";
const char kTestBackColour[] = "2E1A47";
const COLORREF kTestLogoColour = RGB(255, 140, 0);
const COLORREF kTestLogoBand = RGB(255, 255, 255);

inline void PutLittleEndian32(BYTE* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (BYTE)(value >> (8 * i));
}

// A whole WAV file of n bytes (at least 44) for the bundle's entry k: its RIFF, "fmt " and
// "data" chunks exactly fill it, the samples are the byte 0x40 + k.
inline std::vector<BYTE> TestSound(int k, size_t n)
{
    std::vector<BYTE> bytes(n, (BYTE)(0x40 + k));
    memcpy(bytes.data(), "RIFF", 4);
    PutLittleEndian32(&bytes[4], (uint32_t)(n - 8));
    memcpy(&bytes[8], "WAVEfmt ", 8);
    PutLittleEndian32(&bytes[16], 16);
    const BYTE format[16] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0};  // PCM, 8 kHz, 8 bits
    memcpy(&bytes[20], format, sizeof format);
    memcpy(&bytes[36], "data", 4);
    PutLittleEndian32(&bytes[40], (uint32_t)(n - 44));
    return bytes;
}

// The bundle's bytes: the test colours, a PNG logo (made at logoPath) and a sound for
// Alert (entry 1) and News (entry 4) only. GDI+ must be running.
inline std::string TestBundleBytes(const std::string& logoPath)
{
    CustomBundle bundle;
    bundle.textColour = kTestTextColour;
    bundle.backColour = kTestBackColour;
    std::string png = MakeTestPng(logoPath, 120, 60, kTestLogoColour, kTestLogoBand);
    bundle.logo.name = "orglogo.png";
    bundle.logo.data.assign(png.begin(), png.end());
    bundle.sounds[1].name = "alert.wav";
    bundle.sounds[1].data = TestSound(1, 300);
    bundle.sounds[4].name = "news.wav";
    bundle.sounds[4].data = TestSound(4, 500);
    std::vector<BYTE> bytes = EncodeCustomBundle(bundle, "003399");
    return std::string(bytes.begin(), bytes.end());
}
