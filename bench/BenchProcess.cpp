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

}  // namespace

ProcessMemory ReadProcessStatus(unsigned long linuxPid)
{
    ProcessMemory memory;
    char path[64];
    snprintf(path, sizeof path, "Z:\\proc\\%lu\\status", linuxPid);
    KernelHandle file(
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL));
    if (!file.IsValid())
        return memory;
    // The status file reports no size; it is read until the end.
    char status[8192];
    DWORD held = 0, count = 0;
    while (held < sizeof status - 1 && ReadFile(file, status + held, sizeof status - 1 - held, &count, NULL) &&
           count > 0)
        held += count;
    file.Close();
    status[held] = '\0';
    memory.privateKb = FieldKb(status, "\nRssAnon:");
    memory.residentKb = FieldKb(status, "\nVmRSS:");
    memory.dataKb = FieldKb(status, "\nVmData:");
    memory.ok = memory.privateKb >= 0 && memory.residentKb >= 0 && memory.dataKb >= 0;
    return memory;
}
