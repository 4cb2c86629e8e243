// The operator's side of the fan-out: one plain blocking connection that sends the
// BROADCAST and then follows the message's counters with GETMESSAGECOUNTERS, as the
// console does.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "BenchWire.h"

class CFanoutConsole {
public:
    CFanoutConsole(const sockaddr_in& address, const std::string& keyDigest);
    CFanoutConsole(const CFanoutConsole&) = delete;
    CFanoutConsole& operator=(const CFanoutConsole&) = delete;

    bool IsConnected() const { return m_wire.IsConnected(); }

    // Sends a BROADCAST to one department of agents (app type 256) without waiting for
    // its reply; broadcastFlags 1 keeps a recipient row per receiving agent.
    bool SendBroadcast(const std::string& uniqueId, const std::string& packedText, const std::string& department,
                       const std::string& sender, int broadcastFlags);
    // Its BROADCAST_REPLY: the result and the message id.
    bool ReadBroadcastReply(int* result, int* messageId);
    // The receipt and acknowledgement counts of a message; false when the gateway did not
    // find it or did not answer.
    bool ReadCounters(int messageId, int* received, int* acknowledged);

    // The recipient rows the gateway keeps for a message (at most maximum): how many, and
    // how many of them have an acknowledgement time.
    bool ReadRecipients(int messageId, int maximum, int* rows, int* acknowledged);

    // Why the last call failed.
    const std::string& Failure() const { return m_failure; }

private:
    bool NextReply(const char* verb, WireFrame* reply);

    WireSocket m_wire;
    std::string m_keyDigest;
    std::string m_failure;
};
