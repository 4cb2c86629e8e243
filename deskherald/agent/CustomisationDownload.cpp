// The customisation bundle from the gateway: asked for with GETFILEINFO on each good link
// report and on timer 1, fetched with an HTTP GET of its link when it is newer than the
// last one fetched, and stored under the one fixed name twl-custom.dat beside the program,
// through a temporary file in the same folder and a rename.
#include "CustomisationDownload.h"

#include "AgentServiceModule.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include <string>
#include <vector>

#include "CustomBundle.h"
#include "PopupCustomisation.h"
#include "TraceClient.h"
#include "WinHttpHandle.h"

namespace {

const DWORD kReadReserve = 81920;
const WCHAR kAgentName[] = L"Zorbix/1.1";
const INTERNET_PORT kDefaultPort = 443;
const int kRenameAttempts = 20;
const DWORD kRenameRetryMs = 100;
// A body that is not a bundle is fetched once more.
const int kFetchAttempts = 2;

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

}  // namespace

bool SplitServerText(const std::string& server, std::string* host, unsigned short* port)
{
    size_t colon = server.find(':');
    *host = server.substr(0, colon);
    *port = kDefaultPort;
    if (colon == std::string::npos)
        return !host->empty();
    unsigned long number = strtoul(server.c_str() + colon + 1, nullptr, 10);
    if (number == 0 || number > 65535)
        return false;
    *port = (unsigned short)number;
    return !host->empty();
}

bool FetchHttpBody(const std::string& server, const std::string& linkName, DWORD announced, std::vector<BYTE>* body,
                   const HttpDownloadLimits& limits)
{
    std::string host;
    unsigned short port = 0;
    if (!SplitServerText(server, &host, &port))
        return false;
    // The download runs on the transport's thread: a server that trickles its bytes must
    // not hold it (no notifications meanwhile, a stop that waits).
    ULONGLONG deadline = GetTickCount64() + limits.totalMs;
    WinHttpHandle session(
        WinHttpOpen(kAgentName, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session || !WinHttpSetTimeouts(session, limits.resolveMs, limits.connectMs, limits.sendMs, limits.receiveMs))
        return false;
    WinHttpHandle connection(WinHttpConnect(session, Wide(host).c_str(), port, 0));
    if (!connection)
        return false;
    // Plain HTTP, on port 443 too: the gateway takes the name after the first slash.
    WinHttpHandle request(WinHttpOpenRequest(connection, L"GET", Wide("/" + linkName).c_str(), NULL, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    // Each download on a connection of its own: a second attempt must not go out on the
    // first one's connection, which the server may have closed meanwhile.
    DWORD noKeepAlive = WINHTTP_DISABLE_KEEP_ALIVE;
    if (!request || !WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &noKeepAlive, sizeof noKeepAlive) ||
        !WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request, NULL))
        return false;
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) ||
        status != 200)
        return false;
    // The buffer grows with what arrives, never past the limit.
    body->clear();
    body->reserve(std::min<size_t>((size_t)announced + kReadReserve, AGENT_DOWNLOAD_LIMIT));
    for (;;) {
        if (GetTickCount64() >= deadline) {
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available) || available == 0)
            break;
        if (available > AGENT_DOWNLOAD_LIMIT - body->size())
            return false;
        size_t at = body->size();
        body->resize(at + available);
        DWORD read = 0;
        if (!WinHttpReadData(request, body->data() + at, available, &read))
            return false;
        body->resize(at + read);
        if (read == 0)
            break;
    }
    return true;
}

