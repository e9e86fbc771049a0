#include "gui/CDrawSurface.h"

#include "gui/CFrame.h"
#include "gui/MouseButtons.h"
#include "gui/StandardFonts.h"
#include "gui/SystemClock.h"

#include <cmath>
#include <cstring>
#include <new>

bool CDrawSurface::buttonsSwapped_ = false;

namespace {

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

CDrawSurface::CDrawSurface(CFrame* frame, HDC deviceContext, HWND window)
    : deviceContext(deviceContext), window(window), frame(frame)
{
    clip = frameClip();
    if (!this->deviceContext && this->window) {
        this->deviceContext = GetDC(this->window);
        acquiredDeviceContext = this->deviceContext;
    }
    if (this->window) {
        RECT windowRect;
        if (GetWindowRect(this->window, &windowRect))
            screenOrigin = CPosition(windowRect.left, windowRect.top);
    }
    if (this->deviceContext)
        adoptDeviceContext(this->deviceContext);
}

CDrawSurface::~CDrawSurface()
{
    releaseDeviceObjects();
    if (acquiredDeviceContext)
        ReleaseDC(window, acquiredDeviceContext);
}

void CDrawSurface::adoptDeviceContext(HDC deviceContext)
{
    this->deviceContext = deviceContext;
    previousBrush = GetCurrentObject(this->deviceContext, OBJ_BRUSH);
    previousPen = GetCurrentObject(this->deviceContext, OBJ_PEN);
    previousFont = GetCurrentObject(this->deviceContext, OBJ_FONT);
    SetBkMode(this->deviceContext, TRANSPARENT);
    setPenColour(frameColour);
    setPenStyle(lineStyle);
    setBrushColour(fillColour);
    setTextColour(fontColour);
}

void CDrawSurface::releaseDeviceObjects()
{
    if (deviceContext) {
        if (previousBrush)
            SelectObject(deviceContext, previousBrush);
        if (previousPen)
            SelectObject(deviceContext, previousPen);
        if (previousFont)
            SelectObject(deviceContext, previousFont);
    }
    previousBrush = previousPen = previousFont = nullptr;
    if (brush)
        DeleteObject(brush);
    if (pen)
        DeleteObject(pen);
    if (font)
        DeleteObject(font);
    brush = nullptr;
    pen = nullptr;
    font = nullptr;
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
    const CPosition p = moved(point);
    MoveToEx(deviceContext, p.x, p.y, nullptr);
}

void CDrawSurface::drawLineTo(const CPosition& point)
{
    const CPosition p = moved(point);
    LineTo(deviceContext, p.x, p.y);
}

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
        HGDIOBJ previous = SelectObject(deviceContext, GetStockObject(NULL_PEN));
        Polygon(deviceContext, converted, count);
        SelectObject(deviceContext, previous);
    } else {
        Polyline(deviceContext, converted, count);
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

void CDrawSurface::outlineRect(const CRectangle& rect)
{
    const CRectangle r = moved(rect);
    MoveToEx(deviceContext, r.left, r.top, nullptr);
    LineTo(deviceContext, r.right, r.top);
    LineTo(deviceContext, r.right, r.bottom);
    LineTo(deviceContext, r.left, r.bottom);
    LineTo(deviceContext, r.left, r.top);
}

void CDrawSurface::paintRect(const CRectangle& rect)
{
    const CRectangle r = moved(rect);
    RECT platformRect{r.left + 1, r.top + 1, r.right, r.bottom};
    FillRect(deviceContext, &platformRect, brush);
}

void CDrawSurface::paintEllipse(const CRectangle& rect)
{
    const CRectangle r = moved(rect);
    HGDIOBJ previous = SelectObject(deviceContext, GetStockObject(NULL_PEN));
    Ellipse(deviceContext, r.left + 1, r.top + 1, r.right + 1, r.bottom + 1);
    SelectObject(deviceContext, previous);
}

void CDrawSurface::outlineEllipse(const CRectangle& rect)
{
    const CPosition top(rect.left + (rect.right - rect.left) / 2, rect.top);
    strokeArc(rect, top, top);
}

void CDrawSurface::strokeArc(const CRectangle& rect, const CPosition& start, const CPosition& end)
{
    const CRectangle r = moved(rect);
    const CPosition s = moved(start);
    const CPosition e = moved(end);
    Arc(deviceContext, r.left, r.top, r.right + 1, r.bottom + 1, s.x, s.y, e.x, e.y);
}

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
    strokeArc(rect, arcEndPoint(rect, startDegrees), arcEndPoint(rect, endDegrees));
}

