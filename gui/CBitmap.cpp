/*
 * Both draws pass the copy on to the surface, plain or keyed by the last argument; an empty bitmap
 * draws nothing.
 */
#include "gui/CBitmap.h"

#include "gui/CDrawSurface.h"

void CBitmap::blit(CDrawSurface& surface, const CRectangle& rect, const CPosition& source)
{
    if (hasImage())
        surface.drawBitmap(*this, rect, source, false);
}

void CBitmap::blitKeyed(CDrawSurface& surface, const CRectangle& rect, const CPosition& source)
{
    if (hasImage())
        surface.drawBitmap(*this, rect, source, true);
}
