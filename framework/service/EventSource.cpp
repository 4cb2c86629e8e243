/*
 * Writes and deletes one registry key per event source below the Application log's key. Both
 * functions return a Windows error code, and registering stops at the first step that fails.
 */
#include "EventSource.h"

#include <string>

#include "RegKey.h"

const char EVENT_SOURCE_ROOT[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";

namespace {

std::string SourceKey(const char* sourceName)
{
    return std::string(EVENT_SOURCE_ROOT) + "\\" + sourceName;
}

}  // namespace

LONG RegisterEventSourceFile(const char* sourceName, const char* messageFile, DWORD typesSupported)
{
    RegistryKey source;
    LONG error = source.Create(HKEY_LOCAL_MACHINE, SourceKey(sourceName).c_str(), KEY_WRITE);
    if (error == ERROR_SUCCESS)
        error = source.SetString("EventMessageFile", messageFile, REG_EXPAND_SZ);
    if (error == ERROR_SUCCESS)
        error = source.SetDword("TypesSupported", typesSupported);
    return error;
}

LONG UnregisterEventSourceFile(const char* sourceName)
{
    RegistryKey application;
    // Opens the parent, because the source's key is deleted by name from above.
    LONG error = application.Open(HKEY_LOCAL_MACHINE, EVENT_SOURCE_ROOT, KEY_READ | KEY_WRITE);
    if (error == ERROR_SUCCESS)
        error = application.DeleteTree(sourceName);
    // Not found, whether from the open or the delete, means nothing is left to remove.
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
}
