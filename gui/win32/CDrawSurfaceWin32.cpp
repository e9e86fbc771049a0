/*
 * Draws for the views through GDI and answers their questions about buttons, pointer, focus and
 * repainting from Windows. A surface creates a GdiDevice, which borrows the context it is given or
 * fetches one from the window. The device remembers the brush, pen and font it finds in the
 * context, selects its own in their place, and puts the old ones back before deleting its own.
 * Offscreen devices do the same on a memory context that has an image selected. The platform table
 * is filled at static initialization and again by every surface constructed with a context or
 * window, always with the same functions.
 */
#include "gui/CDrawSurface.h"

#include "gui/CBitmap.h"
#include "gui/CFrame.h"
#include "gui/MouseButtons.h"
#include "gui/StandardFonts.h"
#include "gui/SystemClock.h"
#include "gui/win32/GdiDevice.h"

#include <cstring>

namespace {

constexpr int32_t kMouseSlopPixels = 2;

// polyline() and polygon() cast whole arrays of positions to POINT, which works only while the two
// have the same layout.
static_assert(sizeof(POINT) == sizeof(CPosition), "positions pass to GDI as its points");

RECT toPlatform(const CRectangle& rect)
{
    return RECT{rect.left, rect.top, rect.right, rect.bottom};
}

CRectangle slopAround(const CPosition& point)
{
    // For a pointer at (100, 50) this is the rectangle from (98, 48) to (102, 52).
    return CRectangle(point.x - kMouseSlopPixels, point.y - kMouseSlopPixels, point.x + kMouseSlopPixels,
                      point.y + kMouseSlopPixels);
}

int32_t readWin32Buttons()
{
    // The high bit says the key is down now; the low bit, about presses since an earlier call, is
    // masked away.
    auto held = [](int virtualKey) { return (GetAsyncKeyState(virtualKey) & 0x8000) != 0; };
    // GetAsyncKeyState reports the physical buttons, so a swapped mouse needs the two keys
    // exchanged. With the buttons swapped, holding the physical right one and Shift gives 1 + 8 =
    // 9.
    const bool swapped = CDrawSurface::buttonsSwapped();
    const int primaryKey = swapped ? VK_RBUTTON : VK_LBUTTON;
    const int secondaryKey = swapped ? VK_LBUTTON : VK_RBUTTON;
    int32_t buttons = 0;
    if (held(primaryKey))
        buttons |= kButtonLeft;
    if (held(VK_MBUTTON))
        buttons |= kButtonMiddle;
    if (held(secondaryKey))
        buttons |= kButtonRight;
    if (held(VK_SHIFT))
        buttons |= kModifierShift;
    if (held(VK_CONTROL))
        buttons |= kModifierControl;
    if (held(VK_MENU))
        buttons |= kModifierAlt;
    return buttons;
}

int32_t win32DoubleClickMilliseconds()
{
    return int32_t(GetDoubleClickTime());
}

CPosition win32CursorOnScreen()
{
    // If the pointer can't be read, the answer stays (0, 0).
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    return CPosition(cursor.x, cursor.y);
}

SurfaceDevice* createWin32Offscreen(CFrame* frame, int32_t width, int32_t height)
{
    // Without a frame or a window, GetDC(nullptr) supplies the screen's context as the model.
    HWND window = frame ? frame->nativeWindow() : nullptr;
    HDC windowContext = GetDC(window);
    auto* device = new GdiOffscreenDevice(windowContext, width, height);
    // The device has built its own memory context by now, so the window's is no longer needed.
    ReleaseDC(window, windowContext);
    return device;
}

CDrawSurface* createWin32FrameSurface(CFrame* frame)
{
    // The frame must not be null here. The null context makes the device fetch the window's own.
    return new CDrawSurface(frame, nullptr, frame->nativeWindow());
}

void invalidateWin32(CFrame* frame, const CRectangle& area)
{
    if (!frame->nativeWindow())
        return;
    const RECT rect{area.left, area.top, area.right, area.bottom};
    // FALSE leaves the background unerased before the repaint, which avoids a flash.
    InvalidateRect(frame->nativeWindow(), &rect, FALSE);
}

void win32ModalFocus(CFrame* frame, bool modal, void*& focusBefore, bool& tookFocus)
{
    HWND window = frame->nativeWindow();
    if (window && modal) {
        // If the frame's window already has the focus, or GetFocus finds no holder, the parent
        // window is noted as the one to get it back.
        HWND holder = GetFocus();
        if (holder == window || !holder)
            holder = frame->parentWindow();
        focusBefore = holder;
        tookFocus = true;
        SetFocus(window);
    } else if (window && tookFocus) {
        HWND holder = static_cast<HWND>(focusBefore);
        // The focus goes back only if the frame's window still has it, so a move to another window
        // in the meantime stands, and only to a window that still exists.
        if (GetFocus() == window && holder && IsWindow(holder))
            SetFocus(holder);
        // With both values reset, a second end of the modal state does nothing.
        focusBefore = nullptr;
        tookFocus = false;
    }
}

}

