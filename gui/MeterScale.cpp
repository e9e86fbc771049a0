/*
 * Converts linear peaks to meter positions and text, and holds the highest recent position.
 */
#include "gui/MeterScale.h"

#include <cmath>
#include <cstdio>

float meterPositionForPeak(float peak)
{
    // Not a number fails every comparison and reads as the foot too.
    if (!(peak > 0.0f))
        return 0.0f;
    const float dbfs = 20.0f * std::log10(peak);
    if (dbfs >= 0.0f)
        return 1.0f;
    if (dbfs <= kMeterFloorDbfs)
        return 0.0f;
    // At -30 dBFS this is (-30 + 60) / 60 = 0.5.
    return (dbfs - kMeterFloorDbfs) / -kMeterFloorDbfs;
}

float PeakHold::update(float position, uint32_t now)
{
    // The unsigned difference survives a wrap of the tick count; after 1500 ms even a lower
    // position takes over.
    if (position >= heldPosition || now - heldSince >= kMeterHoldMs) {
        heldPosition = position;
        heldSince = now;
    }
    return heldPosition;
}

void formatPeakDbfs(float peak, char* text, std::size_t size)
{
    if (text == nullptr || size == 0)
        return;
    if (!(peak > 0.0f) || !std::isfinite(peak)) {
        std::snprintf(text, size, peak > 0.0f ? "+inf dBFS" : "-inf dBFS");
        return;
    }
    std::snprintf(text, size, "%.1f dBFS", double(20.0f * std::log10(peak)));
}
