/*
 * Drives a two-picture button whose value lasts only as long as the press. The click loop sets
 * value_ from whether the cursor is inside the bounds, and painting picks the picture from that
 * value. Every accepted click runs between editBegins and editEnds.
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
    : CControl(bounds, listener, tag, filmstrip), pictureOffset_(pictureOffset), frameHeight_(frameHeight)
{
}

bool CKickButton::isKindOf(const char* className)
{
    return classNameIs(className, "CKickButton") || CControl::isKindOf(className);
}

void CKickButton::paint(CDrawSurface* surface)
{
    clampValue();
    if (surface && backdrop_) {
        CPosition source = pictureOffset_;
        // Any value other than 0 shows the second picture, one frame height below the first.
        if (value_ != 0.0f)
            source.translate(0, frameHeight_);
        drawPicture(*surface, backdrop_, bounds_, source);
    }
    markForRedraw(false);
}

void CKickButton::onClick(CDrawSurface* surface, CPosition where, int32_t buttons)
{
    if (!startsGesture(buttons, surface, true))
        return;
    const float start = value_;
    // Pressing inverts the starting value, so a control that starts at anything but 0 reports 0
    // while held.
    const float pressed = start == 0.0f ? 1.0f : 0.0f;
    editBegins();
    if (trackedButtons() == kButtonLeft) {
        CPosition position = where;
        do {
            // Dragging out of the bounds restores the starting value, and dragging back in presses
            // again.
            value_ = position.liesWithin(bounds_) ? pressed : start;
            reportIfChanged(surface);
            cursorPosition(surface, position);
            pumpIdle();
        } while (trackedButtons() == kButtonLeft);
    } else {
        // The button was already let go: the press still counts once.
        value_ = value_ == 0.0f ? 1.0f : 0.0f;
        reportAlways(surface);
    }
    // The reset is reported even when value_ is already 0, and before the edit ends so that it
    // belongs to the same gesture.
    value_ = 0.0f;
    reportAlways(surface);
    editEnds();
}