void installWin32Platform()
{
    GuiPlatform& platform = guiPlatform();
    platform.readButtons = &readWin32Buttons;
    platform.doubleClickMilliseconds = &win32DoubleClickMilliseconds;
    platform.cursorOnScreen = &win32CursorOnScreen;
    platform.createOffscreenDevice = &createWin32Offscreen;
    platform.createFrameSurface = &createWin32FrameSurface;
    platform.invalidate = &invalidateWin32;
    platform.modalFocus = &win32ModalFocus;
}

namespace {
// Views made before any frame (tests, a host's probing) still find the entries.
const bool installedAtStart = (installWin32Platform(), true);
}

CDrawSurface::CDrawSurface(CFrame* frame, HDC deviceContext, HWND window) : window(window), frame(frame)
{
    installWin32Platform();
    clip = frameClip();
    auto* device = new GdiDevice(deviceContext, window);
    device_ = device;
    if (window) {
        RECT windowRect;
        if (GetWindowRect(window, &windowRect))
            screenOrigin = CPosition(windowRect.left, windowRect.top);
    }
    // Asks the device and not the parameter, since the device may have fetched a context from the
    // window. With neither there is nothing to set up.
    if (device->deviceContext())
        applyInitialState();
}

HDC CDrawSurface::getDeviceContext() const
{
    // The cast is unchecked: whatever device_ points to on this platform has to be a GdiDevice, as
    // the offscreen devices are too.
    return device_ ? static_cast<GdiDevice*>(device_)->deviceContext() : nullptr;
}

bool CDrawSurface::awaitSecondClick()
{
    CPosition where;
    cursorPosition(where);
    const CRectangle slop = slopAround(where);
    // Counted from the time of the message being handled, not from now, so time already spent on
    // the first click is included: a message at 1000 with 500 ms allowed ends at 1500.
    const uint32_t deadline = uint32_t(GetMessageTime()) + GetDoubleClickTime();
    // Signed differences keep the comparison right across the tick count's wrap.
    if (int32_t(SystemClock::tickCount() - deadline) >= 0)
        return false;
    for (;;) {
        cursorPosition(where);
        if (!slop.enclosesPoint(where))
            return false;
        MSG message;
        // Looks only for left presses, for any window of this thread, and removes the one it
        // finds, so the second click isn't delivered again. Other messages stay queued.
        if (PeekMessageA(&message, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE | PM_NOYIELD))
            return true;
        if (int32_t(SystemClock::tickCount() - deadline) >= 0)
            return false;
    }
}

