/*
 * Gathers files that node connections send in chunks, holds them in memory, and writes each to
 * disk once its last chunk has come and no byte is missing. AddData starts an upload at offset 0,
 * appends the following chunks strictly in order, and saves or drops the upload at the end.
 * CFileTransfer owns the uploads and guards them with m_lock, and its limits bound their number,
 * size, age and memory. An upload is identified by subfolder, name and connection, so two
 * connections can send the same file without mixing their bytes. The connection pointer serves for
 * comparison, so DiscardUploadsOf must be called before that address can belong to another
 * connection.
 */
#include "FileTransfer.h"

#include <string.h>

#include <algorithm>

#include "ScopedHandle.h"
#include "TraceClient.h"

// Names that open a device rather than a file, with or without an extension.
static bool IsDeviceName(const char* name)
{
    static const char* const DEVICES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    // The part before the first dot decides: "nul.txt" has the stem "nul" and matches, while
    // "NULL" has a stem of 4 and does not equal the 3 letters of NUL.
    size_t stem = strcspn(name, ".");
    for (const char* device : DEVICES)
        if (stem == strlen(device) && _strnicmp(name, device, stem) == 0)
            return true;
    // COM1.log has a stem of 4 and is caught; COM10 has a stem of 5 and is not.
    if (stem == 4 && (_strnicmp(name, "COM", 3) == 0 || _strnicmp(name, "LPT", 3) == 0) && name[3] >= '1' &&
        name[3] <= '9')
        return true;
    return false;
}

