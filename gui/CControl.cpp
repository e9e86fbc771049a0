/*
 * Keeps a control's value, decides when it is dirty, and supplies the steps that gestures are
 * built from. drawnValue_ links these: markForRedraw(false) at the end of a paint records the
 * value, and needsRedraw and reportIfChanged compare against it. A dragging control passes
 * startsGesture, calls editBegins, then sets the value, reports and pumps idle until
 * trackedButtons changes, and finishes with editEnds. Wheel and arrow keys go through stepValue,
 * which makes the whole bracket itself.
 */
#include "gui/CControl.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/GuiPlatform.h"
#include "gui/MouseButtons.h"
#include "host/KeyCodeRecord.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr int32_t kShortestSecondClickDelayMs = 250;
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
    // Not a number must be caught first: clamp would let it through, and converting it to an
    // integer is undefined.
    if (!(value == value))
        return 0;
    return int32_t(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
}

CControl::CControl(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* backdrop)
    : CView(bounds), listener(listener), tag(tag)
{
    setBackdrop(backdrop);
    seeThrough = false;
    mouseEnabled = true;
    // The platform may supply no double-click function; the delay is then the 250 ms minimum.
    const auto doubleClick = guiPlatform().doubleClickMilliseconds;
    secondClickDelayMs = std::max(doubleClick ? doubleClick() : 0, kShortestSecondClickDelayMs);
}

bool CControl::needsRedraw()
{
    // A value that is not a number never equals anything, so it always counts as changed.
    if (drawnValue_ != value)
        return true;
    return CView::needsRedraw();
}

void CControl::markForRedraw(bool dirty)
{
    CView::markForRedraw(dirty);
    // Dirty means that the drawn value differs from the value, so a number that cannot match is
    // stored: -1, or 0 when the value itself is -1.
    if (dirty)
        drawnValue_ = sameBits(value, -1.0f) ? 0.0f : -1.0f;
    else
        drawnValue_ = value;
}

bool CControl::isKindOf(const char* className)
{
    return classNameIs(className, "CControl") || CView::isKindOf(className);
}

void CControl::pumpIdle()
{
    if (frame)
        frame->runIdle();
}

void CControl::assignValue(float value)
{
    this->value = value;
}

float CControl::currentValue()
{
    return value;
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
    this->tag = tag;
}

// A tag below 0 is no parameter: the host never hears of edits of it.
void CControl::editBegins()
{
    if (frame && tag >= 0)
        frame->editStarted(tag);
}

void CControl::editEnds()
{
    if (frame && tag >= 0)
        frame->editEnded(tag);
}

void CControl::setBackdropShift(const CPosition& point)
{
    backdropShift_ = point;
}

void CControl::shiftBackdropToBounds()
{
    backdropShift_ = bounds.topLeft();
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
    if (value > highest_)
        value = highest_;
    else if (value < lowest_)
        value = lowest_;
}

bool CControl::resetOnControlClick(CDrawSurface* surface, int32_t buttons)
{
    if (buttons != kResetButtons)
        return false;
    editBegins();
    value = resetValue();
    reportIfChanged(surface);
    editEnds();
    return true;
}

bool CControl::isSecondClick()
{
    const int32_t now = frame ? int32_t(frame->tickCount()) : 0;
    // With a delay of 250, clicks at 1000 and 1200 pair up because 1250 > 1200. Clearing the time
    // to 0 makes a third click at 1300 start a new pair instead of counting as second again.
    if (lastClickTime > 0 && lastClickTime + secondClickDelayMs > now) {
        lastClickTime = 0;
        return true;
    }
    lastClickTime = now;
    return false;
}

bool CControl::startsGesture(int32_t& buttons, CDrawSurface* surface, bool hookBeforeButtonTest)
{
    if (!isMouseEnabled())
        return false;
    // buttons is a reference, so the caller goes on with the state read here.
    if (buttons == kButtonsUnknown)
        buttons = CDrawSurface::readButtons();
    // The hook is asked just for clicks with a modifier held; a plain click goes straight on.
    const auto hookTakesClick = [&] {
        return listener && (buttons & kModifierMask) != 0 &&
               listener->controlClickedWithModifiers(surface, this, buttons) != 0;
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
    // A control without a frame does not count as closed.
    return frame && !frame->isOpen();
}

int32_t CControl::trackedButtons()
{
    // A gesture's buttons include the left one, so 0 cannot equal them and the tracking loop ends.
    if (frameClosed())
        return 0;
    return CDrawSurface::readButtons();
}

void CControl::reportIfChanged(CDrawSurface* surface)
{
    // The comparison is with the last painted value, not the last reported one: until a repaint,
    // an unchanged value is reported again on a further call.
    if (needsRedraw() && listener)
        listener->controlValueChanged(surface, this);
}

void CControl::reportAlways(CDrawSurface* surface)
{
    if (listener)
        listener->controlValueChanged(surface, this);
}

void CControl::stepValue(CDrawSurface* surface, float step)
{
    value += step;
    // Clamping comes before the test: a clean control at 1 stepped by 0.1 returns to 1, stays
    // clean and opens no edit.
    clampValue();
    if (needsRedraw() && listener) {
        editBegins();
        listener->controlValueChanged(surface, this);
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

int32_t CControl::stepByArrowKey(const KeyCodeRecord& key)
{
    const float direction = arrowKeyDirection(key.keyVirtual);
    // -1 tells the caller that the key was not used; an arrow key gives 1 even when the value was
    // already at its limit.
    if (direction == 0.0f)
        return -1;
    float step = direction * wheelStep_;
    if (key.keyModifiers & kKeyModifierShift)
        step *= 0.1f;
    // Keys bring no surface, so the listener gets a null one here.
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

void CControl::setDimmed(bool dimmed)
{
    if (dimmed != dimmedFlag)
        markForRedraw(true);
    dimmedFlag = dimmed;
}

void CControl::paintDimming(CDrawSurface& surface)
{
    if (!dimmedFlag)
        return;
    const CColor veil(64, 64, 64, 255);
    // Odd rows start one pixel further right, which makes a checkerboard: columns 0, 2, 4 in row 0
    // and 1, 3, 5 in row 1. Rows count from the top of the bounds, so the pattern moves with the
    // control.
    for (int32_t y = bounds.top; y < bounds.bottom; ++y)
        for (int32_t x = bounds.left + ((y - bounds.top) & 1); x < bounds.right; x += 2)
            surface.setPixel(CPosition(x, y), veil);
}
