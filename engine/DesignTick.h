#pragma once

// The engine's design clock. Designed coefficients (decay filters, shelves,
// the diffusion ramp, layouts) are brought up to date only at its points, one
// every kPeriodFrames frames of the engine's own running frame count, so a
// host that sets a value before every sample pays for one design per period,
// not one per value. A value that arrives between two points is stored (and
// shown) at once and takes effect at the next point, at most
// kPeriodFrames - 1 frames later.
class DesignTick {
public:
    static constexpr int kPeriodFrames = 64;

    bool atPoint() const { return phase == 0; }
    // Frames a sub-block may run before it would pass the next point.
    int framesToPoint() const { return kPeriodFrames - phase; }
    void advance(int frames) { phase = (phase + frames) % kPeriodFrames; }
    // A resume starts the count again, with every value in force.
    void reset() { phase = 0; }

private:
    int phase = 0;
};
