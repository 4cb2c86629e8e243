// The IP address control of the common controls (ICC_INTERNET_CLASSES) as a thin holder
// like Controls.h, read and set as dotted text through its own messages, which carry the
// address as a number (no pointer crosses when another process sets it).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <stdio.h>

#include <string>

#include "Window.h"

namespace ui {

class IpAddress : public Window {
public:
    using Window::Window;
    // "a.b.c.d"; empty when every field is blank.
    std::string GetAddressText() const
    {
        DWORD address = 0;
        if (Send(IPM_GETADDRESS, 0, (LPARAM)&address) == 0)
            return std::string();
        char text[16];
        snprintf(text, sizeof text, "%u.%u.%u.%u", (unsigned)FIRST_IPADDRESS(address),
                 (unsigned)SECOND_IPADDRESS(address), (unsigned)THIRD_IPADDRESS(address),
                 (unsigned)FOURTH_IPADDRESS(address));
        return text;
    }
    // A dotted address of four numbers 0 to 255; anything else clears the control and
    // returns false.
    bool SetAddressText(const std::string& text)
    {
        unsigned part[4];
        char extra;
        if (sscanf(text.c_str(), "%u.%u.%u.%u%c", &part[0], &part[1], &part[2], &part[3], &extra) != 4 ||
            part[0] > 255 || part[1] > 255 || part[2] > 255 || part[3] > 255) {
            Send(IPM_CLEARADDRESS);
            return false;
        }
        Send(IPM_SETADDRESS, 0, MAKEIPADDRESS(part[0], part[1], part[2], part[3]));
        return true;
    }
    void Clear() { Send(IPM_CLEARADDRESS); }
};

}  // namespace ui
