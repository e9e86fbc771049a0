/*
 * Draws a two-picture button and runs its press as one blocking loop inside onClick, which returns
 * only after the mouse button is up and the value is back at 0.
 */
#include "gui/CKickButton.h"

#include "gui/CDrawSurface.h"
#include "gui/MouseButtons.h"

CKickButton::CKickButton(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* filmstrip,
                         const CPosition& pictureOffset)
    : CKickButton(bounds, listener, tag, bounds.extentY(), filmstrip, pictureOffset)
{
}

CKickButton::CKickButton(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t frameHeight,
                         CBitmap* filmstrip, const CPosition& pictureOffset)
    : CControl(bounds, listener, tag, filmstrip), pictureOffset(pictureOffset), frameHeight_(frameHeight)
{
}

bool CKickButton::isKindOf(const char* className)
{
    return classNameIs(className, "CKickButton") || CControl::isKindOf(className);
}

void CKickButton::paint(CDrawSurface* surface)
{
    clampValue();
    if (surface && backdrop) {
        CPosition source = pictureOffset;
        // Any value but 0 shows the second picture, one frame height further down the filmstrip.
        if (value != 0.0f)
            source.translate(0, frameHeight_);
        drawPicture(*surface, backdrop, bounds, source);
    }
    markForRedraw(false);
}

void CKickButton::onClick(CDrawSurface* surface, CPosition where, int32_t buttons)
{
    if (!startsGesture(buttons, surface, true))
        return;
    const float start = value;
    // The pressed value is the opposite of the start: 1 from 0, and 0 from anything else.
    const float pressed = start == 0.0f ? 1.0f : 0.0f;
    editBegins();
    if (trackedButtons() == kButtonLeft) {
        CPosition position = where;
        do {
            // Dragging out restores the start value and dragging back in presses again.
            value = position.liesWithin(bounds) ? pressed : start;
            reportIfChanged(surface);
            cursorPosition(surface, position);
            pumpIdle();
        } while (trackedButtons() == kButtonLeft);
    } else {
        // The button was already let go: the press still counts once.
        value = value == 0.0f ? 1.0f : 0.0f;
        reportAlways(surface);
    }
    // Both paths end here, so a quick click from 0 reports 1 and then 0 before the edit is closed.
    value = 0.0f;
    reportAlways(surface);
    editEnds();
}
