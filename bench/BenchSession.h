// Relayed session data between scripted Controls and Clients, through the gateway or
// through the bare relay, and what one run of it measured.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

struct RelayRunSettings {
    bool throughGateway = true;  // false: the bare relay, which pairs connections in order
    sockaddr_in address = {};
    std::string keyDigest;  // GSK of the Clients and Controls (gateway only)
    int sessions = 1;
    int window = 1;          // NC_DATA messages each Control keeps in flight
    bool control10 = false;  // the Controls speak 1.0 (POST, base-64 variant data)
    int payload = 1400;      // bytes of data per message before encoding
    double warmupSeconds = 0.5;
    double seconds = 3.0;  // measured time after the warm-up
    int runNumber = 0;     // keeps client and control names apart between runs
};

struct RelayRunResult {
    bool ok = false;
    std::string failure;       // why the sessions could not be set up or ended early
    int sessions = 0;          // sessions set up
    long long roundTrips = 0;  // echoes the Controls received in the measured time
    long long echoes = 0;      // every echo received, warm-up and run-out included
    long long mismatches = 0;  // echoes whose data or fields differed from what was sent
    double seconds = 0;
    double RoundTripsPerSecond() const { return seconds > 0 ? roundTrips / seconds : 0; }
};

// Opens the sessions, runs the data for warm-up plus measured time, ends the sessions.
RelayRunResult RunRelay(const RelayRunSettings& settings);
