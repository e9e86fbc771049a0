/*
 * Renders the envelope into a pixel buffer when the view is built or its shape changes, so that
 * painting merely copies the finished picture.
 */
#include "gui/CEnvelopeView.h"

#include "gui/CDrawSurface.h"

CEnvelopeView::CEnvelopeView(const CRectangle& bounds) : CView(bounds)
{
    drawEnvelopePicture(shownShape, colours, bounds.extentX(), bounds.extentY(), pixels);
}

bool CEnvelopeView::isKindOf(const char* className)
{
    return classNameIs(className, "CEnvelopeView") || CView::isKindOf(className);
}

void CEnvelopeView::setShape(const EnvelopeShape& shape)
{
    if (shape == shownShape)
        return;
    shownShape = shape;
    drawEnvelopePicture(shownShape, colours, bounds.extentX(), bounds.extentY(), pixels);
    markForRedraw(true);
}

void CEnvelopeView::paint(CDrawSurface* surface)
{
    const int32_t width = bounds.extentX();
    const int32_t height = bounds.extentY();
    // The buffer was sized for the bounds at the last rendering. If its pixel count no longer fits
    // them, nothing is copied, which keeps the read inside the buffer.
    if (surface && width > 0 && height > 0 && pixels.size() == size_t(width) * size_t(height))
        surface->drawPixels(pixels.data(), width, height, bounds.topLeft());
    markForRedraw(false);
}
