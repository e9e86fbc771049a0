/*
 * A click on the lit lamp sets the value to 0 and reports it, while paint fills the bounds in the
 * colour that isLit picks from the value.
 */
#include "gui/CClipMark.h"

#include "gui/CDrawSurface.h"
#include "gui/MouseButtons.h"

CClipMark::CClipMark(const CRectangle& bounds, CValueListener* listener, int32_t tag, const CColor& lit,
                     const CColor& dark)
    : CControl(bounds, listener, tag, nullptr), litColour(lit), darkColour(dark)
{
}

bool CClipMark::isKindOf(const char* className)
{
    return classNameIs(className, "CClipMark") || CControl::isKindOf(className);
}

void CClipMark::paint(CDrawSurface* surface)
{
    if (surface) {
        const CColor& colour = isLit() ? litColour : darkColour;
        surface->setBrushColour(colour);
        surface->setPenColour(colour);
        // The fill starts one pixel in from the top-left corner it is given.
        surface->paintRect(CRectangle(bounds.left - 1, bounds.top - 1, bounds.right, bounds.bottom));
    }
    markForRedraw(false);
}

void CClipMark::onClick(CDrawSurface* surface, CPosition, int32_t buttons)
{
    // startsGesture is not used here, so the listener's modifier hook is not asked and a left
    // click with a modifier darkens the lamp too.
    if (!isMouseEnabled())
        return;
    if (buttons == kButtonsUnknown)
        buttons = CDrawSurface::readButtons();
    if (!(buttons & kButtonLeft) || !isLit())
        return;
    value = 0.0f;
    reportIfChanged(surface);
}