void CDrawSurface::paintPie(const CRectangle& rect, const CPosition& start, const CPosition& end)
{
    const CRectangle r = moved(rect);
    const CPosition s = moved(start);
    const CPosition e = moved(end);
    HGDIOBJ previous = SelectObject(deviceContext, GetStockObject(NULL_PEN));
    Pie(deviceContext, r.left + 1, r.top + 1, r.right, r.bottom, s.x, s.y, e.x, e.y);
    SelectObject(deviceContext, previous);
}

void CDrawSurface::paintFlood(const CPosition& point)
{
    const CPosition p = moved(point);
    ExtFloodFill(deviceContext, p.x, p.y, GetPixel(deviceContext, p.x, p.y), FLOODFILLSURFACE);
}

void CDrawSurface::setPixel(const CPosition& point, const CColor& colour)
{
    const CPosition p = moved(point);
    SetPixel(deviceContext, p.x, p.y, colour.platformValue());
}

CColor CDrawSurface::getPixel(const CPosition& point)
{
    const CPosition p = moved(point);
    const COLORREF value = GetPixel(deviceContext, p.x, p.y);
    return CColor(GetRValue(value), GetGValue(value), GetBValue(value), 255);
}

void CDrawSurface::printText(const char* text, const CRectangle& rect, bool opaque, int32_t justification)
{
    if (!text)
        return;
    RECT r = toPlatform(moved(rect));
    SetBkMode(deviceContext, opaque ? OPAQUE : TRANSPARENT);
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    if (justification == kJustifyCentre) {
        format |= DT_CENTER;
    } else if (justification == kJustifyRight) {
        format |= DT_RIGHT;
    } else {
        format |= DT_LEFT;
        r.left += 1;
    }
    DrawTextA(deviceContext, text, -1, &r, format);
    SetBkMode(deviceContext, TRANSPARENT);
}

int32_t CDrawSurface::measureText(const char* text)
{
    if (!text)
        return 0;
    SIZE size{0, 0};
    GetTextExtentPoint32A(deviceContext, text, int(std::strlen(text)), &size);
    return size.cx;
}

void CDrawSurface::selectFont(int32_t index, int32_t size, int32_t style)
{
    if (index < 0 || index >= kStandardFontCount)
        index = 0;
    fontIndex = index;
    const StandardFont& standard = kStandardFonts[index];
    fontSize = size == 0 ? standard.sizePixels : size;

    LOGFONTA logFont{};
    logFont.lfHeight = -fontSize;
    logFont.lfWeight = (standard.alwaysBold || (style & kFontStyleBold)) ? FW_BOLD : FW_NORMAL;
    logFont.lfItalic = (style & kFontStyleItalic) ? TRUE : FALSE;
    logFont.lfUnderline = (style & kFontStyleUnderline) ? TRUE : FALSE;
    logFont.lfStrikeOut = FALSE;
    logFont.lfCharSet = ANSI_CHARSET;
    logFont.lfOutPrecision = OUT_STRING_PRECIS;
    logFont.lfClipPrecision = CLIP_STROKE_PRECIS;
    logFont.lfQuality = DEFAULT_QUALITY;
    logFont.lfPitchAndFamily = standard.decorative ? (FF_DECORATIVE | DEFAULT_PITCH) : (VARIABLE_PITCH | FF_SWISS);
    std::strncpy(logFont.lfFaceName, standard.face, LF_FACESIZE - 1);

    HFONT created = CreateFontIndirectA(&logFont);
    SelectObject(deviceContext, created);
    if (font)
        DeleteObject(font);
    font = created;
}

