// The host's command-line switches: each introduced by '-' or '/', compared without regard
// to case; the first recognised one decides, others are ignored.
#pragma once

enum HostSwitch {
    HOST_SWITCH_NONE,  // start in the mode the registration records
    HOST_SWITCH_UNREGSERVER,
    HOST_SWITCH_REGSERVER,
    HOST_SWITCH_SERVICE,   // register as the Windows service
    HOST_SWITCH_RUNASAPP,  // any switch that begins with RunAsApp
};

HostSwitch ParseHostSwitch(const char* commandLine);
