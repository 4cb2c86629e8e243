// An owning reference: one reference to a COM interface or to any of the library's
// reference-counted objects (AddRef and Release), released when it goes.
#pragma once

#include <objbase.h>

template <class T> class RefPtr {
public:
    RefPtr() : m_p(nullptr) {}
    // Takes a reference of its own.
    explicit RefPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    RefPtr(const RefPtr& other) : RefPtr(other.m_p) {}
    RefPtr(RefPtr&& other) noexcept : m_p(other.Detach()) {}
    RefPtr& operator=(const RefPtr& other)
    {
        if (other.m_p)
            other.m_p->AddRef();
        Reset();
        m_p = other.m_p;
        return *this;
    }
    RefPtr& operator=(RefPtr&& other) noexcept
    {
        if (this != &other)
            Attach(other.Detach());
        return *this;
    }
    ~RefPtr() { Reset(); }

    // Takes over a reference the caller already holds (no AddRef).
    static RefPtr Adopt(T* p)
    {
        RefPtr r;
        r.m_p = p;
        return r;
    }
    void Attach(T* p)
    {
        Reset();
        m_p = p;
    }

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
    template <class Q> HRESULT QueryInterface(REFIID iid, RefPtr<Q>& target) const
    {
        return m_p ? m_p->QueryInterface(iid, target.ReceiveVoid()) : E_POINTER;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p;
};

// COM interface pointers read better under their usual name.
template <class T> using ComPtr = RefPtr<T>;