GdiDevice::GdiDevice(HDC deviceContext, HWND window) : deviceContext_(deviceContext), window(window)
{
    if (!deviceContext_ && window) {
        deviceContext_ = GetDC(window);
        // Kept apart from deviceContext_ so that the destructor releases a context fetched here
        // but not one that was passed in.
        acquiredDeviceContext = deviceContext_;
    }
    if (deviceContext_)
        adoptDeviceContext(deviceContext_);
}

GdiDevice::~GdiDevice()
{
    releaseDeviceObjects();
    if (acquiredDeviceContext)
        ReleaseDC(window, acquiredDeviceContext);
}

void GdiDevice::adoptDeviceContext(HDC deviceContext)
{
    deviceContext_ = deviceContext;
    // These are the objects that releaseDeviceObjects() selects again, so this has to run before
    // any brush, pen or font is set.
    previousBrush = GetCurrentObject(deviceContext_, OBJ_BRUSH);
    previousPen = GetCurrentObject(deviceContext_, OBJ_PEN);
    previousFont = GetCurrentObject(deviceContext_, OBJ_FONT);
    SetBkMode(deviceContext_, TRANSPARENT);
}

void GdiDevice::releaseDeviceObjects()
{
    // The device's own objects must be out of the context before they are deleted.
    if (deviceContext_) {
        if (previousBrush)
            SelectObject(deviceContext_, previousBrush);
        if (previousPen)
            SelectObject(deviceContext_, previousPen);
        if (previousFont)
            SelectObject(deviceContext_, previousFont);
    }
    // Clearing everything makes a second call do nothing: an offscreen device calls this before
    // deleting its context, and the base destructor then calls it again.
    previousBrush = previousPen = previousFont = nullptr;
    if (brush_)
        DeleteObject(brush_);
    if (pen_)
        DeleteObject(pen_);
    if (font_)
        DeleteObject(font_);
    brush_ = nullptr;
    pen_ = nullptr;
    font_ = nullptr;
}

void GdiDevice::moveTo(const CPosition& point)
{
    MoveToEx(deviceContext_, point.x, point.y, nullptr);
}

void GdiDevice::lineTo(const CPosition& point)
{
    // LineTo leaves out the end point itself but makes it the new current position.
    LineTo(deviceContext_, point.x, point.y);
}

void GdiDevice::polyline(const CPosition* points, int32_t count)
{
    Polyline(deviceContext_, reinterpret_cast<const POINT*>(points), count);
}

void GdiDevice::polygon(const CPosition* points, int32_t count)
{
    // Polygon outlines with the selected pen, so the null pen stands in during the fill.
    HGDIOBJ previous = SelectObject(deviceContext_, GetStockObject(NULL_PEN));
    Polygon(deviceContext_, reinterpret_cast<const POINT*>(points), count);
    SelectObject(deviceContext_, previous);
}

void GdiDevice::fillRect(const CRectangle& rect)
{
    const RECT platformRect = toPlatform(rect);
    FillRect(deviceContext_, &platformRect, brush_);
}

void GdiDevice::fillEllipse(const CRectangle& r)
{
    HGDIOBJ previous = SelectObject(deviceContext_, GetStockObject(NULL_PEN));
    Ellipse(deviceContext_, r.left, r.top, r.right, r.bottom);
    SelectObject(deviceContext_, previous);
}

void GdiDevice::arc(const CRectangle& r, const CPosition& s, const CPosition& e)
{
    Arc(deviceContext_, r.left, r.top, r.right, r.bottom, s.x, s.y, e.x, e.y);
}

void GdiDevice::fillPie(const CRectangle& r, const CPosition& s, const CPosition& e)
{
    HGDIOBJ previous = SelectObject(deviceContext_, GetStockObject(NULL_PEN));
    Pie(deviceContext_, r.left, r.top, r.right, r.bottom, s.x, s.y, e.x, e.y);
    SelectObject(deviceContext_, previous);
}

