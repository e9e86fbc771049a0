#pragma once

// How the level meters read a peak, apart from any window system: a decibel scale over the
// meter's LEDs, a hold of the highest recent position, the clip threshold and the peak as a
// number.

#include <cstddef>
#include <cstdint>

// The scale's foot; full scale is its top.
inline constexpr float kMeterFloorDbfs = -60.0f;
// How long the highest position stays shown after the level fell from it.
inline constexpr uint32_t kMeterHoldMs = 1500;

// Where a peak (linear, full scale 1) stands on the meter, 0 at the foot, 1 at full scale.
float meterPositionForPeak(float peak);
// A sample at or above full scale clips.
constexpr bool peakClips(float peak)
{
    return peak >= 1.0f;
}

// The highest position of the last kMeterHoldMs.
class PeakHold {
public:
    // The position read at the tick count now; answers the position to hold.
    float update(float position, uint32_t now);
    float held() const { return heldPosition; }

private:
    float heldPosition = 0.0f;
    uint32_t heldSince = 0;
};

// The peak in dBFS with one decimal and its unit ("-12.3 dBFS"), "-inf dBFS" for silence.
void formatPeakDbfs(float peak, char* text, std::size_t size);
