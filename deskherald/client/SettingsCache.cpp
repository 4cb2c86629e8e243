/*
 * Keeps texts and numbers in two separate maps guarded by one lock, so the same name can hold one
 * of each. Reads return copies, which stay valid after another thread replaces the value.
 */
#include "SettingsCache.h"

// "HTTP" and "*Gsk" give "HTTP\*Gsk"; null counts as empty for either part.
std::string CSettingsCache::Name(const char* section, const char* key)
{
    std::string name = section ? section : "";
    if (!name.empty())
        name += '\\';
    return name + (key ? key : "");
}

void CSettingsCache::SetString(const char* section, const char* key, const char* text)
{
    CSingleLock lock(&m_lock, true);
    m_texts[Name(section, key)] = text ? text : "";
}

std::string CSettingsCache::GetString(const char* section, const char* key, const char* defaultText)
{
    CSingleLock lock(&m_lock, true);
    auto found = m_texts.find(Name(section, key));
    return found != m_texts.end() ? found->second : std::string(defaultText ? defaultText : "");
}

void CSettingsCache::SetInt(const char* section, const char* key, int value)
{
    CSingleLock lock(&m_lock, true);
    m_numbers[Name(section, key)] = value;
}

int CSettingsCache::GetInt(const char* section, const char* key, int defaultValue)
{
    CSingleLock lock(&m_lock, true);
    auto found = m_numbers.find(Name(section, key));
    return found != m_numbers.end() ? found->second : defaultValue;
}
