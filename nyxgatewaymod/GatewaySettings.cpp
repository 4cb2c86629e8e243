#include "GatewaySettings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "util.h"

static const char LIST_SEPARATORS[] = ",; \t";

static void SplitList(const char* text, std::vector<std::string>& tokens)
{
    std::string token;
    for (const char* p = text ? text : "";; ++p) {
        if (*p && !strchr(LIST_SEPARATORS, *p)) {
            token += *p;
            continue;
        }
        if (!token.empty())
            tokens.push_back(token);
        token.clear();
        if (!*p)
            break;
    }
}

// A decimal number of digits only, within low..high.
static bool ParseDecimal(const char* text, long low, long high, long* value)
{
    if (!text || !*text || strlen(text) > 9)
        return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    *value = strtol(text, NULL, 10);
    return *value >= low && *value <= high;
}

int BuildListenAddressList(int listenMode, const char* webPort, const char* listenIPs, std::vector<std::string>& list)
{
    std::string listText;
    if (listenMode != 0) {
        listText = listenIPs ? listenIPs : "";
    } else {
        std::vector<std::string> ports;
        SplitList(webPort, ports);
        for (const std::string& port : ports) {
            long value;
            if (!ParseDecimal(port.c_str(), 1, 65534, &value) || listText.size() > 4063)
                continue;
            char address[32];
            snprintf(address, sizeof address, "0.0.0.0:%ld", value);
            if (!listText.empty())
                listText += ",";
            listText += address;
        }
    }
    list.clear();
    SplitList(listText.c_str(), list);
    return (int)list.size();
}

bool ParseListenAddress(const char* text, sockaddr_in* address)
{
    const char* colon = strchr(text, ':');
    if (!colon)
        return false;
    std::string host(text, colon - text);
    long port;
    if (!ParseDecimal(colon + 1, 1, 65535, &port))
        return false;
    unsigned long ip = inet_addr(host.c_str());
    if (ip == INADDR_NONE && host != "255.255.255.255")
        return false;
    ZeroMemory(address, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = ip;
    address->sin_port = htons((u_short)port);
    return true;
}

void LoadIgnoredMacAddresses(const std::string& path, std::vector<std::string>& list)
{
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
        if (!whole) {
            int c;
            while ((c = fgetc(file)) != EOF && c != '\n') {
            }
            continue;
        }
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
