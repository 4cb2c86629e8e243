// An owning COM interface pointer: one reference, released when it goes.
#pragma once

#include <objbase.h>

template <class T>
class ComPtr {
public:
    ComPtr() : m_p(nullptr) {}
    // Takes a reference of its own.
    explicit ComPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.m_p) {}
    ComPtr& operator=(const ComPtr& other)
    {
        if (other.m_p)
            other.m_p->AddRef();
        Reset();
        m_p = other.m_p;
        return *this;
    }
    ~ComPtr() { Reset(); }

    void Reset()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }
    // For an out parameter that hands over a reference; the old one is released first.
    T** Receive()
    {
        Reset();
        return &m_p;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
    // Hands the reference to the caller.
    T* Detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    template <class Q>
    HRESULT QueryInterface(REFIID iid, ComPtr<Q>& target) const
    {
        return m_p ? m_p->QueryInterface(iid, target.ReceiveVoid()) : E_POINTER;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p;
};
