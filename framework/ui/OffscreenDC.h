// OffscreenDC: a memory DC with a 32-bit top-down DIB section of a window's client size,
// to draw a control without flicker and copy it to the screen in one operation. The bits
// are readable (Pixel), so tests can check what was drawn.
#pragma once

#include <windows.h>

#include "Handles.h"

namespace ui {

class OffscreenDC {
public:
    OffscreenDC(HDC compatible, int width, int height)
        : m_width(width > 0 ? width : 1), m_height(height > 0 ? height : 1), m_bits(nullptr), m_previous(nullptr)
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = m_width;
        info.bmiHeader.biHeight = -m_height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        m_dc.Reset(CreateCompatibleDC(compatible));
        m_bitmap.Reset(CreateDIBSection(compatible, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0));
        if (m_dc && m_bitmap)
            m_previous = SelectObject(m_dc, m_bitmap);
    }
    ~OffscreenDC()
    {
        if (m_previous)
            SelectObject(m_dc, m_previous);
    }

    bool IsValid() const { return m_previous != nullptr; }
    operator HDC() const { return m_dc; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    RECT Rect() const
    {
        RECT rect = {0, 0, m_width, m_height};
        return rect;
    }
    // Copies the whole picture to (x, y) of the target.
    bool CopyTo(HDC target, int x = 0, int y = 0) const
    {
        GdiFlush();
        return BitBlt(target, x, y, m_width, m_height, m_dc, 0, 0, SRCCOPY) != FALSE;
    }
    // The pixel as a Windows RGB value (alpha dropped); CLR_INVALID outside.
    COLORREF Pixel(int x, int y) const
    {
        if (!m_bits || x < 0 || y < 0 || x >= m_width || y >= m_height)
            return CLR_INVALID;
        GdiFlush();
        DWORD value = static_cast<const DWORD*>(m_bits)[(size_t)y * m_width + x];
        return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    }

private:
    OffscreenDC(const OffscreenDC&) = delete;
    OffscreenDC& operator=(const OffscreenDC&) = delete;
    int m_width, m_height;
    void* m_bits;
    MemoryDC m_dc;
    GdiObject<HBITMAP> m_bitmap;
    HGDIOBJ m_previous;
};

}  // namespace ui
