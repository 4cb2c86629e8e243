// The owning holder behind Handles.h, with the holders that need no Winsock: a header
// included everywhere (the thread classes) takes this one, because winsock2.h defines
// macros such as s_host that collide with ordinary names.
#pragma once

#include <windows.h>

template <class Traits> class ScopedHandle {
public:
    typedef typename Traits::Type Type;

    ScopedHandle() : m_h(Traits::Invalid()) {}
    explicit ScopedHandle(Type h) : m_h(h) {}
    ScopedHandle(ScopedHandle&& other) noexcept : m_h(other.Detach()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept
    {
        if (this != &other)
            Reset(other.Detach());
        return *this;
    }
    ~ScopedHandle() { Close(); }

    Type Get() const { return m_h; }
    operator Type() const { return m_h; }
    bool IsValid() const { return Traits::IsValid(m_h); }

    // Closes the handle held (if any); true when there was none or it closed.
    bool Close()
    {
        bool closed = true;
        if (Traits::IsValid(m_h))
            closed = Traits::Close(m_h);
        m_h = Traits::Invalid();
        return closed;
    }
    // Takes over h, closing the handle held before.
    void Reset(Type h)
    {
        if (h != m_h)
            Close();
        m_h = h;
    }
    // Gives the handle up unclosed.
    Type Detach()
    {
        Type h = m_h;
        m_h = Traits::Invalid();
        return h;
    }
    // For an out parameter that receives a new handle; the old one is closed first.
    Type* Receive()
    {
        Close();
        return &m_h;
    }

private:
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    Type m_h;
};

// Kernel calls return either null or INVALID_HANDLE_VALUE for "no handle"; both count
// as none here.
struct KernelHandleTraits {
    typedef HANDLE Type;
    static Type Invalid() { return NULL; }
    static bool IsValid(Type h) { return h != NULL && h != INVALID_HANDLE_VALUE; }
    static bool Close(Type h) { return CloseHandle(h) != FALSE; }
};

struct ServiceHandleTraits {
    typedef SC_HANDLE Type;
    static Type Invalid() { return NULL; }
    static bool IsValid(Type h) { return h != NULL; }
    static bool Close(Type h) { return CloseServiceHandle(h) != FALSE; }
};

template <class T> struct GdiObjectTraits {
    typedef T Type;
    static Type Invalid() { return NULL; }
    static bool IsValid(Type h) { return h != NULL; }
    static bool Close(Type h) { return DeleteObject(h) != FALSE; }
};

struct ModuleHandleTraits {
    typedef HMODULE Type;
    static Type Invalid() { return NULL; }
    static bool IsValid(Type h) { return h != NULL; }
    static bool Close(Type h) { return FreeLibrary(h) != FALSE; }
};

struct FindHandleTraits {
    typedef HANDLE Type;
    static Type Invalid() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Type h) { return h != INVALID_HANDLE_VALUE && h != NULL; }
    static bool Close(Type h) { return FindClose(h) != FALSE; }
};

// CreateIcon, LoadImage of an icon that is not shared ... DestroyIcon.
struct IconHandleTraits {
    typedef HICON Type;
    static Type Invalid() { return NULL; }
    static bool IsValid(Type h) { return h != NULL; }
    static bool Close(Type h) { return DestroyIcon(h) != FALSE; }
};

// CreateCompatibleDC, CreateDC ... DeleteDC (window DCs are released, not deleted).
struct DeviceContextTraits {
    typedef HDC Type;
    static Type Invalid() { return NULL; }
    static bool IsValid(Type h) { return h != NULL; }
    static bool Close(Type h) { return DeleteDC(h) != FALSE; }
};

// RegisterEventSource ... DeregisterEventSource.
struct EventSourceTraits {
    typedef HANDLE Type;
    static Type Invalid() { return NULL; }
    static bool IsValid(Type h) { return h != NULL; }
    static bool Close(Type h) { return DeregisterEventSource(h) != FALSE; }
};

typedef ScopedHandle<KernelHandleTraits> KernelHandle;
typedef ScopedHandle<ServiceHandleTraits> ServiceHandle;
typedef ScopedHandle<ModuleHandleTraits> ModuleHandle;
typedef ScopedHandle<FindHandleTraits> FindHandle;
typedef ScopedHandle<EventSourceTraits> EventSourceHandle;
typedef ScopedHandle<IconHandleTraits> IconHandle;
typedef ScopedHandle<DeviceContextTraits> MemoryDC;
// GdiObject<HBRUSH>, GdiObject<HFONT>, GdiObject<HBITMAP>, ...
template <class T> using GdiObject = ScopedHandle<GdiObjectTraits<T>>;
