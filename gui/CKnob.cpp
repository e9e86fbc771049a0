/*
 * Maps the knob's value to an angle on an arc and a cursor position back to a value, both relative
 * to the top-left corner of bounds_. The two arc setters refresh the derived fields that
 * pointForValue and valueForPoint share, and paint draws the body before it places the pointer
 * with pointForValue. A click runs its own tracking loop until the left button is up or the frame
 * closes, writing value_ and reporting changes between editBegins and editEnds. Wheel and arrow
 * keys bypass that loop through stepping helpers.
 */
#include "gui/CKnob.h"

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"
#include "gui/CFrame.h"
#include "gui/MouseButtons.h"
#include "host/KeyCodeRecord.h"

#include <cmath>

namespace {

int32_t insetForPointer(const CBitmap& pointer)
{
    // Half the width keeps the bitmap inside the rim and 2 pixels more leave a margin, rounded by
    // the 0.5: widths 9 and 10 both give 7.
    return int32_t(float(pointer.imageWidth()) * 0.5f + 2.5f);
}

} // namespace

CKnob::CKnob(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* body, CBitmap* pointer,
             const CPosition& pictureOffset)
    : CControl(bounds, listener, tag, body), pictureOffset_(pictureOffset)
{
    if (pointer) {
        pointer->retain();
        pointerBitmap_ = pointer;
        pointerInset_ = insetForPointer(*pointer);
    }
    // The radius comes from the width alone and serves both axes, so the arc is a circle even in
    // oblong bounds.
    radius_ = float(bounds.extentX()) * 0.5f;
    // A sweep of 1 first, so the derived fields never divide by zero on the way.
    arcSweep_ = 1.0f;
    setArcStart(kKnobArcStart);
    setArcSweep(kKnobArcSweep);
}

CKnob::~CKnob()
{
    if (pointerBitmap_)
        pointerBitmap_->release();
}

void CKnob::updateDerivedAngles()
{
    // The line value = valuePerRadian_ * angle + valueOffset_ passes through lowest_ at the start
    // of the arc. For a range of 0 to 1 and the default arc, the slope is about -0.212 and the
    // offset 0.833, so angle 3.927 gives 0. deadHalfAngle_ is then 0.785, half of the quarter turn
    // the arc leaves free.
    valuePerRadian_ = (highest_ - lowest_) / arcSweep_;
    valueOffset_ = lowest_ - valuePerRadian_ * arcStart_;
    deadHalfAngle_ = (kFullTurn - std::fabs(arcSweep_)) * 0.5f;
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
    const float angle = (value_ - valueOffset_) / valuePerRadian_;
    const float length = radius_ - float(pointerInset_);
    // Adding 0.5 before the truncation rounds to the nearest pixel, and y is subtracted because
    // screen rows grow downwards. With radius 20, inset 3 and the value in mid-range of the
    // default arc, the angle is a quarter turn and the point is (20, 3).
    point.x = int32_t(std::cos(angle) * length + radius_ + 0.5f);
    point.y = int32_t(radius_ - std::sin(angle) * length + 0.5f);
}

float CKnob::valueForPoint(const CPosition& point)
{
    // atan2 answers from minus pi to pi; a full turn added to negative results gives one range
    // from 0 upwards.
    float theta = std::atan2(radius_ - float(point.y), float(point.x) - radius_);
    if (theta < 0.0f)
        theta += kFullTurn;
    // The angle travelled from the start of the arc in the direction of the sweep.
    float travelled = arcSweep_ < 0.0f ? arcStart_ - theta : theta - arcStart_;
    // Brings the distance into one turn, so an arc may cross angle 0. On the default arc, 300
    // degrees gives 225 - 300 = -75, which becomes 285: beyond the 270 of the sweep but within the
    // next 45, hence highest_. 240 degrees becomes 345, hence lowest_.
    while (travelled < 0.0f)
        travelled += kFullTurn;
    while (travelled >= kFullTurn)
        travelled -= kFullTurn;
    const float span = std::fabs(arcSweep_);
    if (travelled <= span)
        return lowest_ + (highest_ - lowest_) * travelled / span;
    // In the dead zone, the half next to the end of the arc pins the top.
    return travelled <= span + deadHalfAngle_ ? highest_ : lowest_;
}

void CKnob::setPointerInset(int32_t pixels)
{
    pointerInset_ = pixels;
}

void CKnob::setPointerShadowColour(const CColor& colour)
{
    shadowColour_ = colour;
    markForRedraw(true);
}

void CKnob::setPointerColour(const CColor& colour)
{
    pointerColour_ = colour;
    markForRedraw(true);
}