void GdiDevice::flood(const CPosition& p)
{
    // Replaces the connected area that has the colour found at the point, using the current brush.
    ExtFloodFill(deviceContext_, p.x, p.y, GetPixel(deviceContext_, p.x, p.y), FLOODFILLSURFACE);
}

void GdiDevice::setPixel(const CPosition& p, const CColor& colour)
{
    SetPixel(deviceContext_, p.x, p.y, colour.platformValue());
}

CColor GdiDevice::getPixel(const CPosition& p)
{
    const COLORREF value = GetPixel(deviceContext_, p.x, p.y);
    // GDI's colour value carries no alpha, so the pixel is reported as opaque.
    return CColor(GetRValue(value), GetGValue(value), GetBValue(value), 255);
}

void GdiDevice::text(const char* text, const CRectangle& rect, bool opaque, int32_t justification)
{
    RECT r = toPlatform(rect);
    // Opaque text fills behind its letters with the background colour, which brush() sets.
    SetBkMode(deviceContext_, opaque ? OPAQUE : TRANSPARENT);
    // DT_VCENTER needs DT_SINGLELINE to work, and DT_NOPREFIX draws an ampersand as itself and not
    // as an underline mark.
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    if (justification == kJustifyCentre) {
        format |= DT_CENTER;
    } else if (justification == kJustifyRight) {
        format |= DT_RIGHT;
    } else {
        format |= DT_LEFT;
        // Left-justified text starts one pixel inside the rectangle.
        r.left += 1;
    }
    DrawTextA(deviceContext_, text, -1, &r, format);
    SetBkMode(deviceContext_, TRANSPARENT);
}

int32_t GdiDevice::textWidth(const char* text)
{
    SIZE size{0, 0};
    GetTextExtentPoint32A(deviceContext_, text, int(std::strlen(text)), &size);
    return size.cx;
}

void GdiDevice::font(int32_t index, int32_t sizePixels, int32_t style)
{
    // index has to be 0 to 7, the bounds of the table. The size comes from the caller, not from
    // the table's entry.
    const StandardFont& standard = kStandardFonts[index];
    LOGFONTA logFont{};
    // A negative height asks for the character height without the internal leading; 12 pixels
    // become -12.
    logFont.lfHeight = -sizePixels;
    logFont.lfWeight = (standard.alwaysBold || (style & kFontStyleBold)) ? FW_BOLD : FW_NORMAL;
    logFont.lfItalic = (style & kFontStyleItalic) ? TRUE : FALSE;
    logFont.lfUnderline = (style & kFontStyleUnderline) ? TRUE : FALSE;
    logFont.lfStrikeOut = FALSE;
    logFont.lfCharSet = ANSI_CHARSET;
    logFont.lfOutPrecision = OUT_STRING_PRECIS;
    logFont.lfClipPrecision = CLIP_STROKE_PRECIS;
    logFont.lfQuality = DEFAULT_QUALITY;
    logFont.lfPitchAndFamily = standard.decorative ? (FF_DECORATIVE | DEFAULT_PITCH) : (VARIABLE_PITCH | FF_SWISS);
    // The structure starts zeroed and the copy stops one short of the end, so the name stays
    // terminated.
    std::strncpy(logFont.lfFaceName, standard.face, LF_FACESIZE - 1);

    HFONT created = CreateFontIndirectA(&logFont);
    // The new font is selected first, which frees the old one from the context for deletion; pen()
    // and brush() follow the same order.
    SelectObject(deviceContext_, created);
    if (font_)
        DeleteObject(font_);
    font_ = created;
}

void GdiDevice::textColour(const CColor& colour)
{
    SetTextColor(deviceContext_, colour.platformValue());
}

