// PutFile (PUTFILE) uploads a local file into a folder of the gateway in chunks; PutFileLink
// (PUTFILELINK) publishes such a file under a link name; GetFileInfo (GETFILEINFO) tells the
// size and last-write time of the file a link names. The gateway answers neither PUTFILE
// nor PUTFILELINK when it takes them, only when it refuses, and then closes the connection;
// it also drops an upload it cannot store without a word. So each call first asks
// GETFILEINFO, which always answers, to learn whether the key and operator pass; then sends
// its requests and, on the same connection, one more GETFILEINFO: its answer means
// everything before it was handled, and for an upload it shows whether the new file is
// there.
#include "AgentObject.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "ScopedHandle.h"
#include "TraceClient.h"
#include "yenc.h"

namespace {

// A name the gateway keeps within its folder: one plain name, no path. The gateway checks
// more; this only gives a clear error for what would be dropped without a word.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name.find("..") == std::string::npos;
}

// Asks GETFILEINFO (about linkName, or nothing) on the open connection. A refused key
// fails; a refused operator leaves *result 6. The whole answer goes to *reply when given.
HRESULT AskFileInfo(CGatewayExchange& exchange, const GatewayLogin& login, const std::string& linkName, long* result,
                    WireFieldList* reply = nullptr)
{
    CGatewayRequest request("GETFILEINFO");
    request.Login(login).Text("LINK", linkName);
    return exchange.Ask(request, "GETFILEINFO_REPLY", result, reply);
}

// A file on the gateway as GETFILEINFO of a link to it reports it.
struct GatewayFileState {
    long result = -1;
    unsigned long long size = 0;
    unsigned long long lastWrite = 0;  // 0: not examined
};

HRESULT AskFileState(CGatewayExchange& exchange, const GatewayLogin& login, const std::string& linkName,
                     GatewayFileState* state)
{
    WireFieldList reply;
    HRESULT hr = AskFileInfo(exchange, login, linkName, &state->result, &reply);
    if (SUCCEEDED(hr) && state->result == 0) {
        state->size = _strtoui64(ReplyText(reply, "FSIZE").c_str(), nullptr, 10);
        state->lastWrite = _strtoui64(ReplyText(reply, "LWT").c_str(), nullptr, 10);
    }
    return hr;
}

// Opens and checks the credentials: S_OK with *result 0 when the requests may follow.
HRESULT OpenChecked(CGatewayExchange& exchange, const GatewayLogin& login, long* result)
{
    HRESULT hr = exchange.Open(login.address);
    if (SUCCEEDED(hr))
        hr = AskFileInfo(exchange, login, "", result);
    // Without a link name the answer is "bad parameters": the credentials passed.
    if (SUCCEEDED(hr))
        *result = *result == ERROR_INVALID_PARAMETER ? 0 : *result;
    return hr;
}

HRESULT ReadLocalFile(const std::string& path, std::string* bytes)
{
    KernelHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size;
    if (!file.IsValid() || !GetFileSizeEx(file, &size))
        return HRESULT_FROM_WIN32(GetLastError());
    // The gateway counts a file's length in 32 bits, and keeps nothing of an empty one.
    if (size.QuadPart <= 0 || size.QuadPart > INT_MAX)
        return E_INVALIDARG;
    bytes->resize((size_t)size.QuadPart);
    DWORD read = 0;
    if (!ReadFile(file, &(*bytes)[0], (DWORD)bytes->size(), &read, nullptr))
        return HRESULT_FROM_WIN32(GetLastError());
    return read == bytes->size() ? S_OK : HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
}

std::string YEncOf(const char* bytes, size_t count)
{
    char* text = nullptr;
    int length = YEncEncode(bytes, (int)count, &text);
    std::string encoded = text ? std::string(text, length) : std::string();
    free(text);
    return encoded;
}

class CPutFile : public COperatorObject<IPutFile, &IID_IPutFile> {
public:
    STDMETHOD(Execute)(long* result) override;
    STDMETHOD(put_FileName)(BSTR value) override { return Keep(m_fileName, value); }
    STDMETHOD(put_LocalPath)(BSTR value) override { return Keep(m_localPath, value); }
    STDMETHOD(put_Folder)(BSTR value) override { return Keep(m_folder, value); }

private:
    CGatewayRequest Chunk(size_t length, size_t offset, bool more, const std::string& data) const
    {
        CGatewayRequest request("PUTFILE");
        request.Login(m_login)
            .Number("FLEN", (long)length)
            .Text("SUB", m_folder)
            .Text("FNAME", m_fileName)
            .Number("OFFSET", (long)offset)
            .Number("MORE", more ? 1 : 0)
            .Text("DATA", data);
        return request;
    }
    HRESULT SendChunks(CGatewayExchange& exchange, const std::string& bytes) const;

    std::string m_fileName, m_localPath, m_folder;
};

// Each chunk takes as many bytes as fit the request limit once yEnc has escaped them.
HRESULT CPutFile::SendChunks(CGatewayExchange& exchange, const std::string& bytes) const
{
    for (size_t offset = 0; offset < bytes.size();) {
        // One more character of room for the Content-length line growing a digit, and room
        // for at least one escaped byte.
        size_t overhead = Chunk(bytes.size(), offset, true, "").Post().size() + 1;
        if (overhead + 2 > kRequestLimit)
            return AGENT_E_TOO_LONG;
        size_t room = kRequestLimit - overhead;
        size_t count = bytes.size() - offset < room ? bytes.size() - offset : room;
        std::string data = YEncOf(bytes.data() + offset, count);
        // Every byte given back takes at least one character with it.
        while (data.size() > room) {
            count -= data.size() - room < count ? data.size() - room : count - 1;
            data = YEncOf(bytes.data() + offset, count);
        }
        bool more = offset + count < bytes.size();
        HRESULT hr = exchange.Send(Chunk(bytes.size(), offset, more, data));
        if (FAILED(hr))
            return hr;
        offset += count;
    }
    return S_OK;
}

