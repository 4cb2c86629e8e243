// Owning holders for Windows handles: each closes its handle when it goes, moves but never
// copies, and converts to the raw handle so the Windows call stays visible one line down.
//   KernelHandle   events, mutexes, threads, processes, files, mappings (CloseHandle)
//   ServiceHandle  service manager and service handles (CloseServiceHandle)
//   SocketHandle   sockets (closesocket)
//   WsaEvent       Winsock event objects (WSACloseEvent)
//   GdiObject<T>   pens, brushes, fonts, bitmaps, regions (DeleteObject)
//   ModuleHandle   libraries loaded with LoadLibrary (FreeLibrary)
//   FindHandle     file searches (FindClose)
//   EventSourceHandle  event log sources (DeregisterEventSource)
//   IconHandle     icons made or loaded unshared (DestroyIcon)
//   MemoryDC       device contexts made with CreateCompatibleDC or CreateDC (DeleteDC)
//   WinHttpHandle  WinHTTP sessions, connections and requests (WinHttpCloseHandle; WinHttpHandle.h)
// Registry keys have their own class (RegistryKey); references have RefPtr (RefPtr.h).
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "ScopedHandle.h"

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

typedef ScopedHandle<SocketHandleTraits> SocketHandle;
typedef ScopedHandle<WsaEventTraits> WsaEvent;
