/*
 * Draws the decay of three frequency bands as curves in a pixel buffer, with time running to the
 * right and level falling from 0 dB at the top to -60 dB at the bottom. The shape's settings are
 * first brought into usable ranges, then each band gets a decay time and a starting level. For
 * each column the curve asks envelopeLevelDb for the level at that time and turns it into a row.
 */
#include "gui/EnvelopePicture.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kFloorDb = -60.0f;
constexpr float kLowestHz = 20.0f;
constexpr float kHighestHz = 20000.0f;

// A band's share of the spectrum on a logarithmic axis, as a level: a narrow band starts lower.
float shareDb(float fromHz, float toHz)
{
    const float span = std::log(kHighestHz / kLowestHz);
    const float share = std::log(std::max(toHz, fromHz * 1.0001f) / fromHz) / span;
    // The band from 200 to 5000 Hz covers about 0.47 of the axis and starts near -3.3 dB. The
    // limits keep both logarithms finite for an empty band, which then starts at -15 dB.
    return std::max(kFloorDb * 0.25f, 20.0f * std::log10(std::max(share, 1e-6f)) * 0.5f);
}

float clampPositive(float value, float fallback)
{
    return std::isfinite(value) && value > 0.0f ? value : fallback;
}

} // namespace

float envelopeLevelDb(const EnvelopeShape& shape, float decayMs, float startDb, float atMs)
{
    const float preDelay = std::max(0.0f, std::isfinite(shape.preDelayMs) ? shape.preDelayMs : 0.0f);
    if (atMs < preDelay)
        return kFloorDb;
    const float since = atMs - preDelay;
    // The level falls 60 dB over one decay time. With a decay of 1000 ms and a start of -6 dB, it
    // is -21 dB 250 ms after the pre-delay.
    float level = startDb + kFloorDb * since / clampPositive(decayMs, 1.0f);
    // The gate stays open for its release time after the onset, then closes over its attack.
    const float amount = std::clamp(std::isfinite(shape.gateAmount) ? shape.gateAmount : 0.0f, 0.0f, 1.0f);
    // Zero comes first on purpose of the comparison: std::max then returns zero if the release
    // time is not a number.
    const float open = std::max(0.0f, shape.gateReleaseMs);
    if (amount > 0.0f && since > open) {
        const float closing = std::min(1.0f, (since - open) / clampPositive(shape.gateAttackMs, 1.0f));
        // With an amount of 0.5, a release of 100 ms and an attack of 50 ms, the gate is fully
        // closed at 250 ms and takes off another 30 dB.
        level += kFloorDb * amount * closing;
    }
    return std::clamp(level, kFloorDb, 0.0f);
}

void drawEnvelopePicture(const EnvelopeShape& shape, const EnvelopeColours& colours, int32_t width, int32_t height,
                         std::vector<uint32_t>& pixels)
{
    // Negative sizes become zero before the conversion to size_t, which would otherwise turn them
    // into huge counts.
    width = std::max(0, width);
    height = std::max(0, height);
    pixels.assign(size_t(width) * size_t(height), colours.background);
    // Two columns are the least the time scale can divide by, so smaller pictures stay plain
    // background.
    if (width < 2 || height < 2)
        return;
    const auto put = [&](int32_t x, int32_t y, uint32_t colour) {
        if (x >= 0 && x < width && y >= 0 && y < height)
            pixels[size_t(y) * size_t(width) + size_t(x)] = colour;
    };
    // Lines every 20 dB.
    for (int32_t step = 1; step < 3; ++step) {
        const int32_t y = (height - 1) * step / 3;
        for (int32_t x = 0; x < width; x += 2)
            put(x, y, colours.grid);
    }

    const float middle = clampPositive(shape.timeMs, 1.0f);
    const float low = middle * clampPositive(shape.lowMultiplier, 1.0f);
    const float high = middle * clampPositive(shape.highMultiplier, 1.0f);
    const float lowHz = std::clamp(clampPositive(shape.lowCrossoverHz, 200.0f), kLowestHz, kHighestHz);
    // Using lowHz as the lower limit keeps the bands in order: crossovers of 6000 and 5000 Hz both
    // become 6000, leaving the middle band empty.
    const float highHz = std::clamp(clampPositive(shape.highCrossoverHz, 5000.0f), lowHz, kHighestHz);
    const float preDelay = std::max(0.0f, std::isfinite(shape.preDelayMs) ? shape.preDelayMs : 0.0f);
    // The time axis holds the pre-delay and the longest decay.
    const float spanMs = preDelay + std::max({low, middle, high}) * 1.1f;

    struct Band {
        float decayMs;
        float startDb;
        uint32_t colour;
    };
    // Later bands paint over earlier ones, so the middle curve stays visible where they meet.
    const Band bands[] = {{low, shareDb(kLowestHz, lowHz), colours.low},
                          {high, shareDb(highHz, kHighestHz), colours.high},
                          {middle, shareDb(lowHz, highHz), colours.middle}};
    for (const Band& band : bands) {
        int32_t previousY = -1;
        for (int32_t x = 0; x < width; ++x) {
            const float atMs = spanMs * float(x) / float(width - 1);
            const float db = envelopeLevelDb(shape, band.decayMs, band.startDb, atMs);
            // In a picture 61 rows high, -21 dB lands on row 21.
            const int32_t y = int32_t(std::lround(float(height - 1) * db / kFloorDb));
            // Vertical runs join the steps, so steep edges stay lines.
            const int32_t from = previousY < 0 ? y : std::min(previousY, y);
            const int32_t to = previousY < 0 ? y : std::max(previousY, y);
            for (int32_t row = from; row <= to; ++row)
                put(x, row, band.colour);
            previousY = y;
        }
    }
}
