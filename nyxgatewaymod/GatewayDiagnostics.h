// The gateway's diagnostics files in its program folder: the rotating packet trace files
// packet001.trc .. packet100.trc (switched on by [gateway.packet_tracing] mode in
// brix.ini), their ".cap" snapshot copies, and badpacket.log with the requests the gateway
// could not parse. Also the small file helpers the verbs share.
//
// What a peer sent reaches these files with two changes: the values of the fields that
// carry key texts, passwords and their digests (GSK, KEY, PWD, NEWPWD) are overwritten
// with '*' of the same length, and node names get their control characters replaced, so
// that a peer cannot forge a record's header line.
#pragma once

#include <windows.h>

#include <string>

#include "GatewayRegistry.h"
#include "Handles.h"
#include "zorbthread.h"

struct HBUF;

// Bits of [gateway.packet_tracing] mode.
enum : int {
    PACKET_TRACE_RECEIVED = 1,
    PACKET_TRACE_SENT = 2,
};

// The limit of badpacket.log; a file larger than this is moved to badpacket.log.old
// before the next record.
const LONGLONG BAD_PACKET_LOG_LIMIT = 1000000;

class CGatewayDiagnostics {
public:
    // folder: the program folder with its trailing backslash, which holds brix.ini, the
    // trace files and badpacket.log. The trace mode is read here, once.
    explicit CGatewayDiagnostics(const std::string& folder);
    ~CGatewayDiagnostics();

    int GetTraceMode() const { return m_mode; }

    // A received buffer, traced when the mode asks for it, after the new bytes were
    // appended: the record shows all datalen bytes the buffer holds.
    void TraceReceived(const HBUF* buffer, DWORD bytesReceived, const char* nodeName);
    // A message about to be sent, traced when the mode asks for it.
    void TraceSent(const HBUF* message, const char* nodeName);
    // One record in the current trace file, rotating first; whatever the mode.
    void TraceBuf(const char* data, int length, bool sent, const char* nodeName, const char* note);
    // The next record opens the file again.
    void CloseTraceFile();
    // Copies the current and the previous trace file to their ".cap" names, so that the
    // traffic before a fault survives the rotation.
    void SnapshotTraceFiles();

    // A request record: where the body came from and went to, then the body itself.
    void DumpBadPacket(const char* body, int length, const char* source, const char* target);
    // A buffer record: each run of the held bytes between zero bytes on a line.
    void DumpBufferToBadPacketLog(const HBUF* buffer);

    std::string GetTraceFilePath(int index) const;
    std::string GetBadPacketLogPath() const { return m_folder + "badpacket.log"; }

private:
    CGatewayDiagnostics(const CGatewayDiagnostics&) = delete;
    CGatewayDiagnostics& operator=(const CGatewayDiagnostics&) = delete;

    int ReadNextFileIndex() const;
    // Opens the current file or moves on to the next one; false when there is no file.
    bool PrepareTraceFile();
    void CloseTraceFileLocked();
    // Rotates badpacket.log when it is over its limit and opens it for appending.
    FILE* OpenBadPacketLog();

    // The i/o thread writes almost every record, but requests parked for a connection
    // that is being closed are replayed on the closing thread.
    zorb2::CCriticalSection m_lock;
    std::string m_folder;
    std::string m_ini_path;
    int m_mode;
    KernelHandle m_trace_file;
    int m_trace_index;
    LONGLONG m_trace_size;
    LONGLONG m_trace_limit;  // read when the file is opened
    unsigned m_record_number;
};

// Overwrites with '*' the value of every GSK, KEY, PWD and NEWPWD line (names compared
// without regard to case) in the length bytes; lines end with LF (a CR before it is kept)
// or a zero byte.
void MaskSecretFields(char* data, int length);

// Size and last-write time of folder + (subfolder + "\" unless empty) + fileName. False,
// with both zero, when the file does not open or when the subfolder or the name holds
// "\", "/" or "..".
bool GetProgramFileInfo(const std::string& folder, const char* fileName, const char* subfolder, ULONGLONG* size,
                        FILETIME* lastWrite);
// The same in the program folder.
bool GetProgramFileInfo(const char* fileName, const char* subfolder, ULONGLONG* size, FILETIME* lastWrite);

// A new GUID as 36 characters without braces.
inline std::string NewGuidString()
{
    return NewGuidText(false);
}
