/*
 * Paints a level as whole LEDs by cutting one picture of lit LEDs and one of unlit LEDs at the
 * same edge. Attaching sets up the two target rectangles, and each painting moves only the edge
 * between them. The drawn value carries over from one painting to the next, which is what makes a
 * falling level sink in steps. With a buffer of its own, the meter draws in coordinates starting
 * at zero and copies the result to the surface at the end.
 */
#include "gui/CVuMeter.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"
#include "gui/COffscreenSurface.h"

// The meter takes its own reference on each bitmap and returns it in the destructor. Either may be
// null: without the lit picture nothing is painted, and without the unlit one that part of the
// surface is left as it was.
CVuMeter::CVuMeter(const CRectangle& bounds, CBitmap* onBitmap, CBitmap* offBitmap, int32_t ledCount, int32_t style)
    : CControl(bounds, nullptr, 0, nullptr), ledCount_(ledCount), style(style), litRect(bounds), unlitRect(bounds)
{
    if (onBitmap)
        onBitmap->retain();
    this->onBitmap = onBitmap;
    if (offBitmap)
        offBitmap->retain();
    this->offBitmap = offBitmap;
}

CVuMeter::~CVuMeter()
{
    releaseBuffer();
    if (onBitmap)
        onBitmap->release();
    if (offBitmap)
        offBitmap->release();
}

bool CVuMeter::isKindOf(const char* className)
{
    return classNameIs(className, "CVuMeter") || CControl::isKindOf(className);
}

// The decay is an amount of level per painting, not per unit of time, so the speed of the fall
// depends on how often the meter is painted.
void CVuMeter::setDecay(float decay)
{
    decay_ = decay;
}

void CVuMeter::setHeldValue(float held)
{
    if (held != heldLevel)
        markForRedraw(true);
    heldLevel = held;
}

void CVuMeter::markForRedraw(bool dirty)
{
    CView::markForRedraw(dirty);
}

void CVuMeter::releaseBuffer()
{
    if (buffer)
        buffer->release();
    buffer = nullptr;
}

void CVuMeter::createBuffer()
{
    buffer = new COffscreenSurface(frame, bounds.extentX(), bounds.extentY(), kBlackCColor);
    // Inside the buffer the meter's corner is (0, 0), so the rectangles must not keep the position
    // held in the bounds.
    litRect = CRectangle(0, 0, bounds.extentX(), bounds.extentY());
    unlitRect = litRect;
}

bool CVuMeter::attachedTo(CViewContainer* container)
{
    releaseBuffer();
    // A meter attached again starts at its current level instead of sinking from what it showed
    // before.
    painted = false;
    if (ownBufferFlag) {
        createBuffer();
    } else {
        litRect = bounds;
        unlitRect = bounds;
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
    if (!onBitmap || !surface)
        return;
    clampValue();
    if (!painted) {
        drawnValue_ = value;
        painted = true;
    }
    // A drop from 1.0 to 0.25 with a decay of 0.1 shows about 0.9, 0.8 and so on down to 0.3, then
    // 0.25. A rise passes the comparison below at once and shows in full.
    float shown = drawnValue_ - decay_;
    if (shown < value)
        shown = value;
    drawnValue_ = shown;

    if (ownBufferFlag && !buffer)
        createBuffer();
    CDrawSurface* drawing = ownBufferFlag ? static_cast<CDrawSurface*>(buffer) : surface;
    const int32_t shiftX = ownBufferFlag ? 0 : bounds.left;
    const int32_t shiftY = ownBufferFlag ? 0 : bounds.top;

    const float leds = float(ledCount_);
    CPosition litSource;
    CPosition unlitSource;
    if (style & kVuMeterHorizontal) {
        // Rounding to a count first keeps the edge between LEDs. With 10 LEDs, a level of 0.5 and
        // a picture 200 wide, 5 are lit and x is 100. Each source starts where its rectangle does,
        // so the LEDs line up in both pictures.
        const int32_t lit = truncated(leds * shown + 0.5f);
        const int32_t x = truncated(float(onBitmap->imageWidth()) * (float(lit) / leds));
        unlitRect.left = x + shiftX;
        litRect.right = x + shiftX;
        unlitSource = CPosition(x, 0);
        litSource = CPosition(0, 0);
    } else {
        // An upright meter fills from the bottom, so the unlit LEDs are counted down from the top.
        const int32_t unlit = truncated((highest_ - shown) * leds + 0.5f);
        const int32_t y = truncated(float(onBitmap->imageHeight()) * (float(unlit) / leds));
        litRect.top = y + shiftY;
        unlitRect.bottom = y + shiftY;
        litSource = CPosition(0, y);
        unlitSource = CPosition(0, 0);
    }

    if (offBitmap)
        drawPicture(*drawing, offBitmap, unlitRect, unlitSource);
    drawPicture(*drawing, onBitmap, litRect, litSource);
    paintHeldLed(*drawing, shown, shiftX, shiftY);
    if (ownBufferFlag)
        buffer->blitTo(*surface, bounds, CPosition(0, 0));
    markForRedraw(false);
}

// Must run after the two pictures are drawn, because its LED goes on top of the unlit part.
void CVuMeter::paintHeldLed(CDrawSurface& drawing, float shown, int32_t shiftX, int32_t shiftY)
{
    const float leds = float(ledCount_);
    const float held = heldLevel > highest_ ? highest_ : heldLevel;
    // Lit LEDs counted as the level's own painting counts them.
    const auto litFor = [&](float level) {
        return (style & kVuMeterHorizontal) ? truncated(leds * level + 0.5f)
                                            : ledCount_ - truncated((highest_ - level) * leds + 0.5f);
    };
    const int32_t heldLeds = litFor(held);
    // Nothing is drawn when the held LED is already within the lit run.
    if (heldLeds <= litFor(shown) || heldLeds <= 0 || ledCount_ <= 0)
        return;
    // The LED the held level tops out in, cut from the lit picture.
    if (style & kVuMeterHorizontal) {
        // With 10 LEDs on a picture 200 wide, a held level of 0.8 gives LED 8, cut from 140 to
        // 160. At a shown level of 0.5 the lit run ends at 100, so the LEDs between stay unlit.
        const int32_t from = truncated(float(onBitmap->imageWidth()) * (float(heldLeds - 1) / leds));
        const int32_t to = truncated(float(onBitmap->imageWidth()) * (float(heldLeds) / leds));
        drawPicture(drawing, onBitmap, CRectangle(from + shiftX, litRect.top, to + shiftX, litRect.bottom),
                    CPosition(from, 0));
    } else {
        // Rows count from the top: for LED 8 of 10 on a picture 200 high, the cut runs from 40 to
        // 60.
        const int32_t from = truncated(float(onBitmap->imageHeight()) * (float(ledCount_ - heldLeds) / leds));
        const int32_t to = truncated(float(onBitmap->imageHeight()) * (float(ledCount_ - heldLeds + 1) / leds));
        drawPicture(drawing, onBitmap, CRectangle(litRect.left, from + shiftY, litRect.right, to + shiftY),
                    CPosition(0, from));
    }
}
