#include "gui/KnobDrag.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTurn = 6.2831855f;

} // namespace

float LinearKnobDrag::valueAt(int32_t x, int32_t y) const
{
    const float moved = float((x - startX) - (y - startY));
    return base + moved * perPixel;
}

void LinearKnobDrag::changeRate(int32_t x, int32_t y, float newPerPixel)
{
    const float moved = float((x - startX) - (y - startY));
    base += (perPixel - newPerPixel) * moved;
    perPixel = newPerPixel;
}

float CircularKnobDrag::moveTo(int32_t x, int32_t y, float rateFactor)
{
    const float dx = float(x) - centreX;
    const float dy = centreY - float(y);
    if (std::sqrt(dx * dx + dy * dy) < kKnobCentreDeadRadius)
        return value;
    const float angle = std::atan2(dy, dx);
    if (!anchored) {
        anchored = true;
        lastAngle = angle;
        return value;
    }
    float turned = angle - lastAngle;
    // The shorter way round: a pointer crossing the left side turns a little, not a whole turn.
    if (turned > kPi)
        turned -= kTurn;
    else if (turned < -kPi)
        turned += kTurn;
    lastAngle = angle;
    value += turned * valuePerRadian * rateFactor;
    // Clamped as it goes, so turning back from past an end moves the value at once.
    if (value > highest)
        value = highest;
    else if (value < lowest)
        value = lowest;
    return value;
}
