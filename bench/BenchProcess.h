// The memory of another process. Under Wine, GetProcessMemoryInfo on another process gives
// PrivateUsage 0 and its other counters from Linux's accounting of the Wine process, which
// works across Wine prefixes only when read directly: so the figures come from the Linux
// status file of the process (its "Z:\proc\<pid>\status"), named by its Linux process id.
#pragma once

#include <string>

struct ProcessMemory {
    bool ok = false;
    long long privateKb = 0;   // RssAnon: private memory in use (Wine's PagefileUsage)
    long long residentKb = 0;  // VmRSS: the working set
    long long dataKb = 0;      // VmData: private writable mappings, committed or not
};

ProcessMemory ReadProcessStatus(unsigned long linuxPid);

// The machine's load averages over 1, 5 and 15 minutes, as Linux gives them ("?" when
// they cannot be read).
std::string ReadLoadAverage();

// The CPU time a process has used, its threads included (user and system), in seconds
// and to 10 ms; false when its status cannot be read.
bool ReadProcessCpu(unsigned long linuxPid, double* seconds);
