/*
 * Turns the cursor's place along one axis into one of several evenly spaced values, and the value
 * back into a filmstrip frame. The axis structs supply the coordinate, the extents and the order
 * of the click checks, so one gesture and one paint serve both directions. onClick sets and
 * reports the value in a loop, with pumpIdle giving the frame a chance to redraw; paint then
 * derives the frame from the value.
 */
#include "gui/CAxisSwitch.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"

#include <cstdint>

// The horizontal switch's width is cut into the bands, and the listener's modifier hook is
// asked before the left button is tested.
struct HorizontalSwitchAxis {
    static constexpr bool kHookBeforeButtonTest = true;
    static int32_t along(CPosition point) { return point.x; }
    static int32_t start(const CRectangle& bounds) { return bounds.left; }
    static int32_t imageExtent(const CBitmap& filmstrip) { return filmstrip.imageWidth(); }
    static CPosition frameOrigin(int32_t offset) { return CPosition(offset, 0); }
    static int32_t bandSpan(const CRectangle& bounds, int32_t) { return bounds.extentX(); }
};

// The vertical switch cuts one frame's height into the bands.
struct VerticalSwitchAxis {
    static constexpr bool kHookBeforeButtonTest = false;
    static int32_t along(CPosition point) { return point.y; }
    static int32_t start(const CRectangle& bounds) { return bounds.top; }
    static int32_t imageExtent(const CBitmap& filmstrip) { return filmstrip.imageHeight(); }
    static CPosition frameOrigin(int32_t offset) { return CPosition(0, offset); }
    // Where the bounds are taller than a frame, a cursor beyond the first frame's height clamps to
    // the last position.
    static int32_t bandSpan(const CRectangle&, int32_t frameExtent) { return frameExtent; }
};

template <class Axis>
CAxisSwitch<Axis>::CAxisSwitch(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t frameCount,
                               int32_t frameExtent, int32_t positions, CBitmap* filmstrip,
                               const CPosition& pictureOffset)
    : CControl(bounds, listener, tag, filmstrip), pictureOffset(pictureOffset), frameCount_(frameCount),
      frameExtent(frameExtent), positions_(positions)
{
    // A control-click goes to the first position; the inherited default of 0.5 would aim at the
    // middle.
    resetValue_ = 0.0f;
}

template <class Axis>
int32_t CAxisSwitch<Axis>::framesIn(const CBitmap* filmstrip, int32_t frameExtent)
{
    return filmstrip && frameExtent > 0 ? Axis::imageExtent(*filmstrip) / frameExtent : 0;
}

template <class Axis>
void CAxisSwitch<Axis>::paint(CDrawSurface* surface)
{
    if (surface && backdrop) {
        // Adding a half rounds to the nearest frame: with 3 positions, value 0.5 gives 2 * 0.5 +
        // 0.5 = 1.5, hence frame 1.
        const int32_t frame = truncated(float(positions_ - 1) * value + 0.5f);
        drawPicture(*surface, backdrop, bounds, Axis::frameOrigin(frame * frameExtent));
    }
    markForRedraw(false);
}

template <class Axis>
void CAxisSwitch<Axis>::onClick(CDrawSurface* surface, CPosition where, int32_t buttons)
{
    if (!startsGesture(buttons, surface, Axis::kHookBeforeButtonTest))
        return;
    if (resetOnControlClick(surface, buttons))
        return;
    // Taken after startsGesture, which may have replaced unknown buttons with the ones actually
    // held.
    const int32_t gestureButtons = buttons;
    const int32_t span = Axis::bandSpan(bounds, frameExtent);
    editBegins();
    CPosition position = where;
    do {
        // A switch without extent has one band; the division must not trap.
        const int64_t band =
            span > 0 ? int64_t(double(Axis::along(position) - Axis::start(bounds)) * double(positions_) / double(span))
                     : 0;
        // With 3 positions over 90 pixels, an offset of 50 gives band 1 and value 0.5; an offset
        // of 100 gives band 3 and 1.5, clamped to 1.
        value = float(band) / float(positions_ - 1);
        if (value > 1.0f)
            value = 1.0f;
        else if (value < 0.0f)
            value = 0.0f;
        reportIfChanged(surface);
        cursorPosition(surface, position);
        pumpIdle();
        // Pressing or releasing any modifier ends the gesture too.
    } while (trackedButtons() == gestureButtons);
    editEnds();
}

// The member bodies live here, so a switch along another axis needs its own line here to link.
template class CAxisSwitch<HorizontalSwitchAxis>;
template class CAxisSwitch<VerticalSwitchAxis>;
