/*
 * Forwards drawing calls to an owned device after shifting their coordinates by the drawing
 * offset, and does nothing when there is no device. Pen, brush, font, raster mode and clip are
 * also kept in fields, so the getters work without a device and adoptDevice can send the colours
 * and the pen to a new one. The clip is stored in device coordinates, with the offset already
 * added, unlike the rectangles callers pass in. Mouse state comes from the hooks in guiPlatform,
 * and awaitDrag polls them while it keeps the frame's idle work running.
 */
#include "gui/CDrawSurface.h"

#include "gui/CBitmap.h"
#include "gui/CFrame.h"
#include "gui/GuiPlatform.h"
#include "gui/MouseButtons.h"
#include "gui/StandardFonts.h"

#include <cmath>
#include <new>

bool CDrawSurface::buttonsSwapped_ = false;

namespace {

// Up to this many points are converted on the stack; longer lists take a heap buffer.
constexpr int32_t kStackPoints = 30;
constexpr float kPi = 3.14159265358979f;
constexpr int32_t kMouseSlopPixels = 2;

// The 4 x 4 pixel square around a point that the click and drag waits use,
// tested half-open.
CRectangle slopAround(const CPosition& point)
{
    // For the point (100, 100) the square runs from 98 to 102, so 98 and 101 lie inside and 102
    // lies outside.
    return CRectangle(point.x - kMouseSlopPixels, point.y - kMouseSlopPixels, point.x + kMouseSlopPixels,
                      point.y + kMouseSlopPixels);
}

}

GuiPlatform& guiPlatform()
{
    // Built at the first call, so it is ready even when another static object's construction asks
    // for it.
    static GuiPlatform platform;
    return platform;
}

CDrawSurface::CDrawSurface(CFrame* frame, SurfaceDevice* device, const CPosition& screenOrigin)
    : screenOrigin(screenOrigin), frame(frame)
{
    clip = frameClip();
    if (device)
        adoptDevice(device);
}

CDrawSurface::~CDrawSurface()
{
    delete device_;
}

void CDrawSurface::adoptDevice(SurfaceDevice* device)
{
    // The surface owns its device. The old one is deleted first, so the argument must not be the
    // device already held.
    delete device_;
    device_ = device;
    applyInitialState();
}

void CDrawSurface::applyInitialState()
{
    // The fields already hold these values; passing them through the setters again is what sends
    // them to the device.
    setPenColour(frameColour);
    setPenStyle(lineStyle);
    setBrushColour(fillColour);
    setTextColour(fontColour);
}

CRectangle CDrawSurface::frameClip() const
{
    if (!frame)
        return kFramelessClip;
    CRectangle bounds;
    frame->getBounds(bounds);
    return bounds;
}

void CDrawSurface::movePenTo(const CPosition& point)
{
    if (device_)
        device_->moveTo(moved(point));
}

void CDrawSurface::drawLineTo(const CPosition& point)
{
    if (device_)
        device_->lineTo(moved(point));
}

