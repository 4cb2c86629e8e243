#include "FileTransfer.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "TraceClient.h"

// Names that open a device rather than a file, with or without an extension.
static bool IsDeviceName(const char* name)
{
    static const char* const DEVICES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    size_t stem = strcspn(name, ".");
    for (const char* device : DEVICES)
        if (stem == strlen(device) && _strnicmp(name, device, stem) == 0)
            return true;
    if (stem == 4 && (_strnicmp(name, "COM", 3) == 0 || _strnicmp(name, "LPT", 3) == 0) && name[3] >= '1' &&
        name[3] <= '9')
        return true;
    return false;
}

bool IsPlainFileName(const char* name)
{
    if (!name || !*name || strstr(name, ".."))
        return false;
    for (const unsigned char* p = (const unsigned char*)name; *p; ++p)
        if (*p < 0x20 || strchr("\\/:*?\"<>|", *p))
            return false;
    char last = name[strlen(name) - 1];
    // Windows drops trailing dots and blanks, so such a name would mean another file.
    if (last == '.' || last == ' ')
        return false;
    return !IsDeviceName(name);
}

// ---------------------------------------------------------------------------------------

CFileTransferObject::CFileTransferObject(const char* subfolder, const char* fileName, int fileLength,
                                         CNodeConnection* owner)
    : m_subfolder(subfolder ? subfolder : ""), m_filename(fileName ? fileName : ""), m_filelen(fileLength),
      m_offset(0), m_buffer(fileLength > 0 ? (char*)calloc(1, (size_t)fileLength) : NULL), m_owner(owner)
{
}

CFileTransferObject::~CFileTransferObject()
{
    free(m_buffer);
}

bool CFileTransferObject::IsUpload(const char* subfolder, const char* fileName, CNodeConnection* owner) const
{
    return owner == m_owner && _stricmp(m_subfolder.c_str(), subfolder ? subfolder : "") == 0 &&
           _stricmp(m_filename.c_str(), fileName ? fileName : "") == 0;
}

bool CFileTransferObject::PutData(int offset, const char* bytes, int count)
{
    if (offset != m_offset) {
        TracePrintf("CFileTransferObject::PutData - ERROR [offset: %d] != [m_offset: %d]\n", offset, m_offset);
        return false;
    }
    if (count < 0 || (int64_t)m_offset + count > m_filelen) {
        TracePrintf("CFileTransferObject::PutData - ERROR [m_offset: %d] + [datalen: %d] > [m_filelen: %d]\n",
                    m_offset, count, m_filelen);
        return false;
    }
    if (count > 0)
        memcpy(m_buffer + m_offset, bytes, (size_t)count);
    m_offset += count;
    return true;
}

bool CFileTransferObject::Save(const std::string& folder) const
{
    std::string path = folder + m_subfolder;
    if (!CreateDirectoryA(path.c_str(), NULL) && GetLastError() != ERROR_ALREADY_EXISTS) {
        TracePrintf("CFileTransferObject::PutData - CreateDirectory FAILED (%lu)\n", (unsigned long)GetLastError());
        return false;
    }
    if (!m_subfolder.empty())
        path += "\\";
    path += m_filename;
    int file = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (file == -1) {
        TracePrintf("CFileTransferObject::PutData - _open FAILED (%d)\n", errno);
        return false;
    }
    bool ok = _write(file, m_buffer, (unsigned)m_filelen) == m_filelen;
    if (!ok)
        TracePrintf("CFileTransferObject::PutData - _write FAILED (%d)\n", errno);
    _close(file);
    return ok;
}

// ---------------------------------------------------------------------------------------

CFileTransfer::CFileTransfer(const std::string& folder) : m_folder(folder) {}

CFileTransfer::~CFileTransfer()
{
    for (CFileTransferObject* upload : m_uploads)
        delete upload;
}

bool CFileTransfer::AddData(const char* subfolder, const char* fileName, int fileLength, int offset,
                            const char* bytes, int count, bool more, CNodeConnection* owner)
{
    if (!IsPlainSubfolderName(subfolder) || !IsPlainFileName(fileName))
        return false;
    CSingleLock lock(&m_lock, true);
    std::vector<CFileTransferObject*>::iterator found = m_uploads.end();
    if (offset == 0) {
        if (fileLength <= 0)
            return false;
        for (std::vector<CFileTransferObject*>::iterator it = m_uploads.begin(); it != m_uploads.end();)
            if ((*it)->IsUpload(subfolder, fileName, owner)) {
                delete *it;
                it = m_uploads.erase(it);
            } else {
                ++it;
            }
        CFileTransferObject* upload = new CFileTransferObject(subfolder, fileName, fileLength, owner);
        if (!upload->IsValid()) {
            TracePrintf("CFileTransfer::AddData - no memory for %d bytes\n", fileLength);
            delete upload;
            return false;
        }
        m_uploads.push_back(upload);
        found = m_uploads.end() - 1;
    } else {
        for (found = m_uploads.begin(); found != m_uploads.end(); ++found)
            if ((*found)->IsUpload(subfolder, fileName, owner))
                break;
        if (found == m_uploads.end())
            return false;
    }
    // A dropped chunk does not end the upload: its bytes stay zero in the file.
    (*found)->PutData(offset, bytes, count);
    if (!more) {
        (*found)->Save(m_folder);
        delete *found;
        m_uploads.erase(found);
    }
    return true;
}

size_t CFileTransfer::GetUploadCount() const
{
    CSingleLock lock(&m_lock, true);
    return m_uploads.size();
}
