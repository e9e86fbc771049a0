/*
 * Maps the cursor's horizontal place to evenly spaced values from 0 to 1 and shows the filmstrip
 * picture for the current one. A drag stores its result in value_, and painting turns value_ back
 * into a frame, so both depend on the same positions_.
 */
#include "gui/CHorizontalSwitch.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"

#include <cstdint>

namespace {

// Counts whole frames only: a strip 100 wide with frames 30 wide gives 3. Without a filmstrip or a
// positive width it gives 0.
int32_t framesAcross(const CBitmap* filmstrip, int32_t frameWidth)
{
    return filmstrip && frameWidth > 0 ? filmstrip->imageWidth() / frameWidth : 0;
}

} // namespace

CHorizontalSwitch::CHorizontalSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag,
                                     CBitmap* filmstrip, const CPosition& pictureOffset)
    : CHorizontalSwitch(bounds, listener, tag, framesAcross(filmstrip, bounds.extentX()), bounds.extentX(),
                        framesAcross(filmstrip, bounds.extentX()), filmstrip, pictureOffset)
{
}

CHorizontalSwitch::CHorizontalSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag,
                                     int32_t frameCount, int32_t frameWidth, int32_t positions, CBitmap* filmstrip,
                                     const CPosition& pictureOffset)
    : CControl(bounds, listener, tag, filmstrip), pictureOffset_(pictureOffset), frameCount_(frameCount),
      frameWidth_(frameWidth), positions_(positions)
{
    resetValue_ = 0.0f;
}

bool CHorizontalSwitch::isKindOf(const char* className)
{
    return classNameIs(className, "CHorizontalSwitch") || CControl::isKindOf(className);
}

void CHorizontalSwitch::paint(CDrawSurface* surface)
{
    if (surface && backdrop_) {
        // The added 0.5 rounds to the nearest frame: with 4 positions, 0.6 becomes 2.3 and picks
        // frame 2.
        const int32_t frame = truncated(float(positions_ - 1) * value_ + 0.5f);
        drawPicture(*surface, backdrop_, bounds_, CPosition(frame * frameWidth_, 0));
    }
    markForRedraw(false);
}

void CHorizontalSwitch::onClick(CDrawSurface* surface, CPosition where, int32_t buttons)
{
    if (!startsGesture(buttons, surface, true))
        return;
    if (resetOnControlClick(surface, buttons))
        return;
    const int32_t gestureButtons = buttons;
    const int32_t width = bounds_.extentX();
    editBegins();
    CPosition position = where;
    do {
        // With 4 positions across a width of 100, a cursor 60 from the left falls in band 2,
        // giving 2/3.
        const int64_t band =
            width > 0 ? int64_t(double(position.x - bounds_.left) * double(positions_) / double(width)) : 0;
        value_ = float(band) / float(positions_ - 1);
        // The drag continues outside the bounds, where bands fall below 0 or past the last one.
        if (value_ > 1.0f)
            value_ = 1.0f;
        else if (value_ < 0.0f)
            value_ = 0.0f;
        reportIfChanged(surface);
        cursorPosition(surface, position);
        pumpIdle();
    } while (trackedButtons() == gestureButtons);
    editEnds();
}
