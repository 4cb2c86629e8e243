#include "FanoutConsole.h"

namespace {

const DWORD kReplyTimeoutMs = 60000;

}  // namespace

CFanoutConsole::CFanoutConsole(const sockaddr_in& address, const std::string& keyDigest)
    : m_socket(ConnectTo(address, kReplyTimeoutMs)), m_keyDigest(keyDigest)
{
    if (m_socket == INVALID_SOCKET)
        m_failure = "the console could not connect (error " + std::to_string(WSAGetLastError()) + ")";
    else
        m_reader.reset(new MessageReader(m_socket));
}

CFanoutConsole::~CFanoutConsole()
{
    if (m_socket != INVALID_SOCKET)
        closesocket(m_socket);
}

bool CFanoutConsole::SendBroadcast(const std::string& uniqueId, const std::string& packedText,
                                   const std::string& department, const std::string& sender, int broadcastFlags)
{
    std::string body = "CMD=BROADCAST\nGSK=" + m_keyDigest + "\nUID=" + uniqueId + "\nDATA=" + packedText +
                       "\nDEPT=" + department + "\nUN=" + sender + "\nAPPTYPE=256\nBFLG=" +
                       std::to_string(broadcastFlags) + "\n";
    if (IsConnected() && SendAll(m_socket, BuildPost(body)))
        return true;
    m_failure = "the BROADCAST was not sent";
    return false;
}

bool CFanoutConsole::NextReply(const char* verb, WireMessage* reply)
{
    if (!IsConnected())
        return false;
    if (!m_reader->NextSkippingHeartbeats(*reply)) {
        m_failure = std::string("no ") + verb + " (" + m_reader->EndReason() + ")";
        return false;
    }
    if (reply->Verb() != verb) {
        m_failure = std::string("expected ") + verb + ", got " + reply->Verb();
        return false;
    }
    return true;
}

bool CFanoutConsole::ReadBroadcastReply(int* result, int* messageId)
{
    WireMessage reply;
    if (!NextReply("BROADCAST_REPLY", &reply))
        return false;
    *result = (int)reply.Number("RESULT", -1);
    *messageId = (int)reply.Number("ID", -1);
    return true;
}

bool CFanoutConsole::ReadCounters(int messageId, int* received, int* acknowledged)
{
    std::string body = "CMD=GETMESSAGECOUNTERS\nGSK=" + m_keyDigest + "\nID=" + std::to_string(messageId) + "\n";
    if (!IsConnected() || !SendAll(m_socket, BuildPost(body))) {
        m_failure = "GETMESSAGECOUNTERS was not sent";
        return false;
    }
    WireMessage reply;
    if (!NextReply("GETMESSAGECOUNTERS_REPLY", &reply))
        return false;
    if (reply.Number("RESULT", -1) != 0) {
        m_failure = "GETMESSAGECOUNTERS found no message " + std::to_string(messageId);
        return false;
    }
    *received = (int)reply.Number("RC", -1);
    *acknowledged = (int)reply.Number("AC", -1);
    return true;
}