void CDrawSurface::convertAndDraw(const CPosition* points, int32_t count, bool filled)
{
    if (!points || count <= 0 || !device_)
        return;
    CPosition stackPoints[kStackPoints];
    CPosition* converted = stackPoints;
    if (count > kStackPoints) {
        // The caller's points are left unchanged, and if memory runs out nothing is drawn.
        converted = new (std::nothrow) CPosition[count];
        if (!converted)
            return;
    }
    for (int32_t i = 0; i < count; ++i)
        converted[i] = moved(points[i]);
    if (filled)
        device_->polygon(converted, count);
    else
        device_->polyline(converted, count);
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

void CDrawSurface::outlineRect(const CRectangle& rect)
{
    if (!device_)
        return;
    const CRectangle r = moved(rect);
    device_->moveTo(CPosition(r.left, r.top));
    device_->lineTo(CPosition(r.right, r.top));
    device_->lineTo(CPosition(r.right, r.bottom));
    device_->lineTo(CPosition(r.left, r.bottom));
    device_->lineTo(CPosition(r.left, r.top));
}

void CDrawSurface::paintRect(const CRectangle& rect)
{
    if (!device_)
        return;
    const CRectangle r = moved(rect);
    // Left and top move in by one pixel, so the fill leaves those two lines of outlineRect's frame
    // showing: (10, 20, 30, 40) is filled as (11, 21, 30, 40).
    device_->fillRect(CRectangle(r.left + 1, r.top + 1, r.right, r.bottom));
}

void CDrawSurface::paintEllipse(const CRectangle& rect)
{
    if (!device_)
        return;
    const CRectangle r = moved(rect);
    // All four edges move by one, which shifts the box right and down without changing its size.
    device_->fillEllipse(CRectangle(r.left + 1, r.top + 1, r.right + 1, r.bottom + 1));
}

void CDrawSurface::outlineEllipse(const CRectangle& rect)
{
    const CPosition top(rect.left + (rect.right - rect.left) / 2, rect.top);
    // Equal start and end points stand for a full turn, so the arc call also draws the closed
    // ellipse.
    strokeArc(rect, top, top);
}

void CDrawSurface::strokeArc(const CRectangle& rect, const CPosition& start, const CPosition& end)
{
    if (!device_)
        return;
    const CRectangle r = moved(rect);
    device_->arc(CRectangle(r.left, r.top, r.right + 1, r.bottom + 1), moved(start), moved(end));
}

CPosition CDrawSurface::arcEndPoint(const CRectangle& rect, float degrees)
{
    const float radians = degrees * kPi / 180.0f;
    const int32_t halfWidth = (rect.right - rect.left) / 2;
    const int32_t halfHeight = (rect.bottom - rect.top) / 2;
    // The cosine is raised to the range 0 to 2 and scaled by half the width, while the sine is
    // subtracted because y grows downwards. In (0, 0, 100, 50), 0 degrees gives x = 2 * 50 = 100
    // and y = 25 - 0 = 25, the middle of the right edge.
    const float x = (std::cos(radians) + 1.0f) * float(halfWidth);
    const float y = float(halfHeight) - std::sin(radians) * float(halfHeight);
    return CPosition(rect.left + int32_t(x), rect.top + int32_t(y));
}

void CDrawSurface::strokeArc(const CRectangle& rect, float startDegrees, float endDegrees)
{
    strokeArc(rect, arcEndPoint(rect, startDegrees), arcEndPoint(rect, endDegrees));
}

void CDrawSurface::paintPie(const CRectangle& rect, const CPosition& start, const CPosition& end)
{
    if (!device_)
        return;
    const CRectangle r = moved(rect);
    device_->fillPie(CRectangle(r.left + 1, r.top + 1, r.right, r.bottom), moved(start), moved(end));
}

void CDrawSurface::paintFlood(const CPosition& point)
{
    if (device_)
        device_->flood(moved(point));
}

void CDrawSurface::setPixel(const CPosition& point, const CColor& colour)
{
    if (device_)
        device_->setPixel(moved(point), colour);
}

CColor CDrawSurface::getPixel(const CPosition& point)
{
    return device_ ? device_->getPixel(moved(point)) : CColor(0, 0, 0, 255);
}

void CDrawSurface::printText(const char* text, const CRectangle& rect, bool opaque, int32_t justification)
{
    if (!text || !device_)
        return;
    device_->text(text, moved(rect), opaque, justification);
}

int32_t CDrawSurface::measureText(const char* text)
{
    if (!text || !device_)
        return 0;
    return device_->textWidth(text);
}

void CDrawSurface::selectFont(int32_t index, int32_t size, int32_t style)
{
    // An unknown index falls back to the first standard font, which keeps the table lookup below
    // in range.
    if (index < 0 || index >= kStandardFontCount)
        index = 0;
    fontIndex = index;
    // Size 0 asks for the standard font's own size. The style goes to the device but is not
    // remembered here.
    fontSize = size == 0 ? kStandardFonts[index].sizePixels : size;
    if (device_)
        device_->font(fontIndex, fontSize, style);
}

void CDrawSurface::setTextColour(const CColor& colour)
{
    fontColour = colour;
    if (device_)
        device_->textColour(colour);
}

void CDrawSurface::makePen()
{
    // The device takes colour, width and style together, so a change to one sends the other two
    // again.
    if (device_)
        device_->pen(frameColour, lineWidth, lineStyle);
}

void CDrawSurface::setPenColour(const CColor& colour)
{
    frameColour = colour;
    makePen();
}

void CDrawSurface::setPenWidth(int32_t width)
{
    lineWidth = width;
    makePen();
}

void CDrawSurface::setPenStyle(int32_t style)
{
    lineStyle = style;
    makePen();
}

void CDrawSurface::setBrushColour(const CColor& colour)
{
    fillColour = colour;
    if (device_)
        device_->brush(colour);
}

void CDrawSurface::setRasterMode(int32_t mode)
{
    if (mode == drawMode)
        return;
    drawMode = mode;
    if (device_)
        device_->rasterMode(mode);
}

void CDrawSurface::setClip(const CRectangle& rect)
{
    // The comparison uses device coordinates, so the same rectangle is sent again once the offset
    // has changed. With offset (10, 0), the rectangle (0, 0, 50, 50) is stored as (10, 0, 60, 50).
    const CRectangle deviceClip = moved(rect);
    if (deviceClip == clip)
        return;
    clip = deviceClip;
    if (device_)
        device_->clip(clip);
}

CRectangle CDrawSurface::getClip() const
{
    // Takes off the current offset, not the one in force when the clip was set. A stored (10, 0,
    // 60, 50) reads as (-10, 0, 40, 50) under offset (20, 0).
    return clip.translated(-drawOffset.x, -drawOffset.y);
}

void CDrawSurface::clearClip()
{
    setClip(frameClip());
}

void CDrawSurface::drawBitmap(CBitmap& bitmap, const CRectangle& rect, const CPosition& source, bool keyed)
{
    // The source point is a place inside the bitmap, so the drawing offset does not apply to it.
    if (device_)
        device_->drawBitmap(bitmap, moved(rect), source, keyed);
}

void CDrawSurface::drawPixels(const uint32_t* pixels, int32_t width, int32_t height, const CPosition& at)
{
    if (device_ && pixels && width > 0 && height > 0)
        device_->drawPixels(pixels, width, height, moved(at));
}

int32_t CDrawSurface::readButtons()
{
    // The hook may be unset; no button counts as pressed then.
    const auto read = guiPlatform().readButtons;
    return read ? read() : 0;
}

void CDrawSurface::cursorPosition(CPosition& point) const
{
    const auto onScreen = guiPlatform().cursorOnScreen;
    const CPosition cursor = onScreen ? onScreen() : CPosition();
    // Turns screen coordinates into the surface's own: a cursor at (500, 300) with the origin at
    // (480, 290) gives (20, 10). The drawing offset plays no part.
    point = CPosition(cursor.x - screenOrigin.x, cursor.y - screenOrigin.y);
}

bool CDrawSurface::awaitDrag()
{
    if (!frame)
        return false;
    CPosition where;
    cursorPosition(where);
    // The square stays fixed around the starting point, so slow movement adds up until it counts
    // as a drag.
    const CRectangle slop = slopAround(where);
    if (!(readButtons() & kButtonLeft))
        return false;
    for (;;) {
        frame->runIdle();
        // The host may close the editor from its idle answer: nothing is dragged then.
        if (!frame->isOpen())
            return false;
        // Position is tested before the button, so a pointer that has left the square counts as a
        // drag even if the button was released in the same pass.
        cursorPosition(where);
        if (!slop.enclosesPoint(where))
            return true;
        if (!(readButtons() & kButtonLeft))
            return false;
    }
}

void CDrawSurface::blitFrom(CDrawSurface& source, const CRectangle& sourceRect, const CPosition& destination)
{
    if (!device_ || !source.device_)
        return;
    // Only the source rectangle is moved, by the source's offset; the destination is already a
    // device position.
    const CRectangle from = sourceRect.translated(source.drawOffset.x, source.drawOffset.y);
    device_->copyFrom(*source.device_, from, destination);
}

void CDrawSurface::blitTo(CDrawSurface& destination, const CRectangle& destinationRect, const CPosition& source)
{
    if (!device_ || !destination.device_)
        return;
    const CRectangle r = destination.moved(destinationRect);
    // The size comes from the destination rectangle, and the source point is used without this
    // surface's offset. With a destination (0, 0, 40, 20) under offset (5, 5) and source (3, 4),
    // the area (3, 4, 43, 24) is copied to (5, 5).
    destination.device_->copyFrom(*device_,
                                  CRectangle(source.x, source.y, source.x + r.extentX(), source.y + r.extentY()),
                                  r.topLeft());
}
