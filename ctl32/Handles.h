// Owning holders for Windows handles: each closes its handle when it goes, moves but never
// copies, and converts to the raw handle so the Windows call stays visible one line down.
//   KernelHandle   events, mutexes, threads, processes, files, mappings (CloseHandle)
//   ServiceHandle  service manager and service handles (CloseServiceHandle)
//   SocketHandle   sockets (closesocket)
//   WsaEvent       Winsock event objects (WSACloseEvent)
//   GdiObject<T>   pens, brushes, fonts, bitmaps, regions (DeleteObject)
//   ModuleHandle   libraries loaded with LoadLibrary (FreeLibrary)
//   FindHandle     file searches (FindClose)
// Registry keys have their own class (RegistryKey); references have RefPtr (RefPtr.h).
#pragma once

#include <winsock2.h>
#include <windows.h>

template <class Traits>
class ScopedHandle {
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

struct SocketHandleTraits {
    typedef SOCKET Type;
    static Type Invalid() { return INVALID_SOCKET; }
    static bool IsValid(Type s) { return s != INVALID_SOCKET; }
    static bool Close(Type s) { return closesocket(s) == 0; }
};

struct WsaEventTraits {
    typedef WSAEVENT Type;
    static Type Invalid() { return WSA_INVALID_EVENT; }
    static bool IsValid(Type h) { return h != WSA_INVALID_EVENT; }
    static bool Close(Type h) { return WSACloseEvent(h) != FALSE; }
};

template <class T>
struct GdiObjectTraits {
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

typedef ScopedHandle<KernelHandleTraits> KernelHandle;
typedef ScopedHandle<ServiceHandleTraits> ServiceHandle;
typedef ScopedHandle<SocketHandleTraits> SocketHandle;
typedef ScopedHandle<WsaEventTraits> WsaEvent;
typedef ScopedHandle<ModuleHandleTraits> ModuleHandle;
typedef ScopedHandle<FindHandleTraits> FindHandle;
// GdiObject<HBRUSH>, GdiObject<HFONT>, GdiObject<HBITMAP>, ...
template <class T>
using GdiObject = ScopedHandle<GdiObjectTraits<T>>;
