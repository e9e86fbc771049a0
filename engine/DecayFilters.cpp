#include "engine/DecayFilters.h"

#include "engine/NetworkController.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// -60 dB as an amplitude factor.
constexpr double kSixtyDb = 0.001;

// Undoes the energy gain of 2 of the network's pair mixing; split between
// the two shelves of a tap.
constexpr double kPairMixCompensation = 1.0 / std::numbers::sqrt2;

constexpr double kMaxNormalizedFreq = 0.49;

// A shelf's squared magnitude as (a + b v) / (c + e v) with v = tan^2(w / 2),
// scaled so that c + e = 1.
struct ShelfPower {
    double a, b, c, e;
};

ShelfPower shelfPower(double g0, double fc, double gm, double gpi)
{
    const auto [t, r] = shelfShape(g0, fc, gm, gpi);
    const double tt = t * t, rr = r * r, scale = 1.0 / (tt + rr);
    return {g0 * g0 * tt * scale, gpi * gpi * rr * scale, tt * scale, rr * scale};
}

// The largest |H1 H2| over all frequencies. Each squared magnitude is
// monotonic in v, so the product's maximum lies at 0 Hz, at half the rate or
// where its derivative vanishes, a root of a quadratic in v.
double shelfPairPeak(const ShelfPower& x, const ShelfPower& y)
{
    double n0 = x.a * y.a, n1 = x.a * y.b + x.b * y.a, n2 = x.b * y.b;
    const double d0 = x.c * y.c, d1 = x.c * y.e + x.e * y.c, d2 = x.e * y.e;
    // Scaled to at most 1 so that the squares below cannot overflow.
    const double nScale = std::max({n0, n1, n2});
    n0 /= nScale;
    n1 /= nScale;
    n2 /= nScale;
    const auto power = [&](double v) { return (n0 + v * (n1 + v * n2)) / (d0 + v * (d1 + v * d2)); };

    double peak = std::max(n0 / d0, n2 / d2);
    const double qa = n2 * d1 - n1 * d2, qb = 2.0 * (n2 * d0 - n0 * d2), qc = n1 * d0 - n0 * d1;
    const double discriminant = qb * qb - 4.0 * qa * qc;
    if (discriminant >= 0.0) {
        // Both roots without cancellation; a vanishing leading term leaves one.
        const double s = -0.5 * (qb + std::copysign(std::sqrt(discriminant), qb));
        for (double v : {s != 0.0 ? qc / s : 0.0, qa != 0.0 ? s / qa : 0.0}) {
            if (v > 0.0 && std::isfinite(v))
                peak = std::max(peak, power(v));
        }
    }
    return std::sqrt(peak * nScale);
}

} // namespace

FirstOrderCoefs designDecayShelf(double lowExp, double fc, double midExp, double highExp, double d)
{
    return designShelf(std::pow(kSixtyDb, lowExp * d), fc, std::pow(kSixtyDb, midExp * d),
                       std::pow(kSixtyDb, highExp * d));
}

void NetworkController::updateDecayFilters(double rampSeconds)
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

    // The shelves live at the feeding tap j: they shape what j writes into
    // the stretch of buffer that tap i reads d - 1 samples later.
    for (int i = 0; i < layoutTaps; ++i) {
        const int j = nextTap[i];
        int distance = tapPosition[j] - tapPosition[i];
        if (distance <= 0)
            distance += bufferLength;
        const double d = static_cast<double>(distance) + 1.0;

        const double g = std::pow(kSixtyDb, d * k);
        double tapGain = std::sqrt(kPairMixCompensation * g);
        if (bothLift) {
            const ShelfPower low =
                shelfPower(std::pow(kSixtyDb, lowExp * d), fl, std::pow(kSixtyDb, lowMidExp * d), 1.0);
            const ShelfPower high =
                shelfPower(1.0, fh, std::pow(kSixtyDb, highMidExp * d), std::pow(kSixtyDb, highExp * d));
            const double passPeak = g * shelfPairPeak(low, high);
            const double longestPass = std::pow(kSixtyDb, d * k / longestMult);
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
            const FirstOrderCoefs low = designDecayShelf(lowExp, fl, lowMidExp, 0.0, d);
            gain1[j] = static_cast<float>(low.b0 * tapGain);
            pole1[j] = low.p;
            zero1[j] = low.q;
            const FirstOrderCoefs high = designDecayShelf(0.0, fh, highMidExp, highExp, d);
            gain2[j] = static_cast<float>(high.b0 * tapGain);
            pole2[j] = high.p;
            zero2[j] = high.q;
        }
        // Every tap inverts what it writes.
        gain2[j] = -gain2[j];
    }

    network->setCoefficients(gain1, zero1, pole1, gain2, zero2, pole2, rampSamples(rampSeconds));
}
