#pragma once

// The envelope picture, drawn into a buffer of pixels with nothing but arithmetic, so that every
// view-library backend shows the same pixels: the level of the reverberation over time for the
// low, middle and high bands, from the pre-delay on, decaying by 60 dB in each band's time, with
// the gate's cut, on a scale of 0 to -60 dB.

#include <cstdint>
#include <vector>

struct EnvelopeShape {
    float timeMs = 2000.0f;      // the middle band's decay time
    float lowMultiplier = 1.0f;  // the low band's time against the middle's
    float highMultiplier = 1.0f; // the high band's
    float lowCrossoverHz = 200.0f;
    float highCrossoverHz = 5000.0f;
    float preDelayMs = 0.0f;
    float gateAmount = 0.0f;     // 0 open, 1 the whole range cut
    float gateAttackMs = 10.0f;  // how long the gate takes to close
    float gateReleaseMs = 10.0f; // how long it stays open after the onset

    bool operator==(const EnvelopeShape&) const = default;
};

// Colours as 0xRRGGBB.
struct EnvelopeColours {
    uint32_t background = 0x2B2E33;
    uint32_t grid = 0x3A3E45;
    uint32_t low = 0xC8823C;
    uint32_t middle = 0x4BC8D2;
    uint32_t high = 0xE6E6E6;
};

// The level in dB (0 down to -60) of a band with the decay time and starting level at a time
// after the onset; the pre-delay holds it at the floor, the gate cuts it.
float envelopeLevelDb(const EnvelopeShape& shape, float decayMs, float startDb, float atMs);

// The picture, width x height pixels from the top row down, each 0xRRGGBB; the buffer is resized.
void drawEnvelopePicture(const EnvelopeShape& shape, const EnvelopeColours& colours, int32_t width, int32_t height,
                         std::vector<uint32_t>& pixels);
