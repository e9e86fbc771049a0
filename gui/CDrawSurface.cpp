/*
 * Draws lines, shapes, text and pictures into a device context, either one handed in or one
 * obtained from the window. Coordinates pass through moved on their way to the device, with the
 * blits as partial exceptions. The surface owns one pen, one brush and one font; each setter
 * selects its replacement before deleting the old object, and the destructor puts back what the
 * context held before. Mouse state is read here too, directly from the system, for the waits that
 * tell a double click or a drag from a plain click.
 */
#include "gui/CDrawSurface.h"

#include "gui/CFrame.h"
#include "gui/MouseButtons.h"
#include "gui/StandardFonts.h"
#include "gui/SystemClock.h"

#include <cmath>
#include <cstring>
#include <new>

// Shared by all surfaces, because the swapped-button setting belongs to the user and not to a
// window.
bool CDrawSurface::buttonsSwapped_ = false;

namespace {

// Up to this many points are converted without a heap allocation.
constexpr int32_t kStackPoints = 30;
constexpr float kPi = 3.14159265358979f;
constexpr int32_t kMouseSlopPixels = 2;

RECT toPlatform(const CRectangle& rect)
{
    return RECT{rect.left, rect.top, rect.right, rect.bottom};
}

// The 4 x 4 pixel square around a point that the click and drag waits use,
// tested half-open.
CRectangle slopAround(const CPosition& point)
{
    return CRectangle(point.x - kMouseSlopPixels, point.y - kMouseSlopPixels, point.x + kMouseSlopPixels,
                      point.y + kMouseSlopPixels);
}

}

// A context passed in stays the caller's; one taken with GetDC is also noted in
// acquiredDeviceContext_, which is what the destructor releases.
CDrawSurface::CDrawSurface(CFrame* frame, HDC deviceContext, HWND window)
    : deviceContext_(deviceContext), window_(window), frame_(frame)
{
    clip_ = frameClip();
    if (!deviceContext_ && window_) {
        deviceContext_ = GetDC(window_);
        acquiredDeviceContext_ = deviceContext_;
    }
    if (window_) {
        RECT windowRect;
        if (GetWindowRect(window_, &windowRect))
            screenOrigin_ = CPosition(windowRect.left, windowRect.top);
    }
    if (deviceContext_)
        adoptDeviceContext(deviceContext_);
}

CDrawSurface::~CDrawSurface()
{
    // Must come before ReleaseDC, because restoring the previous objects needs the context.
    releaseDeviceObjects();
    if (acquiredDeviceContext_)
        ReleaseDC(window_, acquiredDeviceContext_);
}

// The previous objects have to be recorded before the setters run, since those select the
// surface's own pen and brush. No font is created here, so text uses the context's font until
// selectFont is called.
void CDrawSurface::adoptDeviceContext(HDC deviceContext)
{
    deviceContext_ = deviceContext;
    previousBrush_ = GetCurrentObject(deviceContext_, OBJ_BRUSH);
    previousPen_ = GetCurrentObject(deviceContext_, OBJ_PEN);
    previousFont_ = GetCurrentObject(deviceContext_, OBJ_FONT);
    SetBkMode(deviceContext_, TRANSPARENT);
    setPenColour(frameColour_);
    setPenStyle(lineStyle_);
    setBrushColour(fillColour_);
    setTextColour(fontColour_);
}

