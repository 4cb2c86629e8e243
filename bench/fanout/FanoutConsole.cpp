/*
 * Runs one request connection in strict sequence: a body of KEY=value lines is posted, then
 * NextReply takes the next frame that is not a heartbeat and checks its verb. Replies are matched
 * by their order alone, so the BROADCAST_REPLY has to be read before counters or recipients are
 * asked for. Failures come back as false, with the reason left in m_failure.
 */
#include "FanoutConsole.h"

namespace {

// Limits the wait for one reply frame, so a list that comes in several pieces may take longer in
// total.
const DWORD kReplyTimeoutMs = 60000;

}  // namespace

CFanoutConsole::CFanoutConsole(const sockaddr_in& address, const std::string& keyDigest) : m_keyDigest(keyDigest)
{
    if (!m_wire.Connect(address))
        m_failure = "the console could not connect (error " + std::to_string(m_wire.LastError()) + ")";
}

bool CFanoutConsole::SendBroadcast(const std::string& uniqueId, const std::string& packedText,
                                   const std::string& department, const std::string& sender, int broadcastFlags)
{
    std::string body = "CMD=BROADCAST\nGSK=" + m_keyDigest + "\nUID=" + uniqueId + "\nDATA=" + packedText +
                       "\nDEPT=" + department + "\nUN=" + sender +
                       "\nAPPTYPE=256\nBFLG=" + std::to_string(broadcastFlags) + "\n";
    if (IsConnected() && m_wire.Send(WirePost(body)))
        return true;
    m_failure = "the BROADCAST was not sent";
    return false;
}

bool CFanoutConsole::NextReply(const char* verb, WireFrame* reply)
{
    // Leaves m_failure alone, so the connect error recorded by the constructor stays readable.
    if (!IsConnected())
        return false;
    if (!m_wire.NextSkippingHeartbeats(*reply, kReplyTimeoutMs)) {
        m_failure = std::string("no ") + verb + " (" + m_wire.EndReason() + ")";
        return false;
    }
    // The frame is already off the connection here; an unexpected one is not kept for a later
    // call.
    if (reply->Verb() != verb) {
        m_failure = std::string("expected ") + verb + ", got " + reply->Verb();
        return false;
    }
    return true;
}

bool CFanoutConsole::ReadBroadcastReply(int* result, int* messageId)
{
    WireFrame reply;
    if (!NextReply("BROADCAST_REPLY", &reply))
        return false;
    *result = (int)reply.Number("RESULT", -1);
    *messageId = (int)reply.Number("ID", -1);
    return true;
}

bool CFanoutConsole::ReadCounters(int messageId, int* received, int* acknowledged)
{
    std::string body = "CMD=GETMESSAGECOUNTERS\nGSK=" + m_keyDigest + "\nID=" + std::to_string(messageId) + "\n";
    if (!IsConnected() || !m_wire.Send(WirePost(body))) {
        m_failure = "GETMESSAGECOUNTERS was not sent";
        return false;
    }
    WireFrame reply;
    if (!NextReply("GETMESSAGECOUNTERS_REPLY", &reply))
        return false;
    // A reply without RESULT reads as -1 and so counts as a failure too.
    if (reply.Number("RESULT", -1) != 0) {
        m_failure = "GETMESSAGECOUNTERS found no message " + std::to_string(messageId);
        return false;
    }
    *received = (int)reply.Number("RC", -1);
    *acknowledged = (int)reply.Number("AC", -1);
    return true;
}

bool CFanoutConsole::ReadRecipients(int messageId, int maximum, int* rows, int* acknowledged)
{
    std::string body = "CMD=GETRECIPIENTLIST\nGSK=" + m_keyDigest + "\nID=" + std::to_string(messageId) +
                       "\nMAX=" + std::to_string(maximum) + "\n";
    if (!IsConnected() || !m_wire.Send(WirePost(body))) {
        m_failure = "GETRECIPIENTLIST was not sent";
        return false;
    }
    // The outputs are set once the whole list is in, so a failed read leaves them untouched.
    WireSequence list;
    WireFrame piece;
    do {
        if (!NextReply("GETRECIPIENTLIST_REPLY", &piece))
            return false;
    } while (!list.Add(piece));
    // One AT line (the acknowledgement time, 0 while not acknowledged) per record.
    std::vector<std::string> times = list.Values("AT");
    *rows = (int)times.size();
    *acknowledged = 0;
    // AT values of 0, 1700 and 0 give 3 rows and 1 acknowledged.
    for (const std::string& time : times)
        if (time != "0")
            ++*acknowledged;
    return true;
}
