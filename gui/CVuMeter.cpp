#include "gui/CVuMeter.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"
#include "gui/COffscreenSurface.h"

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
    if (buffer)
        buffer->release();
    buffer = nullptr;
}

void CVuMeter::createBuffer()
{
    buffer = new COffscreenSurface(frame, bounds.extentX(), bounds.extentY(), kBlackCColor);
    litRect = CRectangle(0, 0, bounds.extentX(), bounds.extentY());
    unlitRect = litRect;
}

bool CVuMeter::attachedTo(CViewContainer* container)
{
    releaseBuffer();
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
        const int32_t lit = truncated(leds * shown + 0.5f);
        const int32_t x = truncated(float(onBitmap->imageWidth()) * (float(lit) / leds));
        unlitRect.left = x + shiftX;
        litRect.right = x + shiftX;
        unlitSource = CPosition(x, 0);
        litSource = CPosition(0, 0);
    } else {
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
    if (ownBufferFlag)
        buffer->blitTo(*surface, bounds, CPosition(0, 0));
    markForRedraw(false);
}
