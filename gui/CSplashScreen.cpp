/*
 * Shows a picture over the splash rectangle as the frame's modal view and puts the control back
 * afterwards. onClick switches the value between 0 and 1; opening swaps bounds and clickArea for
 * the splash rectangle and keeps the old bounds in savedRect_, which dismiss and hideSplash
 * restore. dismiss reports the closing to the listener, while hideSplash does not.
 */
#include "gui/CSplashScreen.h"

#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/MouseButtons.h"

CSplashScreen::CSplashScreen(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* picture,
                             const CRectangle& splashRect, const CPosition& pictureOffset)
    : CControl(bounds, listener, tag, picture), splashRect_(splashRect), pictureOffset(pictureOffset)
{
}

CSplashScreen::~CSplashScreen() = default;

bool CSplashScreen::isKindOf(const char* className)
{
    return classNameIs(className, "CSplashScreen") || CControl::isKindOf(className);
}

void CSplashScreen::paint(CDrawSurface* surface)
{
    if (surface && value != 0.0f && backdrop)
        drawPicture(*surface, backdrop, splashRect_, pictureOffset);
    markForRedraw(false);
}

bool CSplashScreen::hits(CPosition where, int32_t buttons)
{
    if (!(buttons & kButtonLeft))
        return false;
    // While shown, the button that opened the picture closes it as well as the picture does.
    return where.liesWithin(clickArea) || (value != 0.0f && where.liesWithin(savedRect_));
}

void CSplashScreen::dismiss(CDrawSurface* surface)
{
    if (value == 0.0f)
        return;
    // Value and geometry are set back before the listener is called, so it sees the control
    // already closed.
    value = 0.0f;
    bounds = savedRect_;
    clickArea = savedRect_;
    if (listener)
        listener->controlValueChanged(surface, this);
    if (frame) {
        frame->markForRedraw(true);
        frame->beginModal(nullptr);
    }
}

void CSplashScreen::onClick(CDrawSurface* surface, CPosition, int32_t buttons)
{
    if (!startsGesture(buttons, surface))
        return;
    value = value == 0.0f ? 1.0f : 0.0f;
    if (value != 0.0f) {
        if (frame && frame->beginModal(this)) {
            // The bounds must be saved before they are overwritten, since closing restores them
            // from savedRect_.
            savedRect_ = bounds;
            bounds = splashRect_;
            clickArea = splashRect_;
            if (listener)
                listener->controlValueChanged(surface, this);
        }
        markForRedraw(true);
    } else {
        // dismiss returns at once on value 0, so the switch to 0 above is undone first.
        value = 1.0f;
        dismiss(surface);
    }
}

void CSplashScreen::hideSplash()
{
    markForRedraw(true);
    bounds = savedRect_;
    clickArea = savedRect_;
    value = 0.0f;
    // Another view's modal state is left alone.
    if (frame && frame->modalView() == this) {
        frame->beginModal(nullptr);
        // The picture covered the whole frame: everything under it is drawn again now.
        frame->repaintNow();
    }
}
