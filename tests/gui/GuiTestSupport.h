#pragma once
// Shared pieces of the view library's tests: a top-level window standing in for the host's
// editor parent, pixel read-back from windows and surfaces, and a message pump.

#include "gui/CColor.h"
#include "gui/CRectangle.h"

#include <windows.h>

#include <cstdint>
#include <vector>

class CDrawSurface;

// A visible window that plays the host's editor window. Under Wine without a window
// manager, destroying a top-level window waits two seconds for the manager, so all of
// them live as children of one top-level window that stays for the whole run.
class TestHostWindow {
public:
    explicit TestHostWindow(int32_t width = 400, int32_t height = 300, int32_t x = 0, int32_t y = 0,
                            HWND parent = nullptr);
    ~TestHostWindow();
    TestHostWindow(const TestHostWindow&) = delete;
    TestHostWindow& operator=(const TestHostWindow&) = delete;

    HWND handle() const { return window; }
    // Paints the whole client area in one colour straight through GDI.
    void fill(COLORREF colour) const;
    // Where the client area's top-left corner is on the screen.
    POINT screenOrigin() const;

    // The one top-level window (900 x 600 at the screen's top-left corner area).
    static HWND topLevel();

private:
    HWND window = nullptr;
};

// Runs every message waiting for this thread.
void pumpPendingMessages();

// One pixel of a window's client area or of a device context, as RGB.
COLORREF windowPixel(HWND window, int32_t x, int32_t y);
COLORREF surfacePixel(CDrawSurface& surface, int32_t x, int32_t y);

// The pixels of a rectangle of a device context, row by row, through a 32-bit DIB
// (GetDIBits), as RGB values.
std::vector<COLORREF> readPixels(HDC deviceContext, const CRectangle& area);
std::vector<COLORREF> readWindowPixels(HWND window, const CRectangle& area);

inline COLORREF rgbOf(const CColor& colour)
{
    return colour.platformValue();
}

// Real input through SendInput: moves the cursor to screen coordinates and presses or
// releases the left button.
void moveCursorTo(int32_t screenX, int32_t screenY);
void pressLeftButton();
void releaseLeftButton();
