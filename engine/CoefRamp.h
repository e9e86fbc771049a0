#pragma once

#include "engine/FirstOrderShelf.h"

#include <bit>
#include <cstdint>

// Moves a set of first-order coefficients to a new target over n samples by
// interpolating the 32-bit patterns of b0, 1.000002 - p and q + 1.000002 as
// integers. A float's pattern grows almost linearly with the logarithm of its
// value, so b0, 1 - p and 1 + q change roughly exponentially, which suits
// gains and pole distances; the offset keeps both shifted quantities positive
// for every stable filter (p < 1, q > -1).
class CoefRamp {
public:
    // The float 1.0000020265579224, pattern 0x3F800011.
    static constexpr float kShift = 1.000002f;

    // n is taken as at least 1. The per-step increments truncate toward zero,
    // so their sum may fall up to n - 1 units short of the target's patterns;
    // the last step therefore writes the target's patterns themselves.
    void start(const FirstOrderCoefs& target, int n);

    // One sample of the ramp, written into coefs; nothing is written once it
    // has run out, so the coefficients then stay put. The test is inline, as
    // the block routines ask every frame.
    void step(FirstOrderCoefs& coefs)
    {
        if (rampCount <= 0)
            return;
        if (--rampCount == 0) {
            for (int i = 0; i < 3; ++i)
                patterns[i] = targets[i];
        } else {
            for (int i = 0; i < 3; ++i)
                patterns[i] =
                    static_cast<int32_t>(static_cast<uint32_t>(patterns[i]) + static_cast<uint32_t>(steps[i]));
        }
        write(coefs);
    }

    // n samples at once, for a sleeping engine.
    void skip(FirstOrderCoefs& coefs, int n);

    // Jumps to coefs exactly and rewrites them from the patterns.
    void snap(FirstOrderCoefs& coefs);

    int getRampCount() const { return rampCount; }

private:
    void write(FirstOrderCoefs& coefs) const
    {
        coefs.b0 = std::bit_cast<float>(patterns[0]);
        coefs.p = kShift - std::bit_cast<float>(patterns[1]);
        coefs.q = std::bit_cast<float>(patterns[2]) - kShift;
    }

    int32_t patterns[3] = {0x3F800000, 0x3F800000, 0x3F800000};
    int32_t rampCount = 0;
    int32_t steps[3] = {0, 0, 0};
    int32_t targets[3] = {0x3F800000, 0x3F800000, 0x3F800000};
};
