#pragma once

#include "gui/CColor.h"
#include "gui/CControl.h"

// Angles of the knob's arc, in radians, counter-clockwise from the right with y up.
inline constexpr float kKnobArcStart = 3.9269908f; // 225 degrees, lower left
inline constexpr float kKnobArcSweep = -4.712389f; // 270 degrees clockwise
inline constexpr float kFullTurn = 6.2831855f;
inline constexpr float kKnobFineFactor = 10.0f;
// Pixels of linear movement that cover the whole range.
inline constexpr float kKnobLinearSpanPixels = 200.0f;
// The host's knob mode that makes knobs follow the mouse linearly (as they do while the host
// has set no mode).
inline constexpr int32_t kKnobModeLinear = 2;

// A round control: a body bitmap and a pointer (a bitmap, or a line with a
// shadow) at the angle of the value. The mouse turns it circularly (the value
// changes by the angle the cursor turns around the centre) or linearly (it follows the
// cursor's movement), as the host's knob mode says and Alt inverts; Shift is fine. A press
// alone never changes the value; a double click resets it, as Control+click does.
class CKnob : public CControl {
public:
    CKnob(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* body, CBitmap* pointer,
          const CPosition& pictureOffset);
    ~CKnob() override;

    void paint(CDrawSurface* surface) override;
    void onClick(CDrawSurface* surface, CPosition where, int32_t buttons) override;
    int32_t onKeyPressed(KeyCodeRecord& key) override;
    bool onWheelTurn(CDrawSurface* surface, CPosition where, float distance) override;
    bool isKindOf(const char* className) override;

    virtual void paintPointer(CDrawSurface* surface);
    virtual void setArcStart(float radians);
    virtual float arcStart();
    virtual void setArcSweep(float radians);
    virtual float arcSweep();
    // The pointer's end for the current value, relative to the knob's top-left corner.
    virtual void pointForValue(CPosition& point);
    // The value for a point relative to the knob's top-left corner.
    virtual float valueForPoint(const CPosition& point);
    virtual void setPointerInset(int32_t pixels);
    virtual void setPointerShadowColour(const CColor& colour);
    virtual void setPointerColour(const CColor& colour);
    virtual void setPointerBitmap(CBitmap* bitmap);
    virtual void setFineFactor(float factor);
    virtual float fineFactor();

    int32_t pointerInset() const { return pointerInset_; }
    float radius() const { return radius_; }

protected:
    void updateDerivedAngles();

    CPosition pictureOffset;
    CColor pointerColour = kWhiteCColor;
    CColor shadowColour = kGreyCColor;
    CBitmap* pointerBitmap = nullptr;
    int32_t pointerInset_ = 3;
    float arcStart_ = kKnobArcStart;
    float arcSweep_ = 1.0f;
    float deadHalfAngle = 0.0f;
    float valuePerRadian = 0.0f;
    float valueOffset = 0.0f;
    float radius_ = 0.0f;
    float fineFactor_ = kKnobFineFactor;
};
