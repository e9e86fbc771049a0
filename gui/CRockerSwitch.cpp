/*
 * Runs a switch that takes -1 or +1 while pressed and returns to 0 afterwards. A click polls the
 * cursor in a loop, setting the value from the half under it and reporting changes, while a wheel
 * turn performs press and release in one call. Both wrap their reports in editBegins and editEnds,
 * and painting picks the filmstrip frame from the value.
 */
#include "gui/CRockerSwitch.h"

#include "gui/CDrawSurface.h"

#include <cstring>

CRockerSwitch::CRockerSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* filmstrip,
                             const CPosition& pictureOffset, int32_t style)
    : CRockerSwitch(bounds, listener, tag, bounds.extentX(), filmstrip, pictureOffset, style)
{
}

CRockerSwitch::CRockerSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t frameHeight,
                             CBitmap* filmstrip, const CPosition& pictureOffset, int32_t style)
    : CControl(bounds, listener, tag, filmstrip), pictureOffset(pictureOffset), frameHeight_(frameHeight), style(style)
{
}

bool CRockerSwitch::isKindOf(const char* className)
{
    return classNameIs(className, "CRockerSwitch") || CControl::isKindOf(className);
}

void CRockerSwitch::paint(CDrawSurface* surface)
{
    if (surface && backdrop) {
        const float one = 1.0f;
        // With a frame height of 20, the source moves down 40 for exactly 1, 20 for 0, and stays
        // at the first frame for any other value, -1 included.
        CPosition source = pictureOffset;
        if (std::memcmp(&value, &one, sizeof one) == 0)
            source.translate(0, 2 * frameHeight_);
        else if (value == 0.0f)
            source.translate(0, frameHeight_);
        drawPicture(*surface, backdrop, bounds, source);
    }
    markForRedraw(false);
}

void CRockerSwitch::onClick(CDrawSurface* surface, CPosition where, int32_t buttons)
{
    if (!startsGesture(buttons, surface, true))
        return;
    const float start = value;
    const int32_t halfWidth = bounds.extentX() / 2;
    const int32_t halfHeight = bounds.extentY() / 2;
    const bool horizontal = (style & kRockerHorizontal) != 0;
    // The first half is tested first, so the middle line belongs to it.
    const CRectangle first = horizontal ? CRectangle(bounds.left, bounds.top, bounds.left + halfWidth, bounds.bottom)
                                        : CRectangle(bounds.left, bounds.top, bounds.right, bounds.top + halfHeight);
    // With an odd extent the halving rounds down, so this half is one pixel larger: 41 splits into
    // 20 and 21.
    const CRectangle second = horizontal
                                  ? CRectangle(bounds.left + halfWidth, bounds.top, bounds.right, bounds.bottom)
                                  : CRectangle(bounds.left, bounds.top + halfHeight, bounds.right, bounds.bottom);
    editBegins();
    CPosition position = where;
    // The body runs before the buttons are polled, so a tap already released still reports its
    // half.
    do {
        if (position.liesWithin(first))
            value = -1.0f;
        else if (position.liesWithin(second))
            value = 1.0f;
        else
            value = start;
        reportIfChanged(surface);
        cursorPosition(surface, position);
        pumpIdle();
        // Any button or modifier still held keeps the rocker down.
    } while (trackedButtons() != 0);
    value = 0.0f;
    reportAlways(surface);
    editEnds();
}

bool CRockerSwitch::onWheelTurn(CDrawSurface* surface, CPosition, float distance)
{
    if (!isMouseEnabled())
        return false;
    // A distance of zero counts as +1.
    value = distance > 0.0f ? -1.0f : 1.0f;
    editBegins();
    reportIfChanged(surface);
    value = 0.0f;
    reportAlways(surface);
    editEnds();
    return true;
}
