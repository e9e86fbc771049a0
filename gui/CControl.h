#pragma once

#include "gui/CRectangle.h"
#include "gui/CView.h"

#include <cstdint>

class CControl;
class CDrawSurface;

// The one listener of a control, normally the editor. It learns of every change
// the user makes and may take modifier clicks for itself.
class CValueListener {
public:
    virtual void controlValueChanged(CDrawSurface* surface, CControl* control) = 0;
    // A nonzero answer takes the click: the control does nothing more with it.
    virtual int32_t controlClickedWithModifiers(CDrawSurface* surface, CControl* control, int32_t buttons) = 0;
    // The wheel over a control that holds no value of its own (a value field): true when the
    // listener turned something for it.
    virtual bool controlWheelTurned(CDrawSurface*, CControl*, float) { return false; }

protected:
    ~CValueListener() = default;
};

// A view that carries a value, normally between 0 and 1. The control is dirty
// while its value differs from the value it last painted; the idle refresh of the
// frame then redraws it. Every user gesture is bracketed by editBegins/editEnds.
class CControl : public CView {
public:
    CControl(const CRectangle& bounds, CValueListener* listener, int32_t tag, CBitmap* backdrop);

    // Every concrete control draws itself.
    void paint(CDrawSurface* surface) override = 0;
    bool needsRedraw() override;
    void markForRedraw(bool dirty) override;
    bool isKindOf(const char* className) override;

    virtual void pumpIdle();
    virtual void assignValue(float value);
    virtual float currentValue();
    virtual void setLowest(float value);
    virtual float lowest();
    virtual void setHighest(float value);
    virtual float highest();
    virtual void setDrawnValue(float value);
    virtual float drawnValue();
    virtual void setResetValue(float value);
    virtual float resetValue();
    virtual void assignTag(int32_t tag);
    virtual void editBegins();
    virtual void editEnds();
    virtual void setBackdropShift(const CPosition& point);
    virtual void shiftBackdropToBounds();
    virtual void setWheelStep(float step);
    virtual float wheelStep();
    virtual void clampValue();
    virtual bool resetOnControlClick(CDrawSurface* surface, int32_t buttons);

    int32_t tagOf() const { return tag; }
    CValueListener* getListener() const { return listener; }
    // True when the previous click came less than the second-click delay ago.
    bool isSecondClick();
    // A dimmed control is drawn veiled: it shows a value it does not govern.
    void setDimmed(bool dimmed);
    bool isDimmed() const { return dimmedFlag; }

    CPosition backdropShift() const { return backdropShift_; }
    int32_t secondClickDelay() const { return secondClickDelayMs; }
    void setSecondClickDelay(int32_t milliseconds) { secondClickDelayMs = milliseconds; }

protected:
    // The checks every gesture starts with: mouse enabled, unknown buttons read,
    // the left button held, the listener's modifier hook. False ends the gesture.
    // Some controls ask the hook before they test the left button.
    bool startsGesture(int32_t& buttons, CDrawSurface* surface, bool hookBeforeButtonTest = false);
    // The buttons a tracking loop goes on with: none once the frame has closed under the
    // gesture (the host closed the editor from its idle answer), so the loop ends and the
    // gesture is closed before the views go.
    int32_t trackedButtons();
    bool frameClosed();
    // The listener hears of a change when the control became dirty through it.
    void reportIfChanged(CDrawSurface* surface);
    // The listener hears of the current value whether it changed or not.
    void reportAlways(CDrawSurface* surface);
    // One wheel notch or arrow key: a clamped step, reported in its own bracket.
    void stepValue(CDrawSurface* surface, float step);
    // The wheel and arrow keys of knobs and sliders: one step of wheelStep_, a tenth with Shift.
    bool stepByWheel(CDrawSurface* surface, float distance);
    int32_t stepByArrowKey(const KeyCodeRecord& key);
    // Draws the backdrop (or the given bitmap) into the bounds from the source
    // point, keyed when the control is see-through.
    void drawPicture(CDrawSurface& surface, CBitmap* bitmap, const CRectangle& destination, const CPosition& source);
    // The veil of a dimmed control over what it drew: every other pixel in the veil colour.
    void paintDimming(CDrawSurface& surface);

    // Truncation towards zero that stays defined for values outside the integer
    // range (a value can be anything assignValue was given); not a number gives 0.
    static int32_t truncated(double value);

    CValueListener* listener = nullptr;
    int32_t tag = 0;
    float drawnValue_ = 1.0f;
    float resetValue_ = 0.5f;
    float value = 0.0f;
    float lowest_ = 0.0f;
    float highest_ = 1.0f;
    float wheelStep_ = 0.1f;
    int32_t lastClickTime = -1;
    int32_t secondClickDelayMs = 250;
    CPosition backdropShift_;
    bool dimmedFlag = false;
};

// Virtual key codes of the arrow keys in the host's key numbering.
inline constexpr uint8_t kKeyArrowLeft = 11;
inline constexpr uint8_t kKeyArrowUp = 12;
inline constexpr uint8_t kKeyArrowRight = 13;
inline constexpr uint8_t kKeyArrowDown = 14;
// Bit of the key record's modifier byte that stands for Shift.
inline constexpr uint8_t kKeyModifierShift = 1;

// The step of an arrow key, or 0 for any other key.
float arrowKeyDirection(uint8_t virtualKey);
