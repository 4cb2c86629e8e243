// The pieces of the customisation download that need no service: the server text, the
// HTTP GET of a link with a capped buffer, and the store under the fixed name.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The most a bundle download takes (the gateway stores no larger upload).
const size_t AGENT_DOWNLOAD_LIMIT = 64 * 1024 * 1024;

// "host:port", or "host" for port 443; false for an empty host or a port outside 1-65535.
bool SplitServerText(const std::string& server, std::string* host, unsigned short* port);

// The bounds of one download: each WinHTTP call's time-outs and a deadline for the whole
// of it, so that a server that trickles its bytes cannot hold the caller's thread.
struct HttpDownloadLimits {
    int resolveMs = 5000;
    int connectMs = 10000;
    int sendMs = 10000;
    int receiveMs = 10000;
    DWORD totalMs = 60000;
};

// GET /<link> over plain HTTP; the body of a 200 answer. The buffer starts at the announced
// size plus 80 KB and grows with what arrives; more than AGENT_DOWNLOAD_LIMIT fails, and so
// does a download past its deadline.
bool FetchHttpBody(const std::string& server, const std::string& linkName, DWORD announced,
                   std::vector<BYTE>* body, const HttpDownloadLimits& limits = HttpDownloadLimits());

// The bundle of the link: a body that is not a whole bundle (a HEARTBEAT the gateway sent
// on the new connection before it read the GET, taken by HTTP as the answer) is fetched
// once more. False when no whole bundle came.
bool FetchCustomBundle(const std::string& server, const std::string& linkName, DWORD announced,
                       std::vector<BYTE>* body, const HttpDownloadLimits& limits = HttpDownloadLimits());

// Writes the bytes to a temporary file in the folder (no trailing backslash) and renames
// it over twl-custom.dat, trying again for 2 s while a reader holds the old one; false
// (the old file as it was, no temporary left) when either step failed.
bool StoreCustomBundle(const std::string& folder, const std::vector<BYTE>& bytes);