bool IsPlainFileName(const char* name)
{
    // Two dots in a row are refused anywhere, so "a..b" fails too.
    if (!name || !*name || strstr(name, ".."))
        return false;
    // Read as unsigned so that bytes from 0x80 up do not compare as negative and fail the control
    // character test. The check goes byte by byte, so a double-byte character whose second byte is
    // 0x5C is refused as well.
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
    : m_subfolder(subfolder ? subfolder : ""),
      m_filename(fileName ? fileName : ""),
      m_filelen(fileLength),
      m_started(GetTickCount64()),
      m_owner(owner)
{
}

bool CFileTransferObject::IsUpload(const char* subfolder, const char* fileName, CNodeConnection* owner) const
{
    // Case is ignored, as Windows does for file names, so chunks that spell the name differently
    // join the same upload.
    return owner == m_owner && _stricmp(m_subfolder.c_str(), subfolder ? subfolder : "") == 0 &&
           _stricmp(m_filename.c_str(), fileName ? fileName : "") == 0;
}

// Tells how much memory the upload would occupy after count more bytes, without changing it. With
// 100 bytes held in a capacity of 100, 10 more give 200, or 150 if the file is 150 bytes long.
// AddData asks before PutData has checked the chunk, so a negative count is taken as 0.
size_t CFileTransferObject::GetHeldBytesAfter(int count) const
{
    size_t needed = m_data.size() + (size_t)std::max(count, 0);
    if (needed <= m_data.capacity())
        return m_data.capacity();
    // Doubling keeps the copies few; the file length caps the room.
    return std::min(std::max(needed, 2 * m_data.capacity()), (size_t)m_filelen);
}

bool CFileTransferObject::PutData(int offset, const char* bytes, int count)
{
    // Chunks must join without gap or overlap: the offset has to equal the number of bytes already
    // held.
    if ((size_t)offset != m_data.size() || offset < 0) {
        TracePrintf("CFileTransferObject::PutData - ERROR [offset: %d] != [m_offset: %d]\n", offset,
                    (int)m_data.size());
        return false;
    }
    // The sum is made in 64 bits, since two large int values could overflow.
    if (count < 0 || (int64_t)m_data.size() + count > m_filelen) {
        TracePrintf("CFileTransferObject::PutData - ERROR [m_offset: %d] + [datalen: %d] > [m_filelen: %d]\n",
                    (int)m_data.size(), count, m_filelen);
        return false;
    }
    // Reserving the amount that AddData has just counted keeps the insert from growing the buffer
    // by its own rule. The check above ensures that the cap at the file length still leaves room
    // for the chunk.
    m_data.reserve(GetHeldBytesAfter(count));
    m_data.insert(m_data.end(), bytes, bytes + count);
    return true;
}

// Writes to a temporary file in the target folder and then renames it, so the old file stays whole
// until the new one is complete. The folder and subfolder are joined as they are, so the folder
// must end in a separator. One missing directory level is created, not a whole path.
bool CFileTransferObject::Save(const std::string& folder) const
{
    std::string path = folder + m_subfolder;
    if (!CreateDirectoryA(path.c_str(), NULL) && GetLastError() != ERROR_ALREADY_EXISTS) {
        TracePrintf("CFileTransferObject::Save - CreateDirectory FAILED (%lu)\n", (unsigned long)GetLastError());
        return false;
    }
    char temporary[MAX_PATH];
    // With 0 as its number the call also creates the file, which is why it is opened below with
    // TRUNCATE_EXISTING.
    if (!GetTempFileNameA(path.c_str(), "upl", 0, temporary)) {
        TracePrintf("CFileTransferObject::Save - GetTempFileName FAILED (%lu)\n", (unsigned long)GetLastError());
        return false;
    }
    bool written;
    {
        // The inner block closes the file before the move, which would fail while it is open
        // without sharing.
        KernelHandle file(
            CreateFileA(temporary, GENERIC_WRITE, 0, NULL, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL));
        DWORD count = 0;
        // With no data, WriteFile is skipped and count stays 0, which equals the size. A short
        // write fails on the last comparison.
        written = file.IsValid() &&
                  (m_data.empty() || WriteFile(file, m_data.data(), (DWORD)m_data.size(), &count, NULL)) &&
                  count == m_data.size();
        if (!written)
            TracePrintf("CFileTransferObject::Save - write FAILED (%lu)\n", (unsigned long)GetLastError());
    }
    path += "\\" + m_filename;
    if (written && !MoveFileExA(temporary, path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        TracePrintf("CFileTransferObject::Save - MoveFileEx FAILED (%lu)\n", (unsigned long)GetLastError());
        written = false;
    }
    // Reached after a failed write or a failed move; in both cases the temporary file would
    // otherwise stay behind.
    if (!written)
        DeleteFileA(temporary);
    return written;
}

// ---------------------------------------------------------------------------------------

CFileTransfer::CFileTransfer(const std::string& folder, const FileTransferLimits& limits)
    : m_folder(folder), m_limits(limits)
{
}

// Unfinished uploads are dropped without being written. No lock is taken, so no other thread may
// still be using the object.
CFileTransfer::~CFileTransfer()
{
    for (CFileTransferObject* upload : m_uploads)
        delete upload;
}

// The caller holds m_lock; the result is end() when there is no such upload.
CFileTransfer::UploadList::iterator CFileTransfer::Find(const char* subfolder, const char* fileName,
                                                        CNodeConnection* owner)
{
    return std::find_if(m_uploads.begin(), m_uploads.end(), [&](const CFileTransferObject* upload) {
        return upload->IsUpload(subfolder, fileName, owner);
    });
}

// Frees the upload and returns the position after it. Erasing invalidates the old iterator, so
// loops must go on from the returned one.
CFileTransfer::UploadList::iterator CFileTransfer::Discard(UploadList::iterator upload)
{
    delete *upload;
    return m_uploads.erase(upload);
}

void CFileTransfer::DiscardExpiredLocked()
{
    ULONGLONG now = GetTickCount64();
    for (UploadList::iterator it = m_uploads.begin(); it != m_uploads.end();)
        if ((*it)->IsExpired(now, m_limits.lifetimeMs)) {
            TracePrintf("CFileTransfer - an upload unfinished after %lu ms is discarded\n",
                        (unsigned long)m_limits.lifetimeMs);
            it = Discard(it);
        } else {
            ++it;
        }
}

// Called before the new upload joins the list, hence the >= comparisons: with a limit of 4, a
// connection that has 4 uploads is refused a fifth.
bool CFileTransfer::MayStart(int fileLength, CNodeConnection* owner) const
{
    if (fileLength > m_limits.maxFileLength) {
        TracePrintf("CFileTransfer::AddData - [FLEN: %d] above the limit of %d\n", fileLength, m_limits.maxFileLength);
        return false;
    }
    size_t own = (size_t)std::count_if(m_uploads.begin(), m_uploads.end(), [owner](const CFileTransferObject* upload) {
        return upload->GetOwner() == owner;
    });
    if (own >= m_limits.maxUploadsPerConnection || m_uploads.size() >= m_limits.maxUploads) {
        TracePrintf("CFileTransfer::AddData - too many uploads in progress (%u on the connection, %u in all)\n",
                    (unsigned)own, (unsigned)m_uploads.size());
        return false;
    }
    return true;
}

// Returns false when the chunk has no upload to go to: a bad name, a refused start, or a later
// chunk of an unknown upload. Once an upload is found the result is true, even if that upload is
// then discarded or cannot be saved. The file length counts at offset 0; later chunks keep the one
// given then.
bool CFileTransfer::AddData(const char* subfolder, const char* fileName, int fileLength, int offset, const char* bytes,
                            int count, bool more, CNodeConnection* owner)
{
    if (!IsSubfolderFile(subfolder, fileName))
        return false;
    CSingleLock lock(&m_lock, true);
    // Done before the limits are checked, so overdue uploads do not take the place of a new one.
    DiscardExpiredLocked();
    UploadList::iterator found = Find(subfolder, fileName, owner);
    // Offset 0 always begins afresh. The earlier attempt is dropped first, so it does not count
    // against the limits, and it stays dropped even if the new start is refused. A length of 0 is
    // refused, so an empty file cannot be uploaded.
    if (offset == 0) {
        if (found != m_uploads.end())
            Discard(found);
        if (fileLength <= 0 || !MayStart(fileLength, owner))
            return false;
        m_uploads.push_back(new CFileTransferObject(subfolder, fileName, fileLength, owner));
        // The iterator is taken again, because the old one is end() or was erased, and push_back
        // may move the elements.
        found = m_uploads.end() - 1;
    } else if (found == m_uploads.end()) {
        return false;
    }
    CFileTransferObject* upload = *found;
    // Replaces this upload's present share by its future one: if all hold 700 bytes and this one
    // grows from 200 to 400, the total is 900.
    size_t held = GetHeldBytesLocked() - upload->GetHeldBytes() + upload->GetHeldBytesAfter(count);
    if (held > m_limits.maxHeldBytes) {
        TracePrintf("CFileTransfer::AddData - uploads in progress would hold %lu bytes: one is discarded\n",
                    (unsigned long)held);
        Discard(found);
        return true;
    }
    // A lost or misordered chunk spoils the upload: the old file stays as it was.
    if (!upload->PutData(offset, bytes, count)) {
        Discard(found);
        return true;
    }
    // The sender's flag ends the upload, not the byte count: a full upload waits while more is
    // set. Saving happens under the lock, so other transfers wait for the disk.
    if (!more) {
        if (!upload->IsComplete())
            TracePrintf("CFileTransfer::AddData - the last chunk came before every byte: nothing is written\n");
        else
            upload->Save(m_folder);
        Discard(found);
    }
    return true;
}

void CFileTransfer::DiscardUploadsOf(CNodeConnection* owner)
{
    CSingleLock lock(&m_lock, true);
    // A removal already yields the next position, so the iterator is advanced just for uploads
    // that stay.
    for (UploadList::iterator it = m_uploads.begin(); it != m_uploads.end();)
        it = (*it)->GetOwner() == owner ? Discard(it) : it + 1;
}

void CFileTransfer::DiscardExpired()
{
    CSingleLock lock(&m_lock, true);
    DiscardExpiredLocked();
}

size_t CFileTransfer::GetUploadCount() const
{
    CSingleLock lock(&m_lock, true);
    return m_uploads.size();
}

// The caller holds m_lock. The sum is made anew at each call, so there is no running total to keep
// in step with the list.
size_t CFileTransfer::GetHeldBytesLocked() const
{
    size_t held = 0;
    for (const CFileTransferObject* upload : m_uploads)
        held += upload->GetHeldBytes();
    return held;
}

size_t CFileTransfer::GetHeldBytes() const
{
    CSingleLock lock(&m_lock, true);
    return GetHeldBytesLocked();
}
