#include "engine/WetShelvingEq.h"

#include <cmath>

namespace {

// Gain 1 is the only positive gain equal to its square root.
bool isUnity(float gain)
{
    return std::sqrt(gain) == gain;
}

} // namespace

FirstOrderCoefs designLowShelf(float fc, float gain)
{
    if (isUnity(gain))
        return FirstOrderCoefs{};
    return designShelf(gain, fc, std::sqrt(gain), 1.0);
}

FirstOrderCoefs designHighShelf(float fc, float gain)
{
    if (isUnity(gain))
        return FirstOrderCoefs{};
    return designShelf(1.0, fc, std::sqrt(gain), gain);
}
