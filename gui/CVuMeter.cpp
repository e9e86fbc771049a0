/*
 * Draws a level meter by splitting its rectangle at a whole LED and filling one part from the lit
 * picture, the other from the unlit one. Each paint first works out the level to show, which rises
 * at once but falls by a fixed step, then moves the split and draws, through a buffer if that is
 * switched on. Attaching resets the level and the rectangles.
 */
#include "gui/CVuMeter.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"
#include "gui/COffscreenSurface.h"

CVuMeter::CVuMeter(const CRectangle& bounds, CBitmap* onBitmap, CBitmap* offBitmap, int32_t ledCount, int32_t style)
    : CControl(bounds, nullptr, 0, nullptr), ledCount_(ledCount), style_(style), litRect_(bounds),
      unlitRect_(bounds)
{
    if (onBitmap)
        onBitmap->retain();
    onBitmap_ = onBitmap;
    if (offBitmap)
        offBitmap->retain();
    offBitmap_ = offBitmap;
}

CVuMeter::~CVuMeter()
{
    releaseBuffer();
    if (onBitmap_)
        onBitmap_->release();
    if (offBitmap_)
        offBitmap_->release();
}

bool CVuMeter::isKindOf(const char* className)
{
    return classNameIs(className, "CVuMeter") || CControl::isKindOf(className);
}

void CVuMeter::setDecay(float decay)
{
    decay_ = decay;
}

void CVuMeter::markForRedraw(bool dirty)
{
    CView::markForRedraw(dirty);
}

void CVuMeter::releaseBuffer()
{
    if (buffer_)
        buffer_->release();
    buffer_ = nullptr;
}

void CVuMeter::createBuffer()
{
    buffer_ = new COffscreenSurface(frame_, bounds_.extentX(), bounds_.extentY(), kBlackCColor);
    // The buffer has its own origin, so the rectangles start at zero here and at the bounds
    // otherwise.
    litRect_ = CRectangle(0, 0, bounds_.extentX(), bounds_.extentY());
    unlitRect_ = litRect_;
}

bool CVuMeter::attachedTo(CViewContainer* container)
{
    releaseBuffer();
    painted_ = false;
    if (ownBufferFlag_) {
        createBuffer();
    } else {
        litRect_ = bounds_;
        unlitRect_ = bounds_;
    }
    return CControl::attachedTo(container);
}

bool CVuMeter::detachedFrom(CViewContainer* container)
{
    releaseBuffer();
    return CControl::detachedFrom(container);
}

void CVuMeter::paint(CDrawSurface* surface)
{
    if (!onBitmap_ || !surface)
        return;
    clampValue();
    // The first paint starts from the current value, so the meter does not fall from an old level.
    if (!painted_) {
        drawnValue_ = value_;
        painted_ = true;
    }
    // With 0.8 drawn last, a decay of 0.1 and a value of 0.3, successive paints show 0.7, 0.6 and
    // so on down to 0.3.
    float shown = drawnValue_ - decay_;
    if (shown < value_)
        shown = value_;
    drawnValue_ = shown;

    if (ownBufferFlag_ && !buffer_)
        createBuffer();
    CDrawSurface* drawing = ownBufferFlag_ ? static_cast<CDrawSurface*>(buffer_) : surface;
    const int32_t shiftX = ownBufferFlag_ ? 0 : bounds_.left;
    const int32_t shiftY = ownBufferFlag_ ? 0 : bounds_.top;

    const float leds = float(ledCount_);
    CPosition litSource;
    CPosition unlitSource;
    if (style_ & kVuMeterHorizontal) {
        // Rounds to whole LEDs: 10 LEDs at 0.47 give 5 lit, so a picture 100 wide splits at x =
        // 50.
        const int32_t lit = truncated(leds * shown + 0.5f);
        const int32_t x = truncated(float(onBitmap_->imageWidth()) * (float(lit) / leds));
        unlitRect_.left = x + shiftX;
        litRect_.right = x + shiftX;
        unlitSource = CPosition(x, 0);
        litSource = CPosition(0, 0);
    } else {
        // Counts unlit LEDs from the top: with a highest value of 1, 10 LEDs at 0.3 leave 7 unlit,
        // and a picture 200 high splits at y = 140.
        const int32_t unlit = truncated((highest_ - shown) * leds + 0.5f);
        const int32_t y = truncated(float(onBitmap_->imageHeight()) * (float(unlit) / leds));
        litRect_.top = y + shiftY;
        unlitRect_.bottom = y + shiftY;
        litSource = CPosition(0, y);
        unlitSource = CPosition(0, 0);
    }

    if (offBitmap_)
        drawPicture(*drawing, offBitmap_, unlitRect_, unlitSource);
    drawPicture(*drawing, onBitmap_, litRect_, litSource);
    if (ownBufferFlag_)
        buffer_->blitTo(*surface, bounds_, CPosition(0, 0));
    markForRedraw(false);
}
