/*
 * Plays a filmstrip whose value is the pixel offset of the frame to show. nextFrame and
 * previousFrame move it by one frame height, which makes the control dirty until paint copies that
 * frame. Clicks toggle running, without which paint does nothing.
 */
#include "gui/CAutoAnimation.h"

#include "gui/CBitmap.h"

CAutoAnimation::CAutoAnimation(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* filmstrip,
                               const CPosition& pictureOffset)
    : CAutoAnimation(bounds, listener, tag,
                     filmstrip && bounds.extentY() > 0 ? filmstrip->imageHeight() / bounds.extentY() : 0,
                     bounds.extentY(), filmstrip, pictureOffset)
{
}

CAutoAnimation::CAutoAnimation(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t frameCount,
                               int32_t frameHeight, CBitmap* filmstrip, const CPosition& pictureOffset)
    : CControl(bounds, listener, tag, filmstrip), pictureOffset(pictureOffset), frameCount_(frameCount),
      frameHeight_(frameHeight), totalHeight(frameCount * frameHeight)
{
}

bool CAutoAnimation::isKindOf(const char* className)
{
    return classNameIs(className, "CAutoAnimation") || CControl::isKindOf(className);
}

void CAutoAnimation::startRunning()
{
    running = true;
}

void CAutoAnimation::stopRunning()
{
    running = false;
}

void CAutoAnimation::nextFrame()
{
    // With 4 frames of 30 pixels the offsets run 0, 30, 60, 90; the next step reaches 120, the
    // total height, and wraps to 0.
    value += float(frameHeight_);
    if (value >= float(totalHeight))
        value = 0.0f;
}

void CAutoAnimation::previousFrame()
{
    value -= float(frameHeight_);
    if (value < 0.0f)
        value = float(totalHeight - frameHeight_);
}

void CAutoAnimation::paint(CDrawSurface* surface)
{
    // While stopped nothing is drawn and the control stays as dirty as it was.
    if (!running)
        return;
    if (surface && backdrop) {
        CPosition source = pictureOffset;
        source.translate(0, truncated(value));
        drawPicture(*surface, backdrop, bounds, source);
    }
    markForRedraw(false);
}

void CAutoAnimation::onClick(CDrawSurface* surface, CPosition, int32_t buttons)
{
    if (!startsGesture(buttons, surface))
        return;
    value = 0.0f;
    if (!running) {
        startRunning();
        // The value may already have been 0 when last drawn, so the comparison with the drawn
        // value alone might not bring a redraw.
        markForRedraw(true);
        reportAlways(surface);
    } else {
        // Painting must come before stopping: once running is false, paint returns without drawing
        // and the rewound first frame would not appear.
        paint(surface);
        stopRunning();
    }
}
