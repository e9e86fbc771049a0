#include "engine/DecayFilters.h"

#include "engine/NetworkController.h"
#include "engine/ThousandthPower.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Undoes the energy gain of 2 of the network's pair mixing; split between
// the two shelves of a tap.
constexpr double kPairMixCompensation = 1.0 / std::numbers::sqrt2;

constexpr double kMaxNormalizedFreq = 0.49;

// A designed shelf's squared magnitude, from its bilinear shape.
FirstOrderPower shelfPower(double g0, double t0, double gm, double gpi)
{
    const auto [t, r] = shelfShapePrewarped(g0, t0, gm, gpi);
    const double tt = t * t, rr = r * r, scale = 1.0 / (tt + rr);
    return {g0 * g0 * tt * scale, gpi * gpi * rr * scale, tt * scale, rr * scale};
}

} // namespace

FirstOrderCoefs designDecayShelf(double lowExp, double fc, double midExp, double highExp, double d)
{
    return designShelf(thousandthPower(lowExp * d), fc, thousandthPower(midExp * d), thousandthPower(highExp * d));
}

void NetworkController::updateDecayFilters(double rampSeconds)
{
    designDecayFilters(0, layoutTaps);
    network->setCoefficients(gain1, zero1, pole1, gain2, zero2, pole2, rampSamples(rampSeconds));
}

void NetworkController::prefetchDesign() const
{
    prefetchThousandthPowerTable();
    constexpr int kLineFloats = 16;
    for (const float* coefficients : {gain1, zero1, pole1, gain2, zero2, pole2})
        for (int at = 0; at < layoutTaps; at += kLineFloats)
            __builtin_prefetch(coefficients + at, 1, 3);
}

void NetworkController::designDecayFilters(int first, int last)
{
    // Hold makes every loop lossless: no decay rate at all.
    const double k = hold ? 0.0 : 1000.0 / (static_cast<double>(time) * static_cast<double>(sampleRate));

    const double lowMult = lowTimeMult, highMult = highTimeMult;
    const double lowExp = k / lowMult - k;
    const double lowMidExp = k / std::sqrt(lowMult) - k;
    const double highMidExp = k / std::sqrt(highMult) - k;
    const double highExp = k / highMult - k;

    // With both multipliers above 1 each shelf lifts its end of the band above
    // the Time gain g. Crossovers close together, or the low one above the
    // high one, let the two lifts meet in between and outweigh g, and the loop
    // would ring for ever or grow. Such a tap is turned down until no
    // frequency rings longer than the longest band time, which is also what
    // the silence spans allow for.
    const bool bothLift = k > 0.0 && lowMult > 1.0 && highMult > 1.0;
    const double longestMult = std::max(lowMult, highMult);

    const double perHz = 1.0 / static_cast<double>(sampleRate);
    const double fl = std::min(static_cast<double>(lowXOverFreq) * perHz, kMaxNormalizedFreq);
    const double fh = std::min(static_cast<double>(highXOverFreq) * perHz, kMaxNormalizedFreq);
    // Every tap's shelves share the two corners.
    const double tl = shelfPrewarp(fl), th = shelfPrewarp(fh);

    // The shelves live at the feeding tap j: they shape what j writes into
    // the stretch of buffer that tap i reads d - 1 samples later.
    for (int i = first; i < last; ++i) {
        const int j = nextTap[i];
        int distance = tapPosition[j] - tapPosition[i];
        if (distance <= 0)
            distance += bufferLength;
        const double d = static_cast<double>(distance) + 1.0;

        // The Time gain of a pass, and the longest band's (for the turn-down).
        double g, longestPass;
        thousandthPowers(d * k, d * k / longestMult, g, longestPass);
        double tapGain = std::sqrt(kPairMixCompensation * g);
        // A pass's band gains relative to g, each found once for the shelves
        // and for the turn-down below.
        double lowGain = 1.0, lowMidGain = 1.0, highMidGain = 1.0, highGain = 1.0;
        if (k > 0.0) {
            thousandthPowers(lowExp * d, lowMidExp * d, lowGain, lowMidGain);
            thousandthPowers(highMidExp * d, highExp * d, highMidGain, highGain);
        }
        if (bothLift) {
            const FirstOrderPower low = shelfPower(lowGain, tl, lowMidGain, 1.0);
            const FirstOrderPower high = shelfPower(1.0, th, highMidGain, highGain);
            const double passPeak = g * firstOrderPairPeak(low, high);
            if (passPeak > longestPass)
                tapGain *= std::sqrt(longestPass / passPeak);
        }
        if (k <= 0.0) {
            gain1[j] = static_cast<float>(tapGain);
            zero1[j] = 0.0f;
            pole1[j] = 0.0f;
            gain2[j] = static_cast<float>(tapGain);
            zero2[j] = 0.0f;
            pole2[j] = 0.0f;
        } else {
            const FirstOrderCoefs low = designShelfPrewarped(lowGain, tl, lowMidGain, 1.0);
            gain1[j] = static_cast<float>(low.b0 * tapGain);
            pole1[j] = low.p;
            zero1[j] = low.q;
            const FirstOrderCoefs high = designShelfPrewarped(1.0, th, highMidGain, highGain);
            gain2[j] = static_cast<float>(high.b0 * tapGain);
            pole2[j] = high.p;
            zero2[j] = high.q;
        }
        // Every tap inverts what it writes.
        gain2[j] = -gain2[j];
    }
}
