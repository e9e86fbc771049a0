/*
 * A switch with several positions, each shown by one frame of a vertical filmstrip. The value runs
 * from 0 to 1 in equal steps: onClick turns the mouse height into a step and follows the mouse
 * until the buttons change, and paint turns the value back into a frame.
 */
#include "gui/CVerticalSwitch.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"

#include <cstdint>

namespace {

// Counts whole frames only: a strip 100 high with frames of 30 gives 3. No filmstrip or no height
// gives 0.
int32_t framesIn(const CBitmap* filmstrip, int32_t frameHeight)
{
    return filmstrip && frameHeight > 0 ? filmstrip->imageHeight() / frameHeight : 0;
}

} // namespace

CVerticalSwitch::CVerticalSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* filmstrip,
                                 const CPosition& pictureOffset)
    : CVerticalSwitch(bounds, listener, tag, framesIn(filmstrip, bounds.extentY()), bounds.extentY(),
                      framesIn(filmstrip, bounds.extentY()), filmstrip, pictureOffset)
{
}

CVerticalSwitch::CVerticalSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t frameCount,
                                 int32_t frameHeight, int32_t positions, CBitmap* filmstrip,
                                 const CPosition& pictureOffset)
    : CControl(bounds, listener, tag, filmstrip), pictureOffset_(pictureOffset), frameCount_(frameCount),
      frameHeight_(frameHeight), positions_(positions)
{
    resetValue_ = 0.0f;
}

bool CVerticalSwitch::isKindOf(const char* className)
{
    return classNameIs(className, "CVerticalSwitch") || CControl::isKindOf(className);
}

void CVerticalSwitch::paint(CDrawSurface* surface)
{
    if (surface && backdrop_) {
        // Adding 0.5 rounds to the nearest position, so a step stored slightly too small as a
        // float still finds its frame.
        const int32_t frame = truncated(float(positions_ - 1) * value_ + 0.5f);
        drawPicture(*surface, backdrop_, bounds_, CPosition(0, frame * frameHeight_));
    }
    markForRedraw(false);
}

void CVerticalSwitch::onClick(CDrawSurface* surface, CPosition where, int32_t buttons)
{
    if (!startsGesture(buttons, surface))
        return;
    if (resetOnControlClick(surface, buttons))
        return;
    const int32_t gestureButtons = buttons;
    editBegins();
    CPosition position = where;
    // The body runs before the buttons are checked, so even a very short click sets the value.
    do {
        // A switch without height has one band; the division must not trap.
        const int64_t band = frameHeight_ > 0
                                 ? int64_t(double(position.y - bounds_.top) * double(positions_) / double(frameHeight_))
                                 : 0;
        // With 4 positions and a frame height of 60, a click 25 below the top gives band 1 and the
        // value 1/3. Dragging to 60 gives band 4 and 4/3, which is limited to 1.
        value_ = float(band) / float(positions_ - 1);
        if (value_ > 1.0f)
            value_ = 1.0f;
        else if (value_ < 0.0f)
            value_ = 0.0f;
        reportIfChanged(surface);
        cursorPosition(surface, position);
        pumpIdle();
        // Pressing or releasing any modifier ends the gesture too.
    } while (trackedButtons() == gestureButtons);
    editEnds();
}
