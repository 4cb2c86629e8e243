// The texts and numbers from which the agent answers its transport's setting requests.
// Written on the service's main thread, read from the transport's threads: every
// operation holds the cache's lock for its whole duration.
#pragma once

#include <map>
#include <string>

#include "zorbthread.h"

class CSettingsCache {
public:
    virtual ~CSettingsCache() {}

    void SetString(const char* section, const char* key, const char* text);
    // The text stored under (section, key), or the default when there is none.
    std::string GetString(const char* section, const char* key, const char* defaultText = "");
    void SetInt(const char* section, const char* key, int value);
    int GetInt(const char* section, const char* key, int defaultValue);

    // The name of (section, key): the section, a backslash when it is not empty, the key.
    static std::string Name(const char* section, const char* key);

private:
    zorb2::CCriticalSection m_lock;
    std::map<std::string, std::string> m_texts;  // names compare case-sensitively
    std::map<std::string, int> m_numbers;
};