void CKnob::setPointerBitmap(CBitmap* bitmap)
{
    // Retaining before releasing keeps the bitmap alive when the same one is set again. Null
    // switches paintPointer to the line and leaves the inset alone; a bitmap replaces any inset
    // set by hand.
    if (bitmap)
        bitmap->retain();
    if (pointerBitmap_)
        pointerBitmap_->release();
    pointerBitmap_ = bitmap;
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
        drawPicture(*surface, backdrop_, bounds_, pictureOffset_);
        paintPointer(surface);
    }
    markForRedraw(false);
}

void CKnob::paintPointer(CDrawSurface* surface)
{
    if (!surface)
        return;
    CPosition tip;
    pointForValue(tip);
    if (pointerBitmap_) {
        const int32_t w = pointerBitmap_->imageWidth();
        const int32_t h = pointerBitmap_->imageHeight();
        // The tip is relative to the knob, so the corner of bounds_ is added, and half the size
        // centres the bitmap on it.
        const int32_t left = bounds_.left + tip.x - w / 2;
        const int32_t top = bounds_.top + tip.y - h / 2;
        pointerBitmap_->blitKeyed(*surface, CRectangle(left, top, left + w, top + h), CPosition(0, 0));
        return;
    }
    const CPosition centre(bounds_.extentX() / 2, bounds_.extentY() / 2);
    // The shadow lies one pixel left of and below the pointer.
    surface->setPenColour(shadowColour_);
    surface->movePenTo(CPosition(bounds_.left - 1 + tip.x, bounds_.top + tip.y));
    surface->drawLineTo(CPosition(bounds_.left - 1 + centre.x, bounds_.top + centre.y));
    // The pointer line comes second so that it covers the shadow where they cross.
    surface->setPenColour(pointerColour_);
    surface->movePenTo(CPosition(bounds_.left + tip.x, bounds_.top - 1 + tip.y));
    surface->drawLineTo(CPosition(bounds_.left + centre.x, bounds_.top - 1 + centre.y));
}

void CKnob::onClick(CDrawSurface* surface, CPosition where, int32_t buttons)
{
    if (!startsGesture(buttons, surface))
        return;
    if (resetOnControlClick(surface, buttons))
        return;

    const int32_t mode = frame_ ? frame_->knobMode() : 0;
    const bool altHeld = (buttons & kModifierAlt) != 0;
    // Alt flips whichever mode is set: linear with Alt turns circularly, any other mode with Alt
    // drags linearly. Without a frame the mode counts as 0.
    const bool linear = (mode == kKnobModeLinear) != altHeld;
    const float range = highest_ - lowest_;
    const auto coefficientFor = [&](int32_t word) {
        // For a range of 1, a pixel is worth 0.005, or 0.0033 with Shift and a fine factor of 1.5.
        // A larger factor means finer movement.
        return (word & kModifierShift) ? range / (fineFactor_ * kKnobLinearSpanPixels)
                                       : range / kKnobLinearSpanPixels;
    };

    float reference = 0.0f;
    float coefficient = 0.0f;
    float base = value_;
    const CPosition start = where;
    int32_t lastButtons = buttons;
    if (linear)
        coefficient = coefficientFor(buttons);
    else
        reference = valueForPoint(CPosition(where.x - bounds_.left, where.y - bounds_.top));

    editBegins();
    if (frame_)
        frame_->giveFocusTo(this);

    CPosition position = where;
    // Differs from a normal start position, so the first pass handles the press itself: a circular
    // click jumps to the cursor's angle at once, a linear one starts with no movement.
    CPosition previous(-1, -1);
    int32_t held = 0;
    do {
        held = trackedButtons();
        if (position != previous) {
            previous = position;
            if (linear) {
                // Right and up both raise the value: 10 pixels right and 20 up count as 30.
                const float moved = float((position.x - start.x) - (position.y - start.y));
                if (held != lastButtons) {
                    // Shift changed mid-drag: rebase so the value carries on from where it is.
                    const float changed = coefficientFor(held);
                    // Keeps base + moved * coefficient equal across the change. With a range of 1,
                    // base 0.2 and 100 pixels moved, the value is 0.7; Shift lifts base to about
                    // 0.367, and 0.367 + 0.333 is 0.7 again.
                    base += (coefficient - changed) * moved;
                    coefficient = changed;
                    lastButtons = held;
                }
                value_ = base + moved * coefficient;
                clampValue();
            } else {
                const float pointed = valueForPoint(CPosition(position.x - bounds_.left, position.y - bounds_.top));
                // A jump of more than half the range means the cursor crossed the dead zone, so
                // the value stays at the end it came from. The reference is kept meanwhile: from
                // 0.95 in a range of 1, the knob stays at the top until the cursor points to 0.45
                // or more.
                if (reference - pointed > range * 0.5f) {
                    value_ = highest_;
                } else if (pointed - reference > range * 0.5f) {
                    value_ = lowest_;
                } else {
                    value_ = pointed;
                    reference = pointed;
                }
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