STDMETHODIMP CPutFile::Execute(long* result)
{
    if (!result)
        return E_POINTER;
    *result = -1;
    if (!IsPlainName(m_fileName) || !IsPlainName(m_folder))
        return E_INVALIDARG;
    std::string bytes;
    HRESULT hr = ReadLocalFile(m_localPath, &bytes);
    if (FAILED(hr)) {
        TracePrintf("NyxGatewayAgent PUTFILE - cannot read the local file (0x%08lx)\n", (unsigned long)hr);
        return hr;
    }
    CGatewayExchange exchange("PUTFILE");
    hr = OpenChecked(exchange, m_login, result);
    if (FAILED(hr) || *result != 0)
        return hr;
    // GETFILEINFO answers only about links: a link of the component's own names the file,
    // so that its state before and after the upload can be compared.
    std::string checkLink = "putfile-" + m_folder + "-" + m_fileName;
    CGatewayRequest link("PUTFILELINK");
    link.Login(m_login).Text("SUB", m_folder).Text("FNAME", m_fileName).Text("LINK", checkLink);
    GatewayFileState before, after;
    hr = exchange.Send(link);
    if (SUCCEEDED(hr))
        hr = AskFileState(exchange, m_login, checkLink, &before);
    if (SUCCEEDED(hr))
        hr = SendChunks(exchange, bytes);
    if (SUCCEEDED(hr))
        hr = AskFileState(exchange, m_login, checkLink, &after);
    if (FAILED(hr)) {
        *result = -1;
        return hr;
    }
    // The gateway says nothing when it drops an upload or cannot store it: only a file of
    // the bytes sent, written after the first look, is this upload.
    if (after.result != 0 || after.size != bytes.size() || after.lastWrite <= before.lastWrite) {
        TracePrintf("NyxGatewayAgent PUTFILE - the gateway did not store the file (%ld)\n", after.result);
        *result = after.result != 0 ? after.result : ERROR_WRITE_FAULT;
        return S_OK;
    }
    *result = 0;
    return S_OK;
}

class CPutFileLink : public COperatorObject<IPutFileLink, &IID_IPutFileLink> {
public:
    STDMETHOD(Execute)(long* result) override;
    STDMETHOD(put_LinkName)(BSTR value) override { return Keep(m_linkName, value); }
    STDMETHOD(put_FileName)(BSTR value) override { return Keep(m_fileName, value); }
    STDMETHOD(put_Folder)(BSTR value) override { return Keep(m_folder, value); }

private:
    std::string m_linkName, m_fileName, m_folder;
};

STDMETHODIMP CPutFileLink::Execute(long* result)
{
    if (!result)
        return E_POINTER;
    *result = -1;
    if (!IsPlainName(m_linkName) || !IsPlainName(m_fileName) || !IsPlainName(m_folder))
        return E_INVALIDARG;
    CGatewayExchange exchange("PUTFILELINK");
    HRESULT hr = OpenChecked(exchange, m_login, result);
    if (FAILED(hr) || *result != 0)
        return hr;
    CGatewayRequest request("PUTFILELINK");
    request.Login(m_login).Text("SUB", m_folder).Text("FNAME", m_fileName).Text("LINK", m_linkName);
    hr = exchange.Send(request);
    // The link's own file information: 0 once the link is stored and its file is there.
    if (SUCCEEDED(hr))
        hr = AskFileInfo(exchange, m_login, m_linkName, result);
    return hr;
}

class CGetFileInfo : public COperatorObject<IGetFileInfo, &IID_IGetFileInfo> {
public:
    STDMETHOD(Execute)(long* result) override;
    STDMETHOD(put_LinkName)(BSTR value) override { return Keep(m_linkName, value); }
    STDMETHOD(get_FileSize)(BSTR* value) override { return Give(m_size, value); }
    STDMETHOD(get_LastWriteTime)(BSTR* value) override { return Give(m_lastWrite, value); }

private:
    std::string m_linkName, m_size, m_lastWrite;
};

STDMETHODIMP CGetFileInfo::Execute(long* result)
{
    if (!result)
        return E_POINTER;
    *result = -1;
    m_size.clear();
    m_lastWrite.clear();
    CGatewayExchange exchange("GETFILEINFO");
    HRESULT hr = exchange.Open(m_login.address);
    GatewayFileState state;
    if (SUCCEEDED(hr))
        hr = AskFileState(exchange, m_login, m_linkName, &state);
    if (FAILED(hr))
        return hr;
    *result = state.result;
    if (state.result == 0) {
        m_size = std::to_string(state.size);
        m_lastWrite = std::to_string(state.lastWrite);
    }
    return S_OK;
}

}  // namespace

HRESULT CreateGetFileInfo(REFIID iid, void** ppv)
{
    return ComCreateObject<CGetFileInfo>(iid, ppv);
}

HRESULT CreatePutFile(REFIID iid, void** ppv)
{
    return ComCreateObject<CPutFile>(iid, ppv);
}

HRESULT CreatePutFileLink(REFIID iid, void** ppv)
{
    return ComCreateObject<CPutFileLink>(iid, ppv);
}
