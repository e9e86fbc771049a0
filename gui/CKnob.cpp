/*
 * Draws a round control and turns mouse gestures into its value. The arc and the value range are
 * reduced to a linear relation between value and angle, which places the pointer and also feeds
 * the circular drag. A click first passes the refusals and resets, then opens an edit bracket,
 * tracks the mouse in a loop of its own through a linear or a circular drag helper, and closes the
 * bracket. The arc must be changed through its setters, because they refresh the derived fields.
 */
#include "gui/CKnob.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/KnobDrag.h"
#include "gui/KnobMode.h"
#include "gui/MouseButtons.h"
#include "host/KeyCodeRecord.h"

#include <cmath>

namespace {

// Half the width plus at least two pixels keeps a bitmap centred on the pointer's end inside the
// radius: widths 9 and 10 both give 7.
int32_t insetForPointer(const CBitmap& pointer)
{
    return int32_t(float(pointer.imageWidth()) * 0.5f + 2.5f);
}

} // namespace

CKnob::CKnob(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* body, CBitmap* pointer,
             const CPosition& pictureOffset)
    : CControl(bounds, listener, tag, body), pictureOffset(pictureOffset)
{
    if (pointer) {
        pointer->retain();
        pointerBitmap = pointer;
        pointerInset_ = insetForPointer(*pointer);
    }
    radius_ = float(bounds.extentX()) * 0.5f;
    // A sweep of 1 first, so the derived fields never divide by zero on the way.
    arcSweep_ = 1.0f;
    // Virtual calls made during construction run CKnob's own versions, so an override in a derived
    // class takes no part here.
    setArcStart(kKnobArcStart);
    setArcSweep(kKnobArcSweep);
}

CKnob::~CKnob()
{
    if (pointerBitmap)
        pointerBitmap->release();
}

// Value and angle are tied by value = valueOffset + valuePerRadian * angle. For a range of 0 to 1
// and the default arc the slope is 1 / -4.712 = -0.212 and the offset 0.833, the value at angle 0,
// to the right. deadHalfAngle is then (6.283 - 4.712) / 2 = 0.785, half the gap at the bottom.
void CKnob::updateDerivedAngles()
{
    valuePerRadian = (highest_ - lowest_) / arcSweep_;
    valueOffset = lowest_ - valuePerRadian * arcStart_;
    deadHalfAngle = (kFullTurn - std::fabs(arcSweep_)) * 0.5f;
}

void CKnob::setArcStart(float radians)
{
    arcStart_ = radians;
    updateDerivedAngles();
    markForRedraw(true);
}

float CKnob::arcStart()
{
    return arcStart_;
}

// The sign gives the direction, negative being clockwise. The sweep must not be 0, since
// updateDerivedAngles divides by it.
void CKnob::setArcSweep(float radians)
{
    arcSweep_ = radians;
    updateDerivedAngles();
    markForRedraw(true);
}

float CKnob::arcSweep()
{
    return arcSweep_;
}

void CKnob::pointForValue(CPosition& point)
{
    const float angle = (value - valueOffset) / valuePerRadian;
    const float length = radius_ - float(pointerInset_);
    // Adding 0.5 rounds, and the sine is subtracted below because y grows downwards. With a range
    // of 0 to 1, a width of 40 and an inset of 3, value 0.5 lies at 1.571 radians, straight up,
    // and gives (20, 3).
    point.x = int32_t(std::cos(angle) * length + radius_ + 0.5f);
    point.y = int32_t(radius_ - std::sin(angle) * length + 0.5f);
}

float CKnob::valueForPoint(const CPosition& point)
{
    // atan2 yields -pi to pi, so negative angles are moved up by a full turn. On the default arc a
    // point right of the centre has theta 0 and has travelled 3.927 of 4.712, which is 0.833 of
    // the range.
    float theta = std::atan2(radius_ - float(point.y), float(point.x) - radius_);
    if (theta < 0.0f)
        theta += kFullTurn;
    // The angle travelled from the start of the arc in the direction of the sweep.
    float travelled = arcSweep_ < 0.0f ? arcStart_ - theta : theta - arcStart_;
    while (travelled < 0.0f)
        travelled += kFullTurn;
    while (travelled >= kFullTurn)
        travelled -= kFullTurn;
    const float span = std::fabs(arcSweep_);
    if (travelled <= span)
        return lowest_ + (highest_ - lowest_) * travelled / span;
    // In the dead zone, the half next to the end of the arc pins the top.
    return travelled <= span + deadHalfAngle ? highest_ : lowest_;
}

void CKnob::setPointerInset(int32_t pixels)
{
    pointerInset_ = pixels;
}

void CKnob::setPointerShadowColour(const CColor& colour)
{
    shadowColour = colour;
    markForRedraw(true);
}

void CKnob::setPointerColour(const CColor& colour)
{
    pointerColour = colour;
    markForRedraw(true);
}

// The new bitmap is retained before the old one is released, so passing the current bitmap again
// cannot destroy it. A bitmap also replaces the inset, so a custom inset has to be set afterwards;
// null keeps the inset.
void CKnob::setPointerBitmap(CBitmap* bitmap)
{
    if (bitmap)
        bitmap->retain();
    if (pointerBitmap)
        pointerBitmap->release();
    pointerBitmap = bitmap;
    if (bitmap)
        pointerInset_ = insetForPointer(*bitmap);
}

