// The customise dialog's helpers without windows: colours, the working folder and the
// HTTP transfer of a gateway's published bundle.
#include <windows.h>

#include <stdio.h>

#include "CustomiseDlg.h"
#include "WinHttpHandle.h"

COLORREF ParseColourText(const std::string& text)
{
    int parts[3] = {0, 0, 0};
    for (size_t i = 0; i < text.size() && i < 6; ++i) {
        char c = (char)toupper((unsigned char)text[i]);
        int value = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0;
        parts[i / 2] += value * (i % 2 == 0 ? 16 : 1);
    }
    return RGB(parts[0], parts[1], parts[2]);
}

void EmptyFolder(const char* folder)
{
    if (!folder || !*folder)
        return;
    std::string base = folder;
    if (base.back() != '\\')
        base += '\\';
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((base + "*.*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (found.cFileName[0] != '.' && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            DeleteFileA((base + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

namespace {

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

}  // namespace

bool DownloadLinkedFile(const std::string& linkName, size_t sizeHint, const std::string& address,
                        std::string* body, size_t maxBytes, DWORD deadlineMs)
{
    body->clear();
    if (address.empty())
        return false;
    HMODULE present = LoadLibraryA("winhttp.dll");
    if (!present)
        return false;
    FreeLibrary(present);
    size_t colon = address.find(':');
    std::string host = address.substr(0, colon);
    int port = colon == std::string::npos ? 443 : atoi(address.c_str() + colon + 1);
    if (port <= 0 || port > 65535)
        return false;
    DWORD start = GetTickCount();
    WinHttpHandle session(WinHttpOpen(L"Zorbix/1.1", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
        return false;
    // The console waits on its window thread: short times for each call, and the deadline
    // below for the whole, so that a gateway trickling its bytes cannot hold the dialog.
    WinHttpSetTimeouts(session, 5000, 5000, 10000, 10000);
    WinHttpHandle connection(WinHttpConnect(session, Wide(host).c_str(), (INTERNET_PORT)port, 0));
    if (!connection)
        return false;
    WinHttpHandle request(WinHttpOpenRequest(connection, L"GET", Wide(linkName).c_str(), nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    // A connection of its own: a GET asked once more must not go out on the first one's
    // connection, which the gateway may have closed meanwhile.
    DWORD noKeepAlive = WINHTTP_DISABLE_KEEP_ALIVE;
    if (!request || !WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &noKeepAlive, sizeof noKeepAlive) ||
        !WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request, nullptr))
        return false;
    body->reserve(sizeHint + 81920);
    for (;;) {
        if (GetTickCount() - start > deadlineMs) {
            body->clear();
            return false;
        }
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available) || available == 0)
            break;
        if (body->size() + available > maxBytes) {
            body->clear();  // larger than any bundle the console takes
            return false;
        }
        size_t at = body->size();
        body->resize(at + available);
        DWORD read = 0;
        if (!WinHttpReadData(request, &(*body)[at], available, &read) || read == 0) {
            body->resize(at);
            break;
        }
        body->resize(at + read);
    }
    DWORD elapsed = GetTickCount() - start;
    printf("Read %u bytes @ %.2fKB/s\n", (unsigned)body->size(),
           (double)(body->size() / 1024) / (double)(elapsed + 1) * 1000.0);
    return !body->empty();
}
