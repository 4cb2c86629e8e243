// The owning holder for WinHTTP session, connection and request handles
// (WinHttpCloseHandle), apart from Handles.h because winhttp.h cannot share a file with
// wininet.h, which other users of Handles.h include.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include "ScopedHandle.h"

struct WinHttpHandleTraits {
    typedef HINTERNET Type;
    static Type Invalid() { return NULL; }
    static bool IsValid(Type h) { return h != NULL; }
    static bool Close(Type h) { return WinHttpCloseHandle(h) != FALSE; }
};

typedef ScopedHandle<WinHttpHandleTraits> WinHttpHandle;
