#include "gui/CAnimKnob.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"

#include <algorithm>

CAnimKnob::CAnimKnob(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* filmstrip,
                     const CPosition& pictureOffset)
    : CKnob(bounds, listener, tag, filmstrip, nullptr, pictureOffset), frameHeight_(bounds.extentY())
{
    // A bounds without height would divide by zero; it simply has no frames.
    frameCount_ = (filmstrip && frameHeight_ > 0) ? filmstrip->imageHeight() / frameHeight_ : 0;
    pointerInset_ = 0;
}

CAnimKnob::CAnimKnob(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t frameCount,
                     int32_t frameHeight, CBitmap* filmstrip, const CPosition& pictureOffset)
    : CKnob(bounds, listener, tag, filmstrip, nullptr, pictureOffset), frameCount_(frameCount),
      frameHeight_(frameHeight)
{
    pointerInset_ = 0;
}

bool CAnimKnob::isKindOf(const char* className)
{
    return classNameIs(className, "CAnimKnob") || CKnob::isKindOf(className);
}

int32_t CAnimKnob::frameTop()
{
    // Negative values show the first frame.
    if (!(value >= 0.0f) || frameHeight_ <= 0)
        return 0;
    const int32_t last = std::max((frameCount_ - 1) * frameHeight_, 0);
    const float position = reversed ? (1.0f - value) * float(last) : value * float(last);
    // Values beyond the range show the end frames rather than reading past the strip.
    int32_t y = int32_t(std::clamp(position, 0.0f, float(last)));
    if (y < last)
        y -= y % frameHeight_;
    return y;
}

void CAnimKnob::paint(CDrawSurface* surface)
{
    if (surface && backdrop)
        drawPicture(*surface, backdrop, bounds, CPosition(0, frameTop()));
    if (surface)
        paintDimming(*surface);
    markForRedraw(false);
}
