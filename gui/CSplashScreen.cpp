/*
 * Switches a picture on and off by clicks. While it is shown, the control is the frame's modal
 * view, and both its bounds and its click area are the splash rectangle; hiding restores the saved
 * ones and ends the modal state.
 */
#include "gui/CSplashScreen.h"

#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/MouseButtons.h"

CSplashScreen::CSplashScreen(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* picture,
                             const CRectangle& splashRect, const CPosition& pictureOffset)
    : CControl(bounds, listener, tag, picture), splashRect_(splashRect), pictureOffset_(pictureOffset)
{
}

CSplashScreen::~CSplashScreen() = default;

bool CSplashScreen::isKindOf(const char* className)
{
    return classNameIs(className, "CSplashScreen") || CControl::isKindOf(className);
}

void CSplashScreen::paint(CDrawSurface* surface)
{
    if (surface && value_ != 0.0f && backdrop_)
        drawPicture(*surface, backdrop_, splashRect_, pictureOffset_);
    markForRedraw(false);
}

bool CSplashScreen::hits(CPosition where, int32_t buttons)
{
    // Tests the click area, not the bounds, so onClick and hideSplash must change both together.
    // Other buttons may be down as well as the left one.
    return where.liesWithin(clickArea_) && (buttons & kButtonLeft);
}

void CSplashScreen::onClick(CDrawSurface* surface, CPosition, int32_t buttons)
{
    if (!startsGesture(buttons, surface))
        return;
    value_ = value_ == 0.0f ? 1.0f : 0.0f;
    if (value_ != 0.0f) {
        if (frame_ && frame_->beginModal(this)) {
            // Both ways of hiding read savedRect_, so it must be taken before the bounds are
            // overwritten.
            savedRect_ = bounds_;
            bounds_ = splashRect_;
            clickArea_ = splashRect_;
            if (listener_)
                listener_->controlValueChanged(surface, this);
        }
        markForRedraw(true);
    } else {
        // The small rectangle is back before the listener is told, while the modal state ends only
        // afterwards.
        bounds_ = savedRect_;
        clickArea_ = savedRect_;
        if (listener_)
            listener_->controlValueChanged(surface, this);
        if (frame_) {
            frame_->markForRedraw(true);
            frame_->beginModal(nullptr);
        }
    }
}

// Hides the picture from code; unlike a click, this does not tell the listener.
void CSplashScreen::hideSplash()
{
    markForRedraw(true);
    bounds_ = savedRect_;
    clickArea_ = savedRect_;
    value_ = 0.0f;
    if (frame_ && frame_->modalView() == this) {
        frame_->beginModal(nullptr);
        // The picture covered the whole frame: everything under it is drawn again now.
        frame_->repaintNow();
    }
}
