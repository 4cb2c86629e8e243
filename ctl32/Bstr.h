// A BSTR made from a text of the ANSI code page, freed when it goes: the argument of a COM
// call through the vtable.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

class Bstr {
public:
    explicit Bstr(const std::string& text)
    {
        int count = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
        m_text = SysAllocStringLen(nullptr, count > 0 ? count - 1 : 0);
        if (m_text && count > 0)
            MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, m_text, count);
    }
    ~Bstr() { SysFreeString(m_text); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return m_text; }

private:
    BSTR m_text;
};
