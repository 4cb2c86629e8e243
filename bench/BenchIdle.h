// Idle Clients: many connections that OPEN and then stay silent, and what the gateway
// process needs for each.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "BenchProcess.h"

struct IdleRunSettings {
    sockaddr_in address = {};
    std::string keyDigest;
    int clients = 1000;
    double holdSeconds = 3.0;      // silence before counting who is still connected
    unsigned long gatewayPid = 0;  // Linux process id of the gateway's Wine process; 0: no memory figures
    int runNumber = 0;
};

struct IdleRunResult {
    int connected = 0;                           // TCP connections made
    int opened = 0;                              // OPEN_REPLY with RESULT=0 received
    int held = 0;                                // of those, still connected after the hold
    std::string failure;                         // the first thing that went wrong, with the client's number
    double openSeconds = 0;                      // connecting and opening all of them
    std::vector<double> openSecondsPerThousand;  // time each further 1,000 clients took
    ProcessMemory before, after, afterClose;
};

IdleRunResult RunIdleClients(const IdleRunSettings& settings);
