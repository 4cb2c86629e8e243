#include "HostDefaults.h"

namespace {

const ConfigDefault kGatewayDefaults[] = {
    {"Gateway", "WebPort", 443},
    {"Gateway", "LogFilePath", CFGDEF_TEXT("")},
    {"Gateway", "LogAppend", 1},
    {"Gateway", "LogFileSize", 100},
    {nullptr, nullptr, 0},
};

}  // namespace

const ConfigDefault* GatewayDefaults()
{
    return kGatewayDefaults;
}
