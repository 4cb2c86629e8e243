/*
 * Supplies the gateway's initial settings as a constant table; the null entry marks its end for
 * readers.
 */
#include "HostDefaults.h"

namespace {

// clang-format off
const ConfigDefault kGatewayDefaults[] = {
    {"Gateway", "WebPort", 443},
    {"Gateway", "LogFilePath", CFGDEF_TEXT("")},
    {"Gateway", "LogAppend", 1},
    {"Gateway", "LogFileSize", 100},
    {nullptr, nullptr, 0},
};
// clang-format on

}  // namespace

const ConfigDefault* GatewayDefaults()
{
    return kGatewayDefaults;
}
