// The fan-out benchmark's own control connection between the process that runs the
// console (and times the runs) and the processes that run the agents, which may sit in
// other Wine prefixes: plain lines of words over loopback TCP. Texts that may hold spaces
// travel as hex.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "Handles.h"

class CControlLine {
public:
    CControlLine() = default;
    explicit CControlLine(SOCKET s) : m_socket(s) {}
    CControlLine(const CControlLine&) = delete;
    CControlLine& operator=(const CControlLine&) = delete;

    // Connects to address, retrying for up to timeoutMs while nothing listens there yet.
    bool Connect(const sockaddr_in& address, DWORD timeoutMs);
    bool IsOpen() const { return m_socket.IsValid(); }
    SOCKET Get() const { return m_socket.Get(); }

    // Sends one line (the line end is added); false when the connection failed.
    bool Send(const std::string& line);
    // Receives what the socket holds, waiting up to waitMs for something, and appends the
    // whole lines to lines. False once the peer closed or the connection failed.
    bool Receive(DWORD waitMs, std::vector<std::string>* lines);
    // Takes the bytes already received off the socket (after select said it is readable).
    bool ReceiveReady(std::vector<std::string>* lines);

private:
    SocketHandle m_socket;
    std::string m_pending;
};

// The words of a line.
std::vector<std::string> SplitWords(const std::string& line);
std::string ToHex(const std::string& text);
std::string FromHex(const std::string& hex);