void CDrawSurface::setTextColour(const CColor& colour)
{
    fontColour = colour;
    SetTextColor(deviceContext, colour.platformValue());
}

void CDrawSurface::makePen()
{
    LOGPEN logPen{};
    logPen.lopnStyle = UINT(penStyle);
    logPen.lopnWidth = POINT{lineWidth, 0};
    logPen.lopnColor = frameColour.platformValue();
    HPEN created = CreatePenIndirect(&logPen);
    SelectObject(deviceContext, created);
    if (pen)
        DeleteObject(pen);
    pen = created;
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
    penStyle = style == kLineDotted ? PS_DOT : PS_SOLID;
    makePen();
}

void CDrawSurface::setBrushColour(const CColor& colour)
{
    fillColour = colour;
    SetBkColor(deviceContext, colour.platformValue());
    LOGBRUSH logBrush{};
    logBrush.lbStyle = BS_SOLID;
    logBrush.lbColor = colour.platformValue();
    HBRUSH created = CreateBrushIndirect(&logBrush);
    if (!created)
        return;
    SelectObject(deviceContext, created);
    if (brush)
        DeleteObject(brush);
    brush = created;
}

void CDrawSurface::setRasterMode(int32_t mode)
{
    if (mode == drawMode)
        return;
    drawMode = mode;
    int operation = R2_COPYPEN;
    if (mode == kDrawModeMerge)
        operation = R2_MERGEPEN;
    else if (mode == kDrawModeInvert)
        operation = R2_NOTXORPEN;
    SetROP2(deviceContext, operation);
}

void CDrawSurface::setClip(const CRectangle& rect)
{
    const CRectangle deviceClip = moved(rect);
    if (deviceClip == clip)
        return;
    clip = deviceClip;
    HRGN region = CreateRectRgn(clip.left, clip.top, clip.right, clip.bottom);
    SelectClipRgn(deviceContext, region);
    DeleteObject(region);
}

CRectangle CDrawSurface::getClip() const
{
    return clip.translated(-drawOffset.x, -drawOffset.y);
}

void CDrawSurface::clearClip()
{
    setClip(frameClip());
}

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
    point = CPosition(cursor.x - screenOrigin.x, cursor.y - screenOrigin.y);
}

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
        if (PeekMessageA(&message, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE | PM_NOYIELD))
            return true;
        if (int32_t(SystemClock::tickCount() - deadline) >= 0)
            return false;
    }
}

bool CDrawSurface::awaitDrag()
{
    if (!frame)
        return false;
    CPosition where;
    cursorPosition(where);
    const CRectangle slop = slopAround(where);
    if (!(readButtons() & kButtonLeft))
        return false;
    for (;;) {
        frame->runIdle();
        // The host may close the editor from its idle answer: nothing is dragged then.
        if (!frame->isOpen())
            return false;
        cursorPosition(where);
        if (!slop.enclosesPoint(where))
            return true;
        if (!(readButtons() & kButtonLeft))
            return false;
    }
}

void CDrawSurface::blitFrom(CDrawSurface& source, const CRectangle& sourceRect, const CPosition& destination)
{
    BitBlt(deviceContext, destination.x, destination.y, sourceRect.extentX(), sourceRect.extentY(),
           source.deviceContext, source.drawOffset.x + sourceRect.left, source.drawOffset.y + sourceRect.top, SRCCOPY);
}

void CDrawSurface::blitTo(CDrawSurface& destination, const CRectangle& destinationRect, const CPosition& source)
{
    const CRectangle r = destination.moved(destinationRect);
    BitBlt(destination.deviceContext, r.left, r.top, r.extentX(), r.extentY(), deviceContext, source.x, source.y,
           SRCCOPY);
}
