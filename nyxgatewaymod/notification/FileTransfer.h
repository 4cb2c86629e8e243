// Uploads of files into the gateway's folder: each upload arrives in chunks (PUTFILE) on
// one connection and replaces its file only when every byte came in order. Names come from
// peers, so a file lives only in a direct subfolder of the folder: a subfolder must be one
// plain folder name and a file name one plain file name. The folder itself (the program,
// its libraries, settings and database) is never written.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "zorbthread.h"

class CNodeConnection;

// One plain name of a file or folder in the gateway's folder: not empty, no "\", "/",
// ":" (drive, stream), "..", wildcard or control character, no trailing dot or blank, and
// not a device name (CON, NUL, COM1, ...).
bool IsPlainFileName(const char* name);
// A file of a direct subfolder of the gateway's folder: both names plain, the subfolder
// not empty. Uploads, links and downloads go only there.
inline bool IsSubfolderFile(const char* subfolder, const char* fileName)
{
    return IsPlainFileName(subfolder) && IsPlainFileName(fileName);
}

// What uploads in progress may hold, so that no peer can hold or exhaust the gateway's
// memory: the customisation bundle is a few MB.
struct FileTransferLimits {
    int maxFileLength = 64 * 1024 * 1024;
    size_t maxUploadsPerConnection = 4;
    size_t maxUploads = 16;
    // Bytes held by all uploads together (their buffers grow with what arrived).
    size_t maxHeldBytes = 128 * 1024 * 1024;
    // An upload not finished this long after its first chunk is discarded.
    DWORD lifetimeMs = 5 * 60 * 1000;
};

// One upload in progress.
class CFileTransferObject {
public:
    CFileTransferObject(const char* subfolder, const char* fileName, int fileLength, CNodeConnection* owner);

    // Same subfolder and file name (without regard to case) and the same connection.
    bool IsUpload(const char* subfolder, const char* fileName, CNodeConnection* owner) const;
    CNodeConnection* GetOwner() const { return m_owner; }
    // Stores a chunk at offset, which must be the number of bytes stored so far, and which
    // must fit the file length; false (and traced) otherwise.
    bool PutData(int offset, const char* bytes, int count);
    bool IsComplete() const { return m_data.size() == (size_t)m_filelen; }
    // Writes the bytes under a temporary name in the subfolder (created when missing) and
    // renames it over the file, so that a reader sees the old file or the new one whole.
    bool Save(const std::string& folder) const;

    size_t GetHeldBytes() const { return m_data.capacity(); }
    // The room held once count more bytes are stored.
    size_t GetHeldBytesAfter(int count) const;
    bool IsExpired(ULONGLONG now, DWORD lifetimeMs) const { return now - m_started >= lifetimeMs; }

private:
    std::string m_subfolder;
    std::string m_filename;
    int m_filelen;
    std::vector<char> m_data;  // the bytes stored so far, never more room than the file length
    ULONGLONG m_started;
    CNodeConnection* m_owner;  // compared by identity only; no reference is held
};

class CFileTransfer {
public:
    // folder: where uploads go, with its trailing backslash (the program folder).
    explicit CFileTransfer(const std::string& folder, const FileTransferLimits& limits = FileTransferLimits());
    virtual ~CFileTransfer();

    // One chunk. Offset 0 with a positive length starts the upload again (an earlier one of
    // the same names on the same connection is dropped) unless a limit refuses it; other
    // chunks continue it. A chunk that does not follow on ends the upload. When more is
    // false the file is replaced if every byte came, and the upload ends. True when the
    // chunk found its upload; false for unsafe names, for a chunk without an upload and
    // for a new upload that a limit refuses.
    bool AddData(const char* subfolder, const char* fileName, int fileLength, int offset, const char* bytes, int count,
                 bool more, CNodeConnection* owner);

    // Drops the uploads of a connection that closes.
    void DiscardUploadsOf(CNodeConnection* owner);
    // Drops the uploads that outlived the limit's lifetime.
    void DiscardExpired();

    const std::string& GetFolder() const { return m_folder; }
    size_t GetUploadCount() const;
    size_t GetHeldBytes() const;

private:
    CFileTransfer(const CFileTransfer&) = delete;
    CFileTransfer& operator=(const CFileTransfer&) = delete;

    typedef std::vector<CFileTransferObject*> UploadList;
    // Under the lock.
    UploadList::iterator Find(const char* subfolder, const char* fileName, CNodeConnection* owner);
    UploadList::iterator Discard(UploadList::iterator upload);
    void DiscardExpiredLocked();
    bool MayStart(int fileLength, CNodeConnection* owner) const;
    size_t GetHeldBytesLocked() const;

    mutable zorb2::CCriticalSection m_lock;
    std::string m_folder;
    FileTransferLimits m_limits;
    UploadList m_uploads;
};
