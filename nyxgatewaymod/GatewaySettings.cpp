/*
 * Reads the list of ignored MAC addresses from a text file and checks the disk for the SQLite
 * library. The two functions share no state, and a missing file is no error to either.
 */
#include "GatewaySettings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "util.h"

void LoadIgnoredMacAddresses(const std::string& path, std::vector<std::string>& list)
{
    // Replaces what the caller's list held; without a file these entries are the whole result.
    list.assign({"000000000000", "0123456789AB", "005345000000"});
    FILE* file = fopen(path.c_str(), "rt");
    if (!file)
        return;
    char line[128];
    while (fgets(line, sizeof line, file)) {
        // A line longer than the buffer arrives in pieces; none of them is an address.
        bool whole = strchr(line, '\n') != NULL || feof(file);
        std::string text = line;
        size_t first = text.find_first_not_of(" \t\r\n");
        size_t last = text.find_last_not_of(" \t\r\n");
        text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
        // The rest of an overlong line is read away here, or its tail would be taken for a line of
        // its own.
        if (!whole) {
            int c;
            while ((c = fgetc(file)) != EOF && c != '\n') {
            }
            continue;
        }
        // Only the length is checked: "00aabbccddee" is kept as "00AABBCCDDEE", while the same
        // address with colons has 17 characters and is skipped.
        if (text.size() != 12)
            continue;
        for (char& c : text)
            if (c >= 'a' && c <= 'z')
                c = (char)(c - 'a' + 'A');
        list.push_back(text);
    }
    fclose(file);
}

static bool FileExists(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsSqliteLibraryPresent()
{
    char current[MAX_PATH] = "";
    DWORD length = GetCurrentDirectoryA(sizeof current, current);
    // For a buffer that is too small the call returns the size it needs, so a length beyond the
    // buffer means there is no path in it.
    if (length > 0 && length < sizeof current) {
        std::string path = current;
        if (path.back() != '\\')
            path += '\\';
        if (FileExists(path + "sqlite3.dll"))
            return true;
    }
    const char* program = GetProgramFolder(GP_PROGRAM);
    return program && FileExists(std::string(program) + "sqlite3.dll");
}