void CKnob::setFineFactor(float factor)
{
    fineFactor_ = factor;
}

float CKnob::fineFactor()
{
    return fineFactor_;
}

bool CKnob::isKindOf(const char* className)
{
    return classNameIs(className, "CKnob") || CControl::isKindOf(className);
}

void CKnob::paint(CDrawSurface* surface)
{
    if (surface) {
        drawPicture(*surface, backdrop, bounds, pictureOffset);
        paintPointer(surface);
        paintDimming(*surface);
    }
    markForRedraw(false);
}

void CKnob::paintPointer(CDrawSurface* surface)
{
    if (!surface)
        return;
    CPosition tip;
    pointForValue(tip);
    if (pointerBitmap) {
        const int32_t w = pointerBitmap->imageWidth();
        const int32_t h = pointerBitmap->imageHeight();
        const int32_t left = bounds.left + tip.x - w / 2;
        const int32_t top = bounds.top + tip.y - h / 2;
        pointerBitmap->blitKeyed(*surface, CRectangle(left, top, left + w, top + h), CPosition(0, 0));
        return;
    }
    const CPosition centre(bounds.extentX() / 2, bounds.extentY() / 2);
    // The shadow lies one pixel left of and below the pointer.
    surface->setPenColour(shadowColour);
    surface->movePenTo(CPosition(bounds.left - 1 + tip.x, bounds.top + tip.y));
    surface->drawLineTo(CPosition(bounds.left - 1 + centre.x, bounds.top + centre.y));
    surface->setPenColour(pointerColour);
    surface->movePenTo(CPosition(bounds.left + tip.x, bounds.top - 1 + tip.y));
    surface->drawLineTo(CPosition(bounds.left + centre.x, bounds.top - 1 + centre.y));
}

void CKnob::onClick(CDrawSurface* surface, CPosition where, int32_t buttons)
{
    if (!startsGesture(buttons, surface))
        return;
    if (resetOnControlClick(surface, buttons))
        return;
    // The Control modifier is passed in artificially to reach the same reset, and returning here
    // keeps the second press from starting a drag.
    if (isSecondClick()) {
        // A double click resets as Control+click does; its first click left the value alone.
        resetOnControlClick(surface, kButtonLeft | kModifierControl);
        return;
    }

    const int32_t mode = frame ? frame->knobMode() : kKnobModeNotSet;
    const bool altHeld = (buttons & kModifierAlt) != 0;
    // The comparison acts as an exclusive or: Alt turns a linear mode circular and a circular mode
    // linear.
    const bool linear = (mode == kKnobModeLinear || mode == kKnobModeNotSet) != altHeld;
    const float range = highest_ - lowest_;
    const auto perPixelFor = [&](int32_t word) {
        // A range of 0 to 1 moves 1 / 200 = 0.005 per pixel, or 0.0005 with Shift at the default
        // fine factor of 10.
        return (word & kModifierShift) ? range / (fineFactor_ * kKnobLinearSpanPixels) : range / kKnobLinearSpanPixels;
    };

    LinearKnobDrag straight{value, perPixelFor(buttons), where.x, where.y};
    CircularKnobDrag round;
    // The circular drag works relative to the knob's corner, which is why bounds.left and
    // bounds.top are subtracted before moveTo.
    round.centreX = radius_;
    round.centreY = radius_;
    round.valuePerRadian = valuePerRadian;
    round.lowest = lowest_;
    round.highest = highest_;
    round.value = value;
    int32_t lastButtons = buttons;

    editBegins();
    if (frame)
        frame->giveFocusTo(this);

    CPosition position = where;
    CPosition previous(-1, -1);
    int32_t held = 0;
    // The buttons are read before the position is applied, so the pass that sees the release still
    // applies the position fetched by the pass before it.
    do {
        held = trackedButtons();
        if (position != previous) {
            previous = position;
            if (linear) {
                // This is checked only when the cursor has moved, so a Shift change at rest takes
                // effect with the next movement.
                if ((held & kModifierShift) != (lastButtons & kModifierShift)) {
                    // Shift changed mid-drag: rebase so the value carries on from where it is.
                    straight.changeRate(position.x, position.y, perPixelFor(held));
                    lastButtons = held;
                }
                value = straight.valueAt(position.x, position.y);
                clampValue();
            } else {
                const float rate = (held & kModifierShift) ? 1.0f / fineFactor_ : 1.0f;
                value = round.moveTo(position.x - bounds.left, position.y - bounds.top, rate);
            }
            reportIfChanged(surface);
        }
        cursorPosition(surface, position);
        pumpIdle();
    } while ((held & kButtonLeft) && !frameClosed());

    editEnds();
}

bool CKnob::onWheelTurn(CDrawSurface* surface, CPosition, float distance)
{
    return stepByWheel(surface, distance);
}

int32_t CKnob::onKeyPressed(KeyCodeRecord& key)
{
    return stepByArrowKey(key);
}
