#include "engine/WetShelvingEq.h"

#include "engine/CoefRamp.h"
#include "tests/engine/FrequencyResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kSampleRate = 44100.0f;
constexpr std::size_t kResponseLength = 65536;

float amplitudeOf(float gainDb)
{
    return std::pow(10.0f, gainDb * 0.05f);
}

// The filter as the engine runs it: coefficients snapped through a ramp,
// one state, one runFirstOrder per sample.
std::vector<float> responseOf(const FirstOrderCoefs& design)
{
    FirstOrderCoefs coefs = design;
    CoefRamp ramp;
    ramp.snap(coefs);
    float state = 0.0f;
    return spectrum::impulseResponse([&](float x) { return runFirstOrder(state, x, coefs); }, kResponseLength);
}

struct ShelfCase {
    bool high;
    float freqHz;
    float gainDb;
};

FirstOrderCoefs design(const ShelfCase& c)
{
    const float fc = c.freqHz / kSampleRate;
    const float gain = amplitudeOf(c.gainDb);
    return c.high ? designHighShelf(fc, gain) : designLowShelf(fc, gain);
}

const char* nameOf(const ShelfCase& c)
{
    return c.high ? "high shelf" : "low shelf";
}

} // namespace

TEST(WetShelvingEq, ZeroDbIsExactlyTheIdentityAtEveryFrequency)
{
    for (float freqHz : {25.0f, 1000.0f, 6000.0f, 22000.0f, 30000.0f})
        for (bool high : {false, true}) {
            const FirstOrderCoefs c = design({high, freqHz, 0.0f});
            EXPECT_EQ(c.b0, 1.0f) << freqHz;
            EXPECT_EQ(c.p, 0.0f) << freqHz;
            EXPECT_EQ(c.q, 0.0f) << freqHz;
        }
}

TEST(WetShelvingEq, MeasuredShelvesReachTheGainAtTheirEndAndHalfItInDbAtTheCorner)
{
    const ShelfCase cases[] = {
        {false, 25.0f, -18.0f},  {false, 100.0f, -18.0f}, {false, 1000.0f, -6.0f},
        {false, 6000.0f, 6.0f},  {false, 300.0f, 3.0f},   {true, 250.0f, 6.0f},
        {true, 4000.0f, -18.0f}, {true, 12000.0f, -9.0f}, {true, 20000.0f, 6.0f},
    };
    for (const ShelfCase& c : cases) {
        const std::vector<float> response = responseOf(design(c));
        const double gain = amplitudeOf(c.gainDb);
        const double atZero = c.high ? 1.0 : gain;
        const double atNyquist = c.high ? gain : 1.0;
        const double tolerance = 2e-5;
        EXPECT_NEAR(spectrum::magnitudeAt(response, 0.0), atZero, tolerance * atZero)
            << nameOf(c) << " " << c.freqHz << " Hz " << c.gainDb << " dB";
        EXPECT_NEAR(spectrum::magnitudeAt(response, c.freqHz / kSampleRate), std::sqrt(gain),
                    tolerance * std::sqrt(gain))
            << nameOf(c) << " " << c.freqHz << " Hz " << c.gainDb << " dB";
        EXPECT_NEAR(spectrum::magnitudeAt(response, 0.5), atNyquist, tolerance * atNyquist)
            << nameOf(c) << " " << c.freqHz << " Hz " << c.gainDb << " dB";

        // A shelf: monotonic from one end gain to the other, no bump or notch.
        const std::vector<double> bins = spectrum::magnitudeSpectrum(response);
        const bool rising = atNyquist > atZero;
        for (std::size_t k = 1; k < bins.size(); ++k) {
            ASSERT_TRUE(rising ? bins[k] >= bins[k - 1] - 1e-9 : bins[k] <= bins[k - 1] + 1e-9)
                << nameOf(c) << " " << c.freqHz << " Hz, bin " << k;
        }
    }
}

TEST(WetShelvingEq, LowShelfAtMinus18DbReadsTheDocumentedGains)
{
    const std::vector<float> response = responseOf(design({false, 200.0f, -18.0f}));
    EXPECT_NEAR(spectrum::magnitudeAt(response, 0.0), 0.125893, 2e-6);
    EXPECT_NEAR(spectrum::magnitudeAt(response, 200.0 / 44100.0), 0.354813, 5e-6);
    EXPECT_NEAR(spectrum::magnitudeAt(response, 0.5), 1.0, 2e-5);
}

TEST(WetShelvingEq, CornerAboveTheLimitIsTreatedAs049OfTheSampleRate)
{
    // 22000 Hz at 44100 Hz acts at 21609 Hz: half the gain in dB there.
    for (float gainDb : {6.0f, -18.0f}) {
        const std::vector<float> response = responseOf(design({true, 22000.0f, gainDb}));
        const double half = std::sqrt(amplitudeOf(gainDb));
        EXPECT_NEAR(spectrum::magnitudeAt(response, 21609.0 / 44100.0), half, 2e-5 * half) << gainDb << " dB";
        EXPECT_GT(std::fabs(spectrum::magnitudeAt(response, 22000.0 / 44100.0) - half), 1e-2 * half);
    }
}

TEST(WetShelvingEq, GainChangeWhileRunningMovesOver23MsAndThenStays)
{
    // From the identity to -18 dB at 100 Hz, as a running engine steps it.
    const int rampSamples = static_cast<int>(kSampleRate * 0.023);
    ASSERT_EQ(rampSamples, 1014);
    const FirstOrderCoefs target = design({false, 100.0f, -18.0f});
    FirstOrderCoefs coefs;
    CoefRamp ramp;
    ramp.snap(coefs);
    ramp.start(target, rampSamples);

    // b0, 1 - p and 1 + q move roughly exponentially, so the DC gain moves
    // roughly linearly in dB; it then stops at the end.
    const auto dcGainDb = [](const FirstOrderCoefs& c) {
        return 20.0 * std::log10(std::fabs(c.b0 * (1.0 + c.q) / (1.0 - c.p)));
    };
    FirstOrderCoefs halfway;
    for (int n = 1; n <= rampSamples; ++n) {
        ramp.step(coefs);
        ASSERT_NEAR(dcGainDb(coefs), -18.0 * n / rampSamples, 1.0) << "sample " << n;
        if (n == rampSamples / 2)
            halfway = coefs;
    }
    const FirstOrderCoefs atEnd = coefs;
    for (int n = 0; n < 3000; ++n)
        ramp.step(coefs);
    EXPECT_EQ(coefs.b0, atEnd.b0);
    EXPECT_EQ(coefs.p, atEnd.p);
    EXPECT_EQ(coefs.q, atEnd.q);

    // Measured: the finished ramp is the target EQ to within its truncation,
    // and halfway the bass is down by roughly half the dB.
    const std::vector<float> done = responseOf(atEnd);
    EXPECT_NEAR(spectrum::magnitudeAt(done, 0.0), 0.125893, 1e-3 * 0.125893);
    EXPECT_NEAR(spectrum::magnitudeAt(done, 100.0 / 44100.0), 0.354813, 1e-3 * 0.354813);
    EXPECT_NEAR(spectrum::magnitudeAt(done, 0.5), 1.0, 1e-3);
    const double halfwayDb = 20.0 * std::log10(spectrum::magnitudeAt(responseOf(halfway), 0.0));
    EXPECT_NEAR(halfwayDb, -9.0, 1.0);
}
