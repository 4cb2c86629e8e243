#include "BenchProcess.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ScopedHandle.h"

namespace {

long long FieldKb(const char* status, const char* name)
{
    const char* at = strstr(status, name);
    return at ? strtoll(at + strlen(name), nullptr, 10) : -1;
}

// A Linux status file, which reports no size, read until its end (at most size - 1
// bytes) and ended with a NUL; false when it cannot be opened.
bool ReadProcFile(const char* path, char* text, DWORD size)
{
    KernelHandle file(
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL));
    if (!file.IsValid())
        return false;
    DWORD held = 0, count = 0;
    while (held < size - 1 && ReadFile(file, text + held, size - 1 - held, &count, NULL) && count > 0)
        held += count;
    text[held] = '\0';
    return true;
}

}  // namespace

ProcessMemory ReadProcessStatus(unsigned long linuxPid)
{
    ProcessMemory memory;
    char path[64];
    snprintf(path, sizeof path, "Z:\\proc\\%lu\\status", linuxPid);
    char status[8192];
    if (!ReadProcFile(path, status, sizeof status))
        return memory;
    memory.privateKb = FieldKb(status, "\nRssAnon:");
    memory.residentKb = FieldKb(status, "\nVmRSS:");
    memory.dataKb = FieldKb(status, "\nVmData:");
    memory.ok = memory.privateKb >= 0 && memory.residentKb >= 0 && memory.dataKb >= 0;
    return memory;
}

std::string ReadLoadAverage()
{
    char text[128];
    if (!ReadProcFile("Z:\\proc\\loadavg", text, sizeof text))
        return "?";
    // The three averages: the first three fields.
    std::string load(text);
    size_t end = 0;
    for (int field = 0; field < 3 && end != std::string::npos; ++field)
        end = load.find(' ', end + (field ? 1 : 0));
    return load.substr(0, end);
}

bool ReadProcessCpu(unsigned long linuxPid, double* seconds)
{
    char path[64];
    snprintf(path, sizeof path, "Z:\\proc\\%lu\\stat", linuxPid);
    char stat[1024];
    if (!ReadProcFile(path, stat, sizeof stat))
        return false;
    // The fields after the command name, which ends with the last ')': utime and stime are
    // the 12th and 13th of them.
    const char* p = strrchr(stat, ')');
    if (!p)
        return false;
    long long ticks = 0;
    for (int field = 0; field < 13; ++field) {
        p = strchr(p + 1, ' ');
        if (!p)
            return false;
        if (field >= 11)
            ticks += strtoll(p + 1, nullptr, 10);
    }
    // Linux counts in USER_HZ, 100 a second on every architecture Wine runs here.
    *seconds = ticks / 100.0;
    return true;
}
