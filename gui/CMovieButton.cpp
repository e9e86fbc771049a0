/*
 * Tracks a press on a two-frame toggle, previewing the other state while the cursor is inside and
 * restoring the old one outside. What the last pass of the loop set is what remains.
 */
#include "gui/CMovieButton.h"

#include "gui/CDrawSurface.h"

CMovieButton::CMovieButton(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* filmstrip,
                           const CPosition& pictureOffset)
    : CMovieButton(bounds, listener, tag, bounds.extentY(), filmstrip, pictureOffset)
{
}

CMovieButton::CMovieButton(const CRectangle& bounds, CValueListener* listener, int32_t tag, int32_t frameHeight,
                           CBitmap* filmstrip, const CPosition& pictureOffset)
    : CControl(bounds, listener, tag, filmstrip), pictureOffset(pictureOffset), frameHeight_(frameHeight)
{
    lastState_ = value;
}

bool CMovieButton::isKindOf(const char* className)
{
    return classNameIs(className, "CMovieButton") || CControl::isKindOf(className);
}

void CMovieButton::paint(CDrawSurface* surface)
{
    clampValue();
    // The upper frame stands for 0, the one below it for anything else.
    if (surface && backdrop)
        drawPicture(*surface, backdrop, bounds, CPosition(0, value != 0.0f ? frameHeight_ : 0));
    lastState_ = value;
    markForRedraw(false);
}

void CMovieButton::onClick(CDrawSurface* surface, CPosition where, int32_t buttons)
{
    if (!startsGesture(buttons, surface, true))
        return;
    const int32_t gestureButtons = buttons;
    const float start = value;
    const float toggled = start == 0.0f ? 1.0f : 0.0f;
    editBegins();
    // If the buttons are already up there is nothing to track, so the press counts as one plain
    // toggle.
    if (trackedButtons() != 0) {
        CPosition position = where;
        do {
            value = position.liesWithin(bounds) ? toggled : start;
            reportIfChanged(surface);
            cursorPosition(surface, position);
            // The loop needs the exact state from the press, so another button or a changed
            // modifier ends it as a release does.
            pumpIdle();
        } while (trackedButtons() == gestureButtons);
    } else {
        value = value == 0.0f ? 1.0f : 0.0f;
        reportAlways(surface);
    }
    editEnds();
    lastState_ = value;
}
