#pragma once

#include <cstdint>

// The xorshift generator behind tap layouts. Its integers are fixed exactly,
// so a seed gives the same room on every platform.
class LayoutRandom {
public:
    void seed(int s);
    uint32_t next();

    // next() / 2^32, in [0, 1). Double keeps it strictly below 1, so a
    // position drawn as trunc(u * L) always lies inside the buffer.
    double uniformExclusive();

    // next() / (2^32 - 1), in [0, 1].
    double uniformInclusive();

    uint32_t x = 0, y = 0, z = 0, w = 0;
};