// The old objects are selected back first because a pen, brush or font must not be deleted while a
// context still has it selected. Clearing the handles afterwards makes a second call harmless.
void CDrawSurface::releaseDeviceObjects()
{
    if (deviceContext_) {
        if (previousBrush_)
            SelectObject(deviceContext_, previousBrush_);
        if (previousPen_)
            SelectObject(deviceContext_, previousPen_);
        if (previousFont_)
            SelectObject(deviceContext_, previousFont_);
    }
    previousBrush_ = previousPen_ = previousFont_ = nullptr;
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

CRectangle CDrawSurface::frameClip() const
{
    if (!frame_)
        return kFramelessClip;
    CRectangle bounds;
    frame_->getBounds(bounds);
    return bounds;
}

void CDrawSurface::movePenTo(const CPosition& point)
{
    const CPosition p = moved(point);
    MoveToEx(deviceContext_, p.x, p.y, nullptr);
}

void CDrawSurface::drawLineTo(const CPosition& point)
{
    const CPosition p = moved(point);
    LineTo(deviceContext_, p.x, p.y);
}

// Draws nothing for a null array, a count of 0 or less, or when the allocation for more than 30
// points fails. Filling uses the null pen so that no outline appears, then restores the surface's
// pen; Polygon closes the shape itself, whereas Polyline leaves it open.
void CDrawSurface::convertAndDraw(const CPosition* points, int32_t count, bool filled)
{
    if (!points || count <= 0)
        return;
    POINT stackPoints[kStackPoints];
    POINT* converted = stackPoints;
    if (count > kStackPoints) {
        converted = new (std::nothrow) POINT[count];
        if (!converted)
            return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const CPosition p = moved(points[i]);
        converted[i] = POINT{p.x, p.y};
    }
    if (filled) {
        HGDIOBJ previous = SelectObject(deviceContext_, GetStockObject(NULL_PEN));
        Polygon(deviceContext_, converted, count);
        SelectObject(deviceContext_, previous);
    } else {
        Polyline(deviceContext_, converted, count);
    }
    if (converted != stackPoints)
        delete[] converted;
}

void CDrawSurface::strokePolyline(const CPosition* points, int32_t count)
{
    convertAndDraw(points, count, false);
}

void CDrawSurface::paintPolygon(const CPosition* points, int32_t count)
{
    convertAndDraw(points, count, true);
}

// LineTo leaves out its last pixel, but the next line starts there, so the corners are covered. A
// rectangle (0, 0, 10, 5) thus marks columns 0 and 10 and rows 0 and 5.
void CDrawSurface::outlineRect(const CRectangle& rect)
{
    const CRectangle r = moved(rect);
    MoveToEx(deviceContext_, r.left, r.top, nullptr);
    LineTo(deviceContext_, r.right, r.top);
    LineTo(deviceContext_, r.right, r.bottom);
    LineTo(deviceContext_, r.left, r.bottom);
    LineTo(deviceContext_, r.left, r.top);
}

// FillRect leaves out the right and bottom edges, so (0, 0, 10, 5) fills columns 1 to 9 and rows 1
// to 4: exactly the inside of what outlineRect draws with a pen one pixel wide.
void CDrawSurface::paintRect(const CRectangle& rect)
{
    const CRectangle r = moved(rect);
    RECT platformRect{r.left + 1, r.top + 1, r.right, r.bottom};
    FillRect(deviceContext_, &platformRect, brush_);
}

void CDrawSurface::paintEllipse(const CRectangle& rect)
{
    const CRectangle r = moved(rect);
    HGDIOBJ previous = SelectObject(deviceContext_, GetStockObject(NULL_PEN));
    Ellipse(deviceContext_, r.left + 1, r.top + 1, r.right + 1, r.bottom + 1);
    SelectObject(deviceContext_, previous);
}

void CDrawSurface::outlineEllipse(const CRectangle& rect)
{
    // Equal start and end points make Arc draw the whole ellipse; for (0, 0, 20, 10) both are (10,
    // 0).
    const CPosition top(rect.left + (rect.right - rect.left) / 2, rect.top);
    strokeArc(rect, top, top);
}

void CDrawSurface::strokeArc(const CRectangle& rect, const CPosition& start, const CPosition& end)
{
    const CRectangle r = moved(rect);
    const CPosition s = moved(start);
    const CPosition e = moved(end);
    // Arc leaves out the right and bottom edges of its box, so adding 1 lets the curve reach
    // r.right and r.bottom.
    Arc(deviceContext_, r.left, r.top, r.right + 1, r.bottom + 1, s.x, s.y, e.x, e.y);
}

// Angle 0 lies at the middle of the right edge and larger angles go upwards, because the sine is
// subtracted. In (0, 0, 100, 60), 0 degrees gives (100, 30), and 45 degrees gives x = 85.4 and y =
// 8.8, truncated to (85, 8).
CPosition CDrawSurface::arcEndPoint(const CRectangle& rect, float degrees)
{
    const float radians = degrees * kPi / 180.0f;
    const int32_t halfWidth = (rect.right - rect.left) / 2;
    const int32_t halfHeight = (rect.bottom - rect.top) / 2;
    const float x = (std::cos(radians) + 1.0f) * float(halfWidth);
    const float y = float(halfHeight) - std::sin(radians) * float(halfHeight);
    return CPosition(rect.left + int32_t(x), rect.top + int32_t(y));
}

void CDrawSurface::strokeArc(const CRectangle& rect, float startDegrees, float endDegrees)
{
    // The end points are still unshifted here; the other overload applies the offset once to all
    // three arguments.
    strokeArc(rect, arcEndPoint(rect, startDegrees), arcEndPoint(rect, endDegrees));
}

void CDrawSurface::paintPie(const CRectangle& rect, const CPosition& start, const CPosition& end)
{
    const CRectangle r = moved(rect);
    const CPosition s = moved(start);
    const CPosition e = moved(end);
    HGDIOBJ previous = SelectObject(deviceContext_, GetStockObject(NULL_PEN));
    Pie(deviceContext_, r.left + 1, r.top + 1, r.right, r.bottom, s.x, s.y, e.x, e.y);
    SelectObject(deviceContext_, previous);
}

void CDrawSurface::paintFlood(const CPosition& point)
{
    const CPosition p = moved(point);
    // The fill spreads from the point over neighbouring pixels of the colour found there, and
    // stops at any other colour.
    ExtFloodFill(deviceContext_, p.x, p.y, GetPixel(deviceContext_, p.x, p.y), FLOODFILLSURFACE);
}

void CDrawSurface::setPixel(const CPosition& point, const CColor& colour)
{
    const CPosition p = moved(point);
    SetPixel(deviceContext_, p.x, p.y, colour.platformValue());
}

CColor CDrawSurface::getPixel(const CPosition& point)
{
    const CPosition p = moved(point);
    const COLORREF value = GetPixel(deviceContext_, p.x, p.y);
    // The device has no fourth byte, so 255 is filled in. A white pixel therefore equals
    // kWhiteCColor and not the transparency key, whose fourth byte is 0.
    return CColor(GetRValue(value), GetGValue(value), GetBValue(value), 255);
}

void CDrawSurface::printText(const char* text, const CRectangle& rect, bool opaque, int32_t justification)
{
    if (!text)
        return;
    RECT r = toPlatform(moved(rect));
    // Opaque text is backed by the background colour, which setBrushColour sets along with the
    // brush. The mode returns to transparent at the end, as adoptDeviceContext left it.
    SetBkMode(deviceContext_, opaque ? OPAQUE : TRANSPARENT);
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    if (justification == kJustifyCentre) {
        format |= DT_CENTER;
    } else if (justification == kJustifyRight) {
        format |= DT_RIGHT;
    } else {
        format |= DT_LEFT;
        // Left-aligned text starts one pixel inside the rectangle.
        r.left += 1;
    }
    DrawTextA(deviceContext_, text, -1, &r, format);
    SetBkMode(deviceContext_, TRANSPARENT);
}

int32_t CDrawSurface::measureText(const char* text)
{
    if (!text)
        return 0;
    SIZE size{0, 0};
    GetTextExtentPoint32A(deviceContext_, text, int(std::strlen(text)), &size);
    return size.cx;
}

// An index outside the table falls back to font 0, and a size of 0 means the font's own size. Bold
// is used if either the table entry or the style asks for it.
void CDrawSurface::selectFont(int32_t index, int32_t size, int32_t style)
{
    if (index < 0 || index >= kStandardFontCount)
        index = 0;
    fontIndex_ = index;
    const StandardFont& standard = kStandardFonts[index];
    fontSize_ = size == 0 ? standard.sizePixels : size;

    LOGFONTA logFont{};
    // A negative height asks for the height of the characters themselves, not of the line cell
    // with its internal leading.
    logFont.lfHeight = -fontSize_;
    logFont.lfWeight = (standard.alwaysBold || (style & kFontStyleBold)) ? FW_BOLD : FW_NORMAL;
    logFont.lfItalic = (style & kFontStyleItalic) ? TRUE : FALSE;
    logFont.lfUnderline = (style & kFontStyleUnderline) ? TRUE : FALSE;
    logFont.lfStrikeOut = FALSE;
    logFont.lfCharSet = ANSI_CHARSET;
    logFont.lfOutPrecision = OUT_STRING_PRECIS;
    logFont.lfClipPrecision = CLIP_STROKE_PRECIS;
    logFont.lfQuality = DEFAULT_QUALITY;
    logFont.lfPitchAndFamily = standard.decorative ? (FF_DECORATIVE | DEFAULT_PITCH) : (VARIABLE_PITCH | FF_SWISS);
    // The structure starts zeroed and the last byte is not written, so a long name is cut and
    // still terminated.
    std::strncpy(logFont.lfFaceName, standard.face, LF_FACESIZE - 1);

    HFONT created = CreateFontIndirectA(&logFont);
    SelectObject(deviceContext_, created);
    if (font_)
        DeleteObject(font_);
    font_ = created;
}

void CDrawSurface::setTextColour(const CColor& colour)
{
    fontColour_ = colour;
    SetTextColor(deviceContext_, colour.platformValue());
}

// Rebuilds the pen from the stored colour, width and style, because a GDI pen cannot be changed
// once made. A dotted pen wider than one pixel is drawn solid by GDI.
void CDrawSurface::makePen()
{
    LOGPEN logPen{};
    logPen.lopnStyle = UINT(penStyle_);
    logPen.lopnWidth = POINT{lineWidth_, 0};
    logPen.lopnColor = frameColour_.platformValue();
    HPEN created = CreatePenIndirect(&logPen);
    SelectObject(deviceContext_, created);
    if (pen_)
        DeleteObject(pen_);
    pen_ = created;
}

void CDrawSurface::setPenColour(const CColor& colour)
{
    frameColour_ = colour;
    makePen();
}

void CDrawSurface::setPenWidth(int32_t width)
{
    lineWidth_ = width;
    makePen();
}

// Any style other than kLineDotted gives a solid pen.
void CDrawSurface::setPenStyle(int32_t style)
{
    lineStyle_ = style;
    penStyle_ = style == kLineDotted ? PS_DOT : PS_SOLID;
    makePen();
}

void CDrawSurface::setBrushColour(const CColor& colour)
{
    fillColour_ = colour;
    SetBkColor(deviceContext_, colour.platformValue());
    LOGBRUSH logBrush{};
    logBrush.lbStyle = BS_SOLID;
    logBrush.lbColor = colour.platformValue();
    HBRUSH created = CreateBrushIndirect(&logBrush);
    // If creation fails, the earlier brush stays selected and owned.
    if (!created)
        return;
    SelectObject(deviceContext_, created);
    if (brush_)
        DeleteObject(brush_);
    brush_ = created;
}

// Modes other than merge and invert mean plain copying. Invert draws with R2_NOTXORPEN: a black
// pen inverts the pixels below it, a white one leaves them alone, and drawing the same line twice
// restores the picture.
void CDrawSurface::setRasterMode(int32_t mode)
{
    if (mode == drawMode_)
        return;
    drawMode_ = mode;
    int operation = R2_COPYPEN;
    if (mode == kDrawModeMerge)
        operation = R2_MERGEPEN;
    else if (mode == kDrawModeInvert)
        operation = R2_NOTXORPEN;
    SetROP2(deviceContext_, operation);
}

void CDrawSurface::setClip(const CRectangle& rect)
{
    // The clip is compared and kept in device coordinates, so the same rectangle under a different
    // offset counts as a new clip.
    const CRectangle deviceClip = moved(rect);
    if (deviceClip == clip_)
        return;
    clip_ = deviceClip;
    HRGN region = CreateRectRgn(clip_.left, clip_.top, clip_.right, clip_.bottom);
    SelectClipRgn(deviceContext_, region);
    // SelectClipRgn works with a copy, so the region can be deleted at once.
    DeleteObject(region);
}

CRectangle CDrawSurface::getClip() const
{
    // Undoes the offset: with an offset of (10, 20), a stored clip of (10, 20, 60, 70) comes back
    // as (0, 0, 50, 50).
    return clip_.translated(-drawOffset_.x, -drawOffset_.y);
}

void CDrawSurface::clearClip()
{
    setClip(frameClip());
}

// GetAsyncKeyState reports the physical buttons whatever the user's swap setting, so the primary
// key is chosen here. Its top bit means held at this moment; the other bits are ignored.
int32_t CDrawSurface::readButtons()
{
    auto held = [](int virtualKey) { return (GetAsyncKeyState(virtualKey) & 0x8000) != 0; };
    const int primaryKey = buttonsSwapped_ ? VK_RBUTTON : VK_LBUTTON;
    const int secondaryKey = buttonsSwapped_ ? VK_LBUTTON : VK_RBUTTON;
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

void CDrawSurface::cursorPosition(CPosition& point) const
{
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    // With the window's corner at (400, 250), a cursor at (500, 300) becomes (100, 50).
    point = CPosition(cursor.x - screenOrigin_.x, cursor.y - screenOrigin_.y);
}

// Waits until a second press arrives, the pointer leaves the square or the time runs out. The time
// counts from the message being handled, not from this call: a click at 1000 with a double-click
// time of 500 ends the wait at 1500.
bool CDrawSurface::awaitSecondClick()
{
    CPosition where;
    cursorPosition(where);
    const CRectangle slop = slopAround(where);
    const uint32_t deadline = uint32_t(GetMessageTime()) + GetDoubleClickTime();
    // Signed differences keep the comparison right across the tick count's wrap.
    if (int32_t(SystemClock::tickCount() - deadline) >= 0)
        return false;
    for (;;) {
        cursorPosition(where);
        if (!slop.enclosesPoint(where))
            return false;
        MSG message;
        // The filter admits left presses alone and leaves other messages queued. The press is
        // removed, so it is not delivered again as a separate click.
        if (PeekMessageA(&message, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE | PM_NOYIELD))
            return true;
        if (int32_t(SystemClock::tickCount() - deadline) >= 0)
            return false;
    }
}

bool CDrawSurface::awaitDrag()
{
    if (!frame_)
        return false;
    CPosition where;
    cursorPosition(where);
    const CRectangle slop = slopAround(where);
    if (!(readButtons() & kButtonLeft))
        return false;
    for (;;) {
        // Keeps idle work going while the button is held; the open test must follow directly,
        // before anything else uses the frame.
        frame_->runIdle();
        // The host may close the editor from its idle answer: nothing is dragged then.
        if (!frame_->isOpen())
            return false;
        cursorPosition(where);
        // Tested before the button, so a pointer that has left the square counts as a drag even if
        // the button was released in the same turn.
        if (!slop.enclosesPoint(where))
            return true;
        if (!(readButtons() & kButtonLeft))
            return false;
    }
}

// The source rectangle is shifted by the source surface's offset, while the destination point is
// used as a device position without this surface's offset.
void CDrawSurface::blitFrom(CDrawSurface& source, const CRectangle& sourceRect, const CPosition& destination)
{
    BitBlt(deviceContext_, destination.x, destination.y, sourceRect.extentX(), sourceRect.extentY(),
           source.deviceContext_, source.drawOffset_.x + sourceRect.left, source.drawOffset_.y + sourceRect.top,
           SRCCOPY);
}

// The counterpart of blitFrom: here the destination rectangle gets its surface's offset, and the
// source point is a device position in this surface.
void CDrawSurface::blitTo(CDrawSurface& destination, const CRectangle& destinationRect, const CPosition& source)
{
    const CRectangle r = destination.moved(destinationRect);
    BitBlt(destination.deviceContext_, r.left, r.top, r.extentX(), r.extentY(), deviceContext_, source.x, source.y,
           SRCCOPY);
}
