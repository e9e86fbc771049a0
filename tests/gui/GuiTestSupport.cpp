/*
 * Prepares the process for tests that need real windows and gives them helpers for host windows,
 * pixel read-back and mouse input. The global environment registers the host window class before
 * the first test runs, and the shared top-level window and its children are created from that
 * class on demand. Pixel readers borrow a device context, flush pending GDI drawing where they
 * read surfaces or blocks, and return COLORREF values. Input helpers only queue events with the
 * system, so a test has to pump messages before its windows react.
 */
#include "tests/gui/GuiTestSupport.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"
#include "host/Module.h"

#include <gtest/gtest.h>
#include <ole2.h>

namespace {

constexpr char kHostClassName[] = "SonavillaTestHost";
constexpr int32_t kTopLevelX = 20;
constexpr int32_t kTopLevelY = 20;
constexpr int32_t kTopLevelWidth = 900;
constexpr int32_t kTopLevelHeight = 600;

LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

// The bitmaps come from the test executable's own resources, as the plug-in's come
// from its module; the image library stays loaded for tests that draw without a frame.
class GuiEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        moduleHandle = GetModuleHandleA(nullptr);
        // Puts this thread into a single-threaded COM apartment with OLE services; OleUninitialize
        // in TearDown balances it.
        OleInitialize(nullptr);
        imageLibrary = BlendFunctions::lookUp();
        WNDCLASSA hostClass{};
        hostClass.lpfnWndProc = &hostProcedure;
        hostClass.hInstance = GetModuleHandleA(nullptr);
        hostClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
        hostClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        hostClass.lpszClassName = kHostClassName;
        // Must happen before the first call of topLevel, whose static would otherwise keep a null
        // handle for the whole run.
        RegisterClassA(&hostClass);
    }
    void TearDown() override
    {
        BlendFunctions::release(imageLibrary);
        OleUninitialize();
    }

private:
    HMODULE imageLibrary = nullptr;
};

// GoogleTest takes ownership of the environment and deletes it. The variable exists only so that
// the registration runs during static initialisation, ahead of the tests.
[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new GuiEnvironment);

void sendMouse(DWORD flags, LONG dx = 0, LONG dy = 0)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof(input));
}

}

HWND TestHostWindow::topLevel()
{
    // Created on the first call and then reused. A popup without a border has its client area
    // start exactly at the given position.
    static HWND window = CreateWindowExA(0, kHostClassName, "Test host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                                         kTopLevelX, kTopLevelY, kTopLevelWidth, kTopLevelHeight, nullptr, nullptr,
                                         GetModuleHandleA(nullptr), nullptr);
    return window;
}

TestHostWindow::TestHostWindow(int32_t width, int32_t height, int32_t x, int32_t y, HWND parent)
{
    // A child without a border has a client area of exactly width by height. Its position is
    // relative to the parent's client area.
    window = CreateWindowExA(0, kHostClassName, "Editor parent", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, x, y, width,
                             height, parent ? parent : topLevel(), nullptr, GetModuleHandleA(nullptr), nullptr);
    // Lets the messages posted by the creation run before the test goes on.
    pumpPendingMessages();
}

TestHostWindow::~TestHostWindow()
{
    if (window)
        DestroyWindow(window);
    pumpPendingMessages();
}

void TestHostWindow::fill(COLORREF colour) const
{
    // Nothing remembers this drawing: the next time the window erases its background, the class's
    // black brush covers it.
    HDC deviceContext = GetDC(window);
    RECT client;
    GetClientRect(window, &client);
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(deviceContext, &client, brush);
    DeleteObject(brush);
    ReleaseDC(window, deviceContext);
}

POINT TestHostWindow::screenOrigin() const
{
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    return origin;
}

void pumpPendingMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

COLORREF windowPixel(HWND window, int32_t x, int32_t y)
{
    HDC deviceContext = GetDC(window);
    const COLORREF value = GetPixel(deviceContext, x, y);
    ReleaseDC(window, deviceContext);
    return value;
}

COLORREF surfacePixel(CDrawSurface& surface, int32_t x, int32_t y)
{
    // GDI may batch drawing calls for a thread; flushing completes them before the pixel is read.
    GdiFlush();
    return GetPixel(surface.getDeviceContext(), x, y);
}

std::vector<COLORREF> readPixels(HDC deviceContext, const CRectangle& area)
{
    const int32_t width = area.extentX();
    const int32_t height = area.extentY();
    std::vector<COLORREF> pixels(size_t(width) * size_t(height), 0);
    if (width <= 0 || height <= 0)
        return pixels;
    GdiFlush();
    HDC memory = CreateCompatibleDC(deviceContext);
    HBITMAP copy = CreateCompatibleBitmap(deviceContext, width, height);
    HGDIOBJ previous = SelectObject(memory, copy);
    BitBlt(memory, 0, 0, width, height, deviceContext, area.left, area.top, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context, so it is taken out
    // first.
    SelectObject(memory, previous);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    // At 32 bits each row is already a multiple of four bytes, so rows have no padding and raw
    // needs exactly one element per pixel.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> raw(pixels.size());
    GetDIBits(memory, copy, 0, UINT(height), raw.data(), &info, DIB_RGB_COLORS);
    for (size_t i = 0; i < raw.size(); ++i) {
        const uint32_t bgra = raw[i];
        // The DIB keeps blue in the lowest byte while COLORREF keeps red there: 0x00FF8040 becomes
        // RGB(0xFF, 0x80, 0x40), which is 0x004080FF.
        pixels[i] = RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF);
    }
    DeleteObject(copy);
    DeleteDC(memory);
    return pixels;
}

std::vector<COLORREF> readWindowPixels(HWND window, const CRectangle& area)
{
    HDC deviceContext = GetDC(window);
    std::vector<COLORREF> pixels = readPixels(deviceContext, area);
    ReleaseDC(window, deviceContext);
    return pixels;
}

// For pixel 100 on a screen 1920 wide, 201 * 65536 / 3840 gives 3430, and 3430 * 1920 / 65536 is
// about 100.49, which is pixel 100 again. The metrics are those of the primary screen.
void moveCursorTo(int32_t screenX, int32_t screenY)
{
    const int32_t screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int32_t screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Absolute coordinates run from 0 to 65535 across the screen; aim at the pixel's
    // middle, so rounding either way lands on it.
    const LONG dx = LONG(((int64_t(screenX) * 2 + 1) * 65536) / (int64_t(screenWidth) * 2));
    const LONG dy = LONG(((int64_t(screenY) * 2 + 1) * 65536) / (int64_t(screenHeight) * 2));
    sendMouse(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, dx, dy);
}

// Acts wherever the cursor is at that moment, so move first; the button stays down for the whole
// system until releaseLeftButton.
void pressLeftButton()
{
    sendMouse(MOUSEEVENTF_LEFTDOWN);
}

void releaseLeftButton()
{
    sendMouse(MOUSEEVENTF_LEFTUP);
}