void GdiDevice::pen(const CColor& colour, int32_t width, int32_t style)
{
    LOGPEN logPen{};
    logPen.lopnStyle = style == kLineDotted ? PS_DOT : PS_SOLID;
    // Only x counts as the width. Windows draws PS_DOT as dots only for thin pens; wider ones come
    // out solid.
    logPen.lopnWidth = POINT{width, 0};
    logPen.lopnColor = colour.platformValue();
    HPEN created = CreatePenIndirect(&logPen);
    SelectObject(deviceContext_, created);
    if (pen_)
        DeleteObject(pen_);
    pen_ = created;
}

void GdiDevice::brush(const CColor& colour)
{
    SetBkColor(deviceContext_, colour.platformValue());
    LOGBRUSH logBrush{};
    logBrush.lbStyle = BS_SOLID;
    logBrush.lbColor = colour.platformValue();
    HBRUSH created = CreateBrushIndirect(&logBrush);
    // On failure the earlier brush stays selected and owned.
    if (!created)
        return;
    SelectObject(deviceContext_, created);
    if (brush_)
        DeleteObject(brush_);
    brush_ = created;
}

void GdiDevice::rasterMode(int32_t mode)
{
    // Modes other than merge and invert overwrite the pixels. Inverting twice with one colour
    // restores them: 0x12 with pen 0x34 gives 0xD9, and then 0x12 again.
    int operation = R2_COPYPEN;
    if (mode == kDrawModeMerge)
        operation = R2_MERGEPEN;
    else if (mode == kDrawModeInvert)
        operation = R2_NOTXORPEN;
    SetROP2(deviceContext_, operation);
}

void GdiDevice::clip(const CRectangle& rect)
{
    HRGN region = CreateRectRgn(rect.left, rect.top, rect.right, rect.bottom);
    // The context takes a copy of the region, so ours can be deleted at once. It replaces the
    // earlier clip and does not intersect with it.
    SelectClipRgn(deviceContext_, region);
    DeleteObject(region);
}

void GdiDevice::copyFrom(SurfaceDevice& source, const CRectangle& sourceRect, const CPosition& destination)
{
    BitBlt(deviceContext_, destination.x, destination.y, sourceRect.extentX(), sourceRect.extentY(),
           static_cast<GdiDevice&>(source).deviceContext_, sourceRect.left, sourceRect.top, SRCCOPY);
}

void GdiDevice::drawPixels(const uint32_t* pixels, int32_t width, int32_t height, const CPosition& at)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first, as the picture is
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32; // 0xRRGGBB words are the bytes blue, green, red
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(deviceContext_, at.x, at.y, DWORD(width), DWORD(height), 0, 0, 0, UINT(height), pixels, &info,
                      DIB_RGB_COLORS);
}

GdiOffscreenDevice::GdiOffscreenDevice(HDC compatibleWith, int32_t width, int32_t height) : GdiDevice(nullptr, nullptr)
{
    HDC memory = CreateCompatibleDC(compatibleWith);
    // Made from the given context, because the new memory context still holds a monochrome bitmap
    // and would yield a monochrome image.
    image_ = CreateCompatibleBitmap(compatibleWith, width, height);
    ownsImage = true;
    previousImage = SelectObject(memory, image_);
    adoptDeviceContext(memory);
}

GdiOffscreenDevice::GdiOffscreenDevice(HDC compatibleWith, HBITMAP image, bool ownsImage)
    : GdiDevice(nullptr, nullptr), image_(image), ownsImage(ownsImage)
{
    HDC memory = CreateCompatibleDC(compatibleWith);
    // The image must not be selected into another context at this time, as GDI allows a bitmap in
    // only one.
    previousImage = SelectObject(memory, image_);
    adoptDeviceContext(memory);
}

GdiOffscreenDevice::~GdiOffscreenDevice()
{
    // The order matters: brush, pen and font leave the context, then the image, then the context
    // is deleted, and only then an owned image. An image that isn't owned outlives the device.
    HDC memory = deviceContext();
    releaseDeviceObjects();
    SelectObject(memory, previousImage);
    DeleteDC(memory);
    if (ownsImage && image_)
        DeleteObject(image_);
}