bool FetchCustomBundle(const std::string& server, const std::string& linkName, DWORD announced, std::vector<BYTE>* body,
                       const HttpDownloadLimits& limits)
{
    for (int attempt = 0; attempt < kFetchAttempts; ++attempt) {
        if (!FetchHttpBody(server, linkName, announced, body, limits)) {
            TracePrintf("FetchCustomBundle - no file from %s (%lu)\n", server.c_str(), (unsigned long)GetLastError());
            return false;
        }
        CustomBundle read;
        if (ReadCustomBundle(body->data(), body->size(), &read) == BUNDLE_READ_WHOLE)
            return true;
        TracePrintf("FetchCustomBundle - the %u bytes from %s are not a bundle\n", (unsigned)body->size(),
                    server.c_str());
    }
    return false;
}

bool StoreCustomBundle(const std::string& folder, const std::vector<BYTE>& bytes)
{
    char temp[MAX_PATH] = "";
    if (!GetTempFileNameA(folder.c_str(), "twl", 0, temp))
        return false;
    HANDLE file = CreateFileA(temp, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    bool written = false;
    if (file != INVALID_HANDLE_VALUE) {
        DWORD count = 0;
        written = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &count, NULL) && count == bytes.size();
        written = CloseHandle(file) && written;
    }
    std::string target = folder + "\\" + POPUP_BUNDLE_NAME;
    // A pop-up reading the old bundle holds it for a moment: a file that is open cannot be
    // replaced, so the rename is tried again for a while.
    bool moved = false;
    for (int attempt = 0; written && !moved && attempt < kRenameAttempts; ++attempt) {
        moved = MoveFileExA(temp, target.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
        if (!moved)
            Sleep(kRenameRetryMs);
    }
    if (!moved) {
        DWORD error = GetLastError();
        DeleteFileA(temp);
        SetLastError(error);
        return false;
    }
    return true;
}

void CAgentServiceModule::OnFileInfo(const char* linkName, const char* fileName, const char* subfolder, DWORD sizeLow,
                                     DWORD sizeHigh, DWORD timeLow, DWORD timeHigh, const char* server)
{
    ULONGLONG size = ((ULONGLONG)sizeHigh << 32) | sizeLow;
    ULONGLONG time = ((ULONGLONG)timeHigh << 32) | timeLow;
    TracePrintf("OnFileInfo - [link: %s] [file: %s] [subfolder: %s] [filesize: %llu] [lastwritetime: %llu]\n",
                linkName ? linkName : "", fileName ? fileName : "", subfolder ? subfolder : "", size, time);
    if (!linkName || lstrcmpiA(linkName, AGENT_CUSTOMISATION_LINK) != 0 || time <= m_lastCustomisationTime)
        return;
    // Kept only once the bundle is stored: a failed download is tried again at the next
    // link report or interval.
    if (DownloadFile(linkName, fileName ? fileName : "", size, server ? server : ""))
        m_lastCustomisationTime = time;
}

bool CAgentServiceModule::DownloadFile(const char* linkName, const std::string& fileName, ULONGLONG size,
                                       const std::string& server)
{
    // The gateway's name never chooses which file is written; a name the agent does not
    // accept writes nothing.
    if (server.empty() || !IsPlainBundleName(fileName) || size > AGENT_DOWNLOAD_LIMIT) {
        TracePrintf("DownloadFile - refused [%s] [%llu] [%s]\n", fileName.c_str(), size, server.c_str());
        return false;
    }
    DWORD start = GetTickCount();
    std::vector<BYTE> body;
    if (!FetchCustomBundle(server, linkName, (DWORD)size, &body))
        return false;
    DWORD elapsed = GetTickCount() - start;
    printf("Read %u bytes @ %.2fKB/s\n", (unsigned)body.size(), (double)(body.size() / 1024) / (elapsed + 1) * 1000);
    std::string folder = m_programFolder.substr(0, m_programFolder.size() - 1);
    if (!StoreCustomBundle(folder, body)) {
        // A service cannot wait on a message box: the failure goes to the trace and the log.
        TracePrintf("Error writing data file %s\\%s (%lu)\n", folder.c_str(), POPUP_BUNDLE_NAME,
                    (unsigned long)GetLastError());
        return false;
    }
    return true;
}
