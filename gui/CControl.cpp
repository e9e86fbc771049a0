/*
 * Keeps a control's value, lets clicks, wheel and arrow keys change it, and tells the listener and
 * the host about it. A gesture passes startsGesture, changes value_ and reports through
 * reportIfChanged or reportAlways, with editBegins and editEnds around it. A change is found by
 * comparing value_ with drawnValue_, so the report must come before anything makes the two equal,
 * as markForRedraw(false) does. While a button is held, trackedButtons supplies its state and
 * drops to 0 once the frame has closed.
 */
#include "gui/CControl.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/MouseButtons.h"
#include "host/KeyCodeRecord.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr int32_t kShortestSecondClickDelayMs = 250;
// Matched as a whole, so Shift or a second button held as well prevents the reset.
constexpr int32_t kResetButtons = kButtonLeft | kModifierControl;

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

float arrowKeyDirection(uint8_t virtualKey)
{
    switch (virtualKey) {
    case kKeyArrowLeft:
    case kKeyArrowDown:
        return -1.0f;
    case kKeyArrowUp:
    case kKeyArrowRight:
        return 1.0f;
    default:
        return 0.0f;
    }
}

int32_t CControl::truncated(double value)
{
    if (!(value == value))
        return 0;
    return int32_t(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
}

CControl::CControl(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* backdrop)
    : CView(bounds), listener_(listener), tag_(tag)
{
    setBackdrop(backdrop);
    seeThrough_ = false;
    mouseEnabled_ = true;
    // A system setting of 200 ms is raised to 250, while 500 stays 500.
    secondClickDelayMs_ = std::max(int32_t(GetDoubleClickTime()), kShortestSecondClickDelayMs);
}

bool CControl::needsRedraw()
{
    // A value that is not a number never equals anything, so it always counts as changed.
    if (drawnValue_ != value_)
        return true;
    return CView::needsRedraw();
}

// Marking works by moving drawnValue_ away from value_: a value of 0.4 gets -1, but a value of
// exactly -1 gets 0, because -1 would make the two equal and hide the mark.
void CControl::markForRedraw(bool dirty)
{
    CView::markForRedraw(dirty);
    if (dirty)
        drawnValue_ = sameBits(value_, -1.0f) ? 0.0f : -1.0f;
    else
        drawnValue_ = value_;
}

bool CControl::isKindOf(const char* className)
{
    return classNameIs(className, "CControl") || CView::isKindOf(className);
}

void CControl::pumpIdle()
{
    if (frame_)
        frame_->runIdle();
}

void CControl::assignValue(float value)
{
    value_ = value;
}

float CControl::currentValue()
{
    return value_;
}

void CControl::setLowest(float value)
{
    lowest_ = value;
}

float CControl::lowest()
{
    return lowest_;
}

void CControl::setHighest(float value)
{
    highest_ = value;
}

float CControl::highest()
{
    return highest_;
}

void CControl::setDrawnValue(float value)
{
    drawnValue_ = value;
}

float CControl::drawnValue()
{
    return drawnValue_;
}

void CControl::setResetValue(float value)
{
    resetValue_ = value;
}

float CControl::resetValue()
{
    return resetValue_;
}

void CControl::assignTag(int32_t tag)
{
    tag_ = tag;
}

// A tag below 0 is no parameter: the host never hears of edits of it.
void CControl::editBegins()
{
    if (frame_ && tag_ >= 0)
        frame_->editStarted(tag_);
}

// Tests the same conditions as editBegins, so the two stay paired as long as frame and tag do not
// change in between.
void CControl::editEnds()
{
    if (frame_ && tag_ >= 0)
        frame_->editEnded(tag_);
}

void CControl::setBackdropShift(const CPosition& point)
{
    backdropShift_ = point;
}

void CControl::shiftBackdropToBounds()
{
    backdropShift_ = bounds_.topLeft();
}

void CControl::setWheelStep(float step)
{
    wheelStep_ = step;
}

float CControl::wheelStep()
{
    return wheelStep_;
}

void CControl::clampValue()
{
    if (value_ > highest_)
        value_ = highest_;
    else if (value_ < lowest_)
        value_ = lowest_;
}

// The click counts as taken even when the value was already the reset value; the host then gets a
// bracket with no change in it.
bool CControl::resetOnControlClick(CDrawSurface* surface, int32_t buttons)
{
    if (buttons != kResetButtons)
        return false;
    editBegins();
    value_ = resetValue();
    reportIfChanged(surface);
    editEnds();
    return true;
}

// With a delay of 500, clicks at 1000 and 1400 make a pair because 1500 > 1400; a click at 1500
// starts a new pair instead. A completed pair stores 0, so a third quick click counts as a first
// one.
bool CControl::isSecondClick()
{
    const int32_t now = frame_ ? int32_t(frame_->tickCount()) : 0;
    if (lastClickTime_ > 0 && lastClickTime_ + secondClickDelayMs_ > now) {
        lastClickTime_ = 0;
        return true;
    }
    lastClickTime_ = now;
    return false;
}

bool CControl::startsGesture(int32_t& buttons, CDrawSurface* surface, bool hookBeforeButtonTest)
{
    if (!isMouseEnabled())
        return false;
    // The buttons go back to the caller through the reference, so its later tests see the state
    // that was read here.
    if (buttons == kButtonsUnknown)
        buttons = CDrawSurface::readButtons();
    const auto hookTakesClick = [&] {
        return listener_ && (buttons & kModifierMask) != 0 &&
               listener_->controlClickedWithModifiers(surface, this, buttons) != 0;
    };
    if (hookBeforeButtonTest && hookTakesClick())
        return false;
    if (!(buttons & kButtonLeft))
        return false;
    if (!hookBeforeButtonTest && hookTakesClick())
        return false;
    return true;
}

bool CControl::frameClosed()
{
    return frame_ && !frame_->isOpen();
}

int32_t CControl::trackedButtons()
{
    if (frameClosed())
        return 0;
    return CDrawSurface::readButtons();
}

void CControl::reportIfChanged(CDrawSurface* surface)
{
    if (needsRedraw() && listener_)
        listener_->controlValueChanged(surface, this);
}

void CControl::reportAlways(CDrawSurface* surface)
{
    if (listener_)
        listener_->controlValueChanged(surface, this);
}

// Clamping precedes the comparison: 0.95 plus 0.1 becomes 1, and a further step up from a painted
// 1 changes nothing and stays silent.
void CControl::stepValue(CDrawSurface* surface, float step)
{
    value_ += step;
    clampValue();
    if (needsRedraw() && listener_) {
        editBegins();
        listener_->controlValueChanged(surface, this);
        editEnds();
    }
}

bool CControl::stepByWheel(CDrawSurface* surface, float distance)
{
    if (!isMouseEnabled())
        return false;
    float step = distance * wheelStep_;
    if (CDrawSurface::readButtons() & kModifierShift)
        step *= 0.1f;
    stepValue(surface, step);
    return true;
}

// Answers -1 for a key it does not use and 1 for an arrow key, even when the value is already at
// its limit. The listener gets a null surface here.
int32_t CControl::stepByArrowKey(const KeyCodeRecord& key)
{
    const float direction = arrowKeyDirection(key.keyVirtual);
    if (direction == 0.0f)
        return -1;
    float step = direction * wheelStep_;
    if (key.keyModifiers & kKeyModifierShift)
        step *= 0.1f;
    stepValue(nullptr, step);
    return 1;
}

void CControl::drawPicture(CDrawSurface& surface, CBitmap* bitmap, const CRectangle& destination,
                           const CPosition& source)
{
    if (!bitmap)
        return;
    if (isSeeThrough())
        bitmap->blitKeyed(surface, destination, source);
    else
        bitmap->blit(surface, destination, source);
}
