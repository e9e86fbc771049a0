/*
 * Shows a value from 0 to 1 by copying one frame out of a vertical filmstrip.
 */
#include "gui/CMovieBitmap.h"

#include "gui/CBitmap.h"

CMovieBitmap::CMovieBitmap(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* filmstrip,
                           const CPosition& pictureOffset)
    : CMovieBitmap(bounds, listener, tag,
                   filmstrip && bounds.extentY() > 0 ? filmstrip->imageHeight() / bounds.extentY() : 0,
                   bounds.extentY(), filmstrip, pictureOffset)
{
}

CMovieBitmap::CMovieBitmap(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t frameCount,
                           int32_t frameHeight, CBitmap* filmstrip, const CPosition& pictureOffset)
    : CControl(bounds, listener, tag, filmstrip), pictureOffset(pictureOffset), frameCount_(frameCount),
      frameHeight_(frameHeight)
{
}

bool CMovieBitmap::isKindOf(const char* className)
{
    return classNameIs(className, "CMovieBitmap") || CControl::isKindOf(className);
}

void CMovieBitmap::paint(CDrawSurface* surface)
{
    // The cap is written back to the value itself, not just to the drawing.
    if (value > 1.0f)
        value = 1.0f;
    if (surface && backdrop) {
        CPosition source = pictureOffset;
        if (value > 0.0f)
            source.translate(0, truncated(float(frameCount_ - 1) * value + 0.5f) * frameHeight_);
        drawPicture(*surface, backdrop, bounds, source);
    }
    markForRedraw(false);
}
