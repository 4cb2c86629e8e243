// Uploads of files into the gateway's folder: each upload arrives in chunks (PUTFILE) on
// one connection and is written as a whole when its last chunk comes. Names come from
// peers, so a subfolder must be one plain folder name (or empty) and a file name one plain
// file name: nothing is ever written outside the folder's direct subfolders.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "zorbthread.h"

class CNodeConnection;

// One plain name of a file or folder in the gateway's folder: not empty, no "\", "/",
// ":" (drive, stream), "..", wildcard or control character, no trailing dot or blank, and
// not a device name (CON, NUL, COM1, ...).
bool IsPlainFileName(const char* name);
// The same for a subfolder, which may also be empty (the folder itself).
inline bool IsPlainSubfolderName(const char* name)
{
    return !name || !*name || IsPlainFileName(name);
}

// One upload in progress.
class CFileTransferObject {
public:
    // The buffer of fileLength zero bytes is allocated here; IsValid tells whether it was.
    CFileTransferObject(const char* subfolder, const char* fileName, int fileLength, CNodeConnection* owner);
    ~CFileTransferObject();

    bool IsValid() const { return m_buffer != NULL; }
    // Same subfolder and file name (without regard to case) and the same connection.
    bool IsUpload(const char* subfolder, const char* fileName, CNodeConnection* owner) const;
    // Stores a chunk at offset, which must be the number of bytes stored so far; a chunk
    // that does not follow on or does not fit is dropped (and traced).
    bool PutData(int offset, const char* bytes, int count);
    // Writes the whole buffer (missing chunks stay zero) to folder + subfolder + file name,
    // creating the subfolder.
    bool Save(const std::string& folder) const;

    int GetOffset() const { return m_offset; }

private:
    CFileTransferObject(const CFileTransferObject&) = delete;
    CFileTransferObject& operator=(const CFileTransferObject&) = delete;

    std::string m_subfolder;
    std::string m_filename;
    int m_filelen;
    int m_offset;
    char* m_buffer;
    CNodeConnection* m_owner;  // compared by identity only; no reference is held
};

class CFileTransfer {
public:
    // folder: where uploads go, with its trailing backslash (the program folder).
    explicit CFileTransfer(const std::string& folder);
    virtual ~CFileTransfer();

    // One chunk. Offset 0 with a positive length starts the upload again (an earlier one of
    // the same names on the same connection is dropped); other chunks continue it. When
    // more is false the file is written and the upload ends. True when the chunk found its
    // upload; false for unsafe names, for a chunk without an upload and for a new upload
    // whose buffer cannot be had.
    bool AddData(const char* subfolder, const char* fileName, int fileLength, int offset, const char* bytes,
                 int count, bool more, CNodeConnection* owner);

    const std::string& GetFolder() const { return m_folder; }
    size_t GetUploadCount() const;

private:
    CFileTransfer(const CFileTransfer&) = delete;
    CFileTransfer& operator=(const CFileTransfer&) = delete;

    mutable zorb2::CCriticalSection m_lock;
    std::string m_folder;
    std::vector<CFileTransferObject*> m_uploads;
};
