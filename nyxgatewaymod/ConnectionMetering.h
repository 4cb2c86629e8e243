// CConnectionMetering: one line in connections.csv (program folder) for every relayed
// session that ended after it had become active: who connected to whom, when and for how
// long. Fields are joined by commas as they are, with no quoting; peer texts only lose
// their control characters, so that a peer cannot start a line of its own.
#pragma once

#include <windows.h>

#include <stdio.h>

#include <string>

class CLogicalConnection;

// What one line says about a session.
struct ConnectionMeteringRecord {
    std::string keyId;
    std::string controlName;
    std::string controlAddress;
    std::string clientName;
    std::string clientAddress;
    std::string clientHostName;
    ULONGLONG startTime;  // UTC FILETIME
    DWORD durationMs;
};

class CConnectionMetering {
public:
    // folder: the program folder with its trailing backslash.
    explicit CConnectionMetering(const std::string& folder);
    virtual ~CConnectionMetering();

    // Called while both ends of the session are still linked. The caller holds the
    // gateway lock, which serialises the writers.
    void RecordConnection(CLogicalConnection* session);
    // Opens the file when it is not open (a failure is reported as event 1023 and tried
    // again next time), then writes the line unless the duration is 0.
    void WriteRecord(const ConnectionMeteringRecord& record);

    static ConnectionMeteringRecord DescribeSession(CLogicalConnection* session);
    // The line with its LF.
    static std::string FormatLine(const ConnectionMeteringRecord& record);

    std::string GetPath() const { return m_path; }

private:
    CConnectionMetering(const CConnectionMetering&) = delete;
    CConnectionMetering& operator=(const CConnectionMetering&) = delete;

    std::string m_path;
    FILE* m_file;
};
