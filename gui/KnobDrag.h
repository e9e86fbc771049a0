#pragma once

#include <cstdint>

// The arithmetic of a knob gesture, apart from any window system: what a pointer that moves
// after a press does to the value. Neither kind of drag changes the value on the press itself.

// Linear: the value follows the pointer's movement, right or up being more.
struct LinearKnobDrag {
    float base = 0.0f;     // the value the movement counts from
    float perPixel = 0.0f; // value per pixel at the current rate
    int32_t startX = 0;
    int32_t startY = 0;

    // The value for a pointer at (x, y).
    float valueAt(int32_t x, int32_t y) const;
    // A new rate from now on (Shift pressed or released): the value where the pointer is stays.
    void changeRate(int32_t x, int32_t y, float newPerPixel);
};

// Circular with relative turning: the value changes by the angle the pointer turned around the
// centre since the press, so a press anywhere keeps the value. Near the centre the angle means
// nothing; the turn counts from where the pointer first leaves that disc.
struct CircularKnobDrag {
    float centreX = 0.0f;
    float centreY = 0.0f;
    float valuePerRadian = 0.0f; // signed: a negative sweep makes a clockwise turn more
    float lowest = 0.0f;
    float highest = 1.0f;
    float value = 0.0f;
    bool anchored = false;
    float lastAngle = 0.0f;

    // Moves the pointer to (x, y), local to the knob; rateFactor scales the turn (fine mode);
    // answers the value.
    float moveTo(int32_t x, int32_t y, float rateFactor);
};

// Pixels from the centre within which a circular knob ignores the pointer.
inline constexpr float kKnobCentreDeadRadius = 4.0f;
