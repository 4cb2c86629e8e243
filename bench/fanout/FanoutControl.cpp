/*
 * Carries newline-ended lines over a TCP socket and encodes free text so that it survives being
 * split on spaces. Received bytes gather in m_pending until a newline completes a line, so one
 * line may span several receives and one receive may yield several lines.
 */
#include "FanoutControl.h"

#include <stdio.h>
#include <stdlib.h>

bool CControlLine::Connect(const sockaddr_in& address, DWORD timeoutMs)
{
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        // Every attempt gets a fresh socket, since one whose connect failed is not reusable. The
        // deadline is tested after the attempt, so even a timeout of 0 tries once.
        m_socket.Reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        if (!m_socket.IsValid())
            return false;
        if (connect(m_socket, (const sockaddr*)&address, sizeof address) == 0) {
            // Nagle's algorithm could otherwise hold a short line back until earlier data is
            // acknowledged.
            BOOL noDelay = TRUE;
            setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, (const char*)&noDelay, sizeof noDelay);
            return true;
        }
        m_socket.Close();
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(100);
    }
}

bool CControlLine::Send(const std::string& line)
{
    std::string bytes = line + "\n";
    size_t sent = 0;
    while (sent < bytes.size()) {
        int n = send(m_socket, bytes.data() + sent, (int)(bytes.size() - sent), 0);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

bool CControlLine::Receive(DWORD waitMs, std::vector<std::string>* lines)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(m_socket.Get(), &readable);
    // 2500 ms becomes 2 s and 500000 us.
    timeval wait = {(long)(waitMs / 1000), (long)(waitMs % 1000) * 1000};
    int ready = select(0, &readable, nullptr, nullptr, waitMs == INFINITE ? nullptr : &wait);
    if (ready < 0)
        return false;
    // A timeout is a success that adds no lines.
    return ready == 0 || ReceiveReady(lines);
}

bool CControlLine::ReceiveReady(std::vector<std::string>* lines)
{
    char buffer[4096];
    int n = recv(m_socket, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    m_pending.append(buffer, n);
    size_t start = 0, end;
    while ((end = m_pending.find('\n', start)) != std::string::npos) {
        lines->push_back(m_pending.substr(start, end - start));
        start = end + 1;
    }
    m_pending.erase(0, start);
    return true;
}

std::vector<std::string> SplitWords(const std::string& line)
{
    std::vector<std::string> words;
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos)
            end = line.size();
        if (end > start)
            words.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

std::string ToHex(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    // SplitWords drops empty words, so an empty text without the x would shift the fields after
    // it. "Az" becomes x417a.
    std::string hex = "x";  // never an empty word
    for (unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string FromHex(const std::string& hex)
{
    std::string text;
    for (size_t i = 1; i + 1 < hex.size(); i += 2)
        text += (char)strtol(hex.substr(i, 2).c_str(), nullptr, 16);
    return text;
}
