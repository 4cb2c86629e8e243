// The eight customisation values of the console's settings file (section Customise): what
// the Customise dialog edits and uploads, and what the main dialog keeps and writes at close.
#pragma once

#include <string>

#include "MessageItem.h"

struct CustomisationValues {
    std::string logoFile;       // LogoFilename
    std::string logoColour;     // LogoColour: caption background, "RRGGBB"
    std::string captionColour;  // CaptionColour: caption text, "RRGGBB"
    std::string sounds[SEVERITY_COUNT];  // AlertSound0 to 4: Critical, Alert, Technical, Message, News
};
