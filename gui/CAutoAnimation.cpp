/*
 * Plays a filmstrip by using the control's value as the vertical pixel offset of the frame to
 * show. The step methods only move that offset by one frame height and wrap it at the ends, so a
 * new frame appears at the next paint. A click either starts the run from the first frame or ends
 * it.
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
    : CControl(bounds, listener, tag, filmstrip), pictureOffset_(pictureOffset), frameCount_(frameCount),
      frameHeight_(frameHeight), totalHeight_(frameCount * frameHeight)
{
}

bool CAutoAnimation::isKindOf(const char* className)
{
    return classNameIs(className, "CAutoAnimation") || CControl::isKindOf(className);
}

void CAutoAnimation::startRunning()
{
    running_ = true;
}

void CAutoAnimation::stopRunning()
{
    running_ = false;
}

void CAutoAnimation::nextFrame()
{
    value_ += float(frameHeight_);
    // With 10 frames of 40 pixels, 360 steps to 400, the full height, and wraps to 0, so 360 is
    // the last offset shown.
    if (value_ >= float(totalHeight_))
        value_ = 0.0f;
}

void CAutoAnimation::previousFrame()
{
    value_ -= float(frameHeight_);
    // Stepping back from 0 wraps to the top of the last frame, 400 - 40 = 360 in a strip of ten
    // 40-pixel frames.
    if (value_ < 0.0f)
        value_ = float(totalHeight_ - frameHeight_);
}

void CAutoAnimation::paint(CDrawSurface* surface)
{
    // While stopped nothing is drawn and the control stays as dirty as it was.
    if (!running_)
        return;
    if (surface && backdrop_) {
        CPosition source = pictureOffset_;
        source.translate(0, truncated(value_));
        drawPicture(*surface, backdrop_, bounds_, source);
    }
    markForRedraw(false);
}

void CAutoAnimation::onClick(CDrawSurface* surface, CPosition, int32_t buttons)
{
    if (!startsGesture(buttons, surface))
        return;
    value_ = 0.0f;
    if (!running_) {
        startRunning();
        markForRedraw(true);
        reportAlways(surface);
    } else {
        // Painting has to come before stopping, because paint draws nothing once running_ is
        // false. The offset is already 0, so the first frame is what stays visible.
        paint(surface);
        stopRunning();
    }
}
