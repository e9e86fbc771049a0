/*
 * Flips a value between 0 and 1 on a press and draws the matching half of its filmstrip.
 */
#include "gui/COnOffButton.h"

#include "gui/CBitmap.h"

#include <cmath>

COnOffButton::COnOffButton(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* filmstrip)
    : CControl(bounds, listener, tag, filmstrip)
{
}

bool COnOffButton::isKindOf(const char* className)
{
    return classNameIs(className, "COnOffButton") || CControl::isKindOf(className);
}

void COnOffButton::paint(CDrawSurface* surface)
{
    if (surface && backdrop) {
        // Anything but exactly 0, not-a-number included, shows "on".
        const CPosition source(0, value == 0.0f ? 0 : backdrop->imageHeight() / 2);
        drawPicture(*surface, backdrop, bounds, source);
    }
    markForRedraw(false);
}

void COnOffButton::onClick(CDrawSurface* surface, CPosition, int32_t buttons)
{
    if (!startsGesture(buttons, surface))
        return;
    // The whole part decides: 0.4 counts as 0 and becomes 1, while 1 becomes 0. This happens even
    // without a listener; the edit bracket does not.
    value = std::trunc(value) != 0.0f ? 0.0f : 1.0f;
    pumpIdle();
    if (listener) {
        editBegins();
        listener->controlValueChanged(surface, this);
        editEnds();
    }
}
