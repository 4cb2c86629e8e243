/*
 * Maps the command line to one of the host's actions by handing a switch table, closed by a null
 * name, to the shared service parser.
 */
#include "HostCommandLine.h"

#include "ServiceCommandLine.h"

namespace {

const ServiceSwitchName kHostSwitches[] = {
    {"UnregServer", false, HOST_SWITCH_UNREGSERVER},
    {"RegServer", false, HOST_SWITCH_REGSERVER},
    {"Service", false, HOST_SWITCH_SERVICE},
    {"RunAsApp", true, HOST_SWITCH_RUNASAPP},
    {nullptr, false, 0},
};

}  // namespace

HostSwitch ParseHostSwitch(const char* commandLine)
{
    return (HostSwitch)FindServiceSwitch(commandLine, kHostSwitches, HOST_SWITCH_NONE);
}
