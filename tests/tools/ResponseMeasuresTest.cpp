// The measures behind `orvhost analyze`, checked on signals whose answers are known.

#include "tools/orvhost/OctaveBandFilter.h"
#include "tools/orvhost/ResponseMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

// Feeds the measuring functions with synthetic signals whose decay, spectrum, correlation or
// loudness follows from how they were built, and compares the result with that known value. Noise
// supplies repeatable randomness, decayingNoise and clicksThenNoise shape it into responses, and
// powerOf squares a signal for the functions that work on power. Every signal is generated at this
// one rate, and the same rate is handed to the functions that take one, so times in seconds and
// sample positions agree. Since the seeds are fixed, the tolerances are met or missed identically
// on each run.
constexpr double kRate = 44100.0;

// The cast drops the fraction: 0.005 s is 220.5 samples and gives 220, and 0.001 s gives 44.
std::size_t frames(double seconds)
{
    return static_cast<std::size_t>(seconds * kRate);
}

// Deterministic noise of unit variance, near Gaussian (a sum of twelve uniforms).
class Noise {
public:
    explicit Noise(uint32_t seed) : state(seed) {}
    // Twelve uniforms on 0 to 1 have mean 6 and variance 12 times 1/12, which is 1. Subtracting 6
    // centres the sum, so values stay between -6 and 6. State carries over between calls, and a
    // given seed repeats the same sequence.
    double next()
    {
        double sum = 0.0;
        for (int i = 0; i < 12; ++i) {
            // Unsigned arithmetic wraps modulo 4294967296, the divisor on the next line, so each
            // term stays below 1.
            state = state * 1664525u + 1013904223u;
            sum += static_cast<double>(state) / 4294967296.0;
        }
        return sum - 6.0;
    }

private:
    uint32_t state;
};

// Noise whose level falls 60 dB in rt60 seconds, for `seconds`.
std::vector<float> decayingNoise(double rt60, double seconds, uint32_t seed = 1)
{
    Noise noise(seed);
    std::vector<float> out(frames(seconds));
    // The envelope is an amplitude, so 60 dB is a factor of 1000: at rt60 seconds the exponent is
    // -3. At half that time it is -1.5, which is 30 dB down.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(noise.next() * std::pow(10.0, -3.0 * static_cast<double>(i) / kRate / rt60));
    return out;
}

// Gives instantaneous power sample by sample, without smoothing, so indices in the result are
// still sample positions. Widening to double before multiplying keeps the square of a very small
// float from underflowing.
std::vector<double> powerOf(const std::vector<float>& x)
{
    std::vector<double> p(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        p[i] = static_cast<double>(x[i]) * x[i];
    return p;
}

std::vector<double> powerOf(const std::vector<double>& x)
{
    std::vector<double> p(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        p[i] = x[i] * x[i];
    return p;
}

TEST(ResponseMeasures, DecayOfExponentialNoiseIsItsReverberationTime)
{
    // Each signal lasts 1.6 times its decay time and so falls 96 dB, leaving the full range down
    // to -35 dB usable. The tolerance scales with the time: 3 % is 0.009 s for 0.3 s and 0.12 s
    // for 4 s.
    for (double rt60 : {0.3, 1.2, 4.0}) {
        const DecayFit fit = fitDecay(powerOf(decayingNoise(rt60, rt60 * 1.6)), kRate);
        EXPECT_NEAR(fit.rt60Seconds, rt60, rt60 * 0.03) << rt60;
        EXPECT_EQ(fit.fitEndDb, -35.0) << rt60;
    }
}

TEST(ResponseMeasures, ShortRenderFallsBackToAShallowerRange)
{
    // Cut where the level is 40 dB down: the curve is trusted to -30 dB, so T20 is fitted.
    const DecayFit fit = fitDecay(powerOf(decayingNoise(2.0, 2.0 * 40.0 / 60.0)), kRate);
    // fitEndDb reports which range was used: -25 here against -35 in the test above.
    EXPECT_EQ(fit.fitEndDb, -25.0);
    EXPECT_NEAR(fit.rt60Seconds, 2.0, 0.08);
    // Cut at 12 dB down there is nothing to fit.
    EXPECT_EQ(fitDecay(powerOf(decayingNoise(2.0, 2.0 * 12.0 / 60.0)), kRate).rt60Seconds, 0.0);
    // Silence gives the same 0.0 as a decay too short to fit, so callers read 0.0 as no result,
    // not as an instant decay.
    EXPECT_EQ(fitDecay(std::vector<double>(1000, 0.0), kRate).rt60Seconds, 0.0);
}

TEST(ResponseMeasures, EchoTrainDecaysByItsStepsNotByItsTreads)
{
    // Echoes every 100 ms, each 20 dB below the one before: 60 dB in 0.3 s.
    std::vector<double> power(frames(1.0), 0.0);
    // These are powers, not amplitudes, so a factor of 100 per echo is 20 dB. Between echoes the
    // power is zero, which makes the remaining energy fall as a staircase.
    for (int k = 0; k < 10; ++k)
        power[frames(0.1 * k)] = std::pow(10.0, -2.0 * k);
    // Three steps of 20 dB take 0.3 s. Fitting one flat stretch between echoes would give a far
    // longer time, so the line has to follow the steps.
    EXPECT_NEAR(fitDecay(power, kRate).rt60Seconds, 0.3, 0.03);
}

TEST(ResponseMeasures, EarlyDecayStartsAtTheOnset)
{
    std::vector<float> response(frames(0.1), 0.0f);
    const std::vector<float> decay = decayingNoise(0.8, 1.5);
    response.insert(response.end(), decay.begin(), decay.end());
    const std::vector<double> power = powerOf(response);
    const std::size_t onset = onsetIndex(power);
    // Noise does not reach the onset threshold exactly at its first sample, hence the allowance of
    // 50 samples, a little over 1 ms.
    EXPECT_NEAR(static_cast<double>(onset), static_cast<double>(frames(0.1)), 50.0);
    EXPECT_NEAR(earlyDecaySeconds(power, onset, kRate), 0.8, 0.08);
}

TEST(ResponseMeasures, OnsetIgnoresArrivalsFarBelowThePeak)
{
    std::vector<double> power(1000, 0.0);
    power[100] = 1e-4; // -40 dB
    power[300] = 0.02; // -17 dB
    power[500] = 1.0;
    // The onset is the first sample near enough to the peak, not the peak itself: the arrival at
    // -40 dB is passed over, the one at -17 dB counts.
    EXPECT_EQ(onsetIndex(power), 300u);
    // With no arrival at all the result is the length of the input, one past the last valid index,
    // so it must be checked before it is used as an index.
    EXPECT_EQ(onsetIndex(std::vector<double>(10, 0.0)), 10u);
}

TEST(ResponseMeasures, OctaveBandPassesItsCentreAndStopsItsNeighbours)
{
    for (double centre : kOctaveBandCentresHz) {
        OctaveBandFilter filter(centre, kRate);
        auto gainDbAt = [&](double hz) {
            // One filter serves all the probe tones of a band, so its memory is cleared to keep
            // one tone from ringing into the next measurement.
            filter.reset();
            double in = 0.0, out = 0.0;
            for (std::size_t i = 0; i < frames(0.5); ++i) {
                const double x = std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate);
                const double y = filter.process(x);
                // Only the second quarter of a second is summed, after the filter has settled.
                // Both sums cover the same samples, so their ratio needs no division by a count.
                if (i >= frames(0.25)) {
                    in += x * x;
                    out += y * y;
                }
            }
            return 10.0 * std::log10(out / in);
        };
        // Each edge's fourth-order slope costs a quarter decibel half an octave away.
        EXPECT_NEAR(gainDbAt(centre), -0.4, 0.2) << centre;
        // A factor of the square root of 2 is half an octave, the band's upper edge, where the
        // power has dropped to half.
        EXPECT_NEAR(gainDbAt(centre * std::numbers::sqrt2), -3.0, 0.6) << centre;
        // The tone two octaves up must stay below half the sample rate, 22050 Hz. A centre of 4000
        // Hz is probed at 16000 Hz; one of 8000 Hz would need 32000 Hz and is skipped.
        if (centre * 4.0 < kRate / 2.0) {
            EXPECT_LT(gainDbAt(centre * 4.0), -30.0) << centre;
        }
        // For 250 Hz the lower probe is 62.5 Hz, about 15 cycles in the measured quarter second.
        // Lower centres are not probed on this side.
        if (centre >= 250.0) {
            EXPECT_LT(gainDbAt(centre / 4.0), -30.0) << centre;
        }
    }
}

TEST(ResponseMeasures, BandDecaysAreTheDecaysOfTheirOwnBand)
{
    // A low tone decaying in 2 s and a high tone decaying in 0.25 s, in one response.
    std::vector<float> response(frames(2.5));
    // Both tones start at the same level and each has its own envelope. In 2.5 s the low one falls
    // 75 dB, while the high one is 60 dB down after only 0.25 s.
    for (std::size_t i = 0; i < response.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double low = std::sin(2.0 * std::numbers::pi * 125.0 * t) * std::pow(10.0, -3.0 * t / 2.0);
        const double high = std::sin(2.0 * std::numbers::pi * 4000.0 * t) * std::pow(10.0, -3.0 * t / 0.25);
        response[i] = static_cast<float>(low + high);
    }
    OctaveBandFilter low(125.0, kRate), high(4000.0, kRate);
    // Without separation the slow low tone would dominate both fits, and the high band would read
    // close to 2 s as well.
    EXPECT_NEAR(fitDecay(powerOf(low.filterReversed(response)), kRate).rt60Seconds, 2.0, 0.1);
    EXPECT_NEAR(fitDecay(powerOf(high.filterReversed(response)), kRate).rt60Seconds, 0.25, 0.02);
}

TEST(ResponseMeasures, TiltIsZeroForWhiteAndNegativeForFallingSpectra)
{
    const std::vector<double> centres(kOctaveBandCentresHz.begin(), kOctaveBandCentresHz.end());
    std::vector<double> white, falling;
    for (std::size_t b = 0; b < centres.size(); ++b) {
        // White noise has equal power per hertz, and an octave band is twice as wide as the one
        // below it, so its power grows in step with the centre. The measure must take that 3 dB
        // per octave out again to report 0.
        white.push_back(centres[b]);
        falling.push_back(centres[b] * std::pow(10.0, -0.3 * static_cast<double>(b))); // -3 dB per octave
    }
    EXPECT_NEAR(spectralTiltDbPerOctave(white, centres), 0.0, 1e-9);
    EXPECT_NEAR(spectralTiltDbPerOctave(falling, centres), -3.0, 1e-6);
}

TEST(ResponseMeasures, CorrelationTellsSameFromUnrelatedChannels)
{
    // With a decay time of 100 s the level drops only 0.3 dB in half a second, so this is
    // practically steady noise. The two seeds give unrelated sequences.
    const std::vector<float> a = decayingNoise(100.0, 0.5, 1);
    const std::vector<float> b = decayingNoise(100.0, 0.5, 2);
    std::vector<float> delayed(a.size(), 0.0f), inverted(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i >= 20)
            delayed[i] = a[i - 20];
        inverted[i] = -a[i];
    }
    // The search range is 44 samples either way, which includes the 20-sample delay built above.
    const std::size_t lag = frames(0.001);
    EXPECT_NEAR(interauralCorrelation(a, a, 0, a.size(), lag), 1.0, 1e-9);
    // Shifting pushes 20 of 22050 samples out of the window, so the match is slightly below 1 and
    // the tolerance wider than for identical channels.
    EXPECT_NEAR(interauralCorrelation(a, delayed, 0, a.size(), lag), 1.0, 1e-3);
    // An inverted copy also gives +1, so the sign of the correlation does not count, only its
    // size.
    EXPECT_NEAR(interauralCorrelation(a, inverted, 0, a.size(), lag), 1.0, 1e-9);
    EXPECT_LT(interauralCorrelation(a, b, 0, a.size(), lag), 0.1);
}

TEST(ResponseMeasures, EchoDensityIsOneForNoiseAndLowForSparseEchoes)
{
    const std::vector<float> noise = decayingNoise(100.0, 0.2);
    EXPECT_NEAR(echoDensity(noise, 0, noise.size(), kRate), 1.0, 0.1);
    std::vector<float> sparse(frames(0.2), 0.0f);
    // One full-scale click every 220 samples, about 200 a second, with exact silence between.
    for (std::size_t i = 0; i < sparse.size(); i += frames(0.005))
        sparse[i] = 1.0f;
    EXPECT_LT(echoDensity(sparse, 0, sparse.size(), kRate), 0.2);
}

TEST(ResponseMeasures, ResonanceFindsARingingToneInNoise)
{
    Noise noise(7);
    std::vector<float> ringing(frames(1.5));
    for (std::size_t i = 0; i < ringing.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        // Tone and noise share one envelope, 60 dB in 2 s, so the tone stands out by its level and
        // not by ringing longer.
        ringing[i] = static_cast<float>((0.3 * std::sin(2.0 * std::numbers::pi * 440.0 * t) + 0.1 * noise.next()) *
                                        std::pow(10.0, -3.0 * t / 2.0));
    }
    const Resonance found = strongestResonance(ringing, 0, kRate);
    EXPECT_GT(found.prominenceDb, 25.0);
    EXPECT_NEAR(found.frequencyHz, 440.0, 6.0);
    // Noise has chance peaks too. They must stay under 12 dB, well clear of the 25 dB demanded of
    // the real tone.
    EXPECT_LT(strongestResonance(decayingNoise(2.0, 1.5), 0, kRate).prominenceDb, 12.0);
}

TEST(ResponseMeasures, OneEchoDominatesAndTwoEqualOnesDoNot)
{
    std::vector<float> one(frames(0.5), 0.0f);
    one[frames(0.2)] = 0.5f;
    one[frames(0.4)] = 0.005f; // a repeat 40 dB down
    // The samples are amplitudes: 0.5 over 0.005 is 100, which is 40 dB.
    EXPECT_NEAR(echoDominanceDb(one, kRate), 40.0, 1e-3);
    std::vector<float> two = one;
    two[frames(0.4)] = 0.5f;
    EXPECT_NEAR(echoDominanceDb(two, kRate), 0.0, 1e-3);
}

TEST(ResponseMeasures, FourierTransformMatchesTheDirectSum)
{
    const std::size_t n = 64;
    std::vector<double> re(n), im(n, 0.0);
    // The sine does not complete a whole number of cycles in 64 samples and the ramp repeats every
    // 5, so energy spreads over the bins instead of leaving most of them near zero.
    for (std::size_t i = 0; i < n; ++i)
        re[i] = std::sin(0.3 * static_cast<double>(i)) + 0.1 * static_cast<double>(i % 5);
    // The transform overwrites re and im, so the direct sum needs its own copy of the input.
    const std::vector<double> input = re;
    fastFourierTransform(re, im);
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            // The negative angle and the absence of a 1/n factor fix the convention the transform
            // has to follow.
            const double angle = -2.0 * std::numbers::pi * static_cast<double>(k * i) / static_cast<double>(n);
            sum += input[i] * std::polar(1.0, angle);
        }
        EXPECT_NEAR(re[k], sum.real(), 1e-9) << k;
        EXPECT_NEAR(im[k], sum.imag(), 1e-9) << k;
    }
}

// Sparse clicks for `sparseSeconds`, then noise: how an early field of echoes turns into a tail.
std::vector<float> clicksThenNoise(double sparseSeconds, double seconds)
{
    Noise noise(3);
    std::vector<float> out(frames(seconds), 0.0f);
    // The noise takes over at this sample and keeps a constant level. If the switch lies at or
    // beyond the end, the signal is clicks throughout.
    const std::size_t switchAt = frames(sparseSeconds);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i >= switchAt)
            out[i] = static_cast<float>(noise.next());
        else if (i % 441 == 0)
            out[i] = 1.0f; // a click every 10 ms
    }
    return out;
}

TEST(ResponseMeasures, DenseTailStartsWhereTheClicksGiveWayToNoise)
{
    const std::vector<float> signal = clicksThenNoise(0.3, 1.0);
    // The first stretch that averages 0.8 begins a little before the switch: its windows reach
    // into the noise.
    const double dense = denseAfterSeconds(signal, 0, signal.size(), kRate);
    EXPECT_GT(dense, 0.22);
    EXPECT_LT(dense, 0.31);
    // Noise from the first sample is dense at once, so the time is 0 within 6 ms. A negative
    // result, as in the next check, means that density was never reached.
    EXPECT_NEAR(denseAfterSeconds(decayingNoise(2.0, 1.0), 0, frames(1.0), kRate), 0.0, 0.006);
    EXPECT_LT(denseAfterSeconds(clicksThenNoise(1.0, 1.0), 0, frames(1.0), kRate), 0.0) << "never dense";
}

TEST(ResponseMeasures, KurtosisIsThreeForDecayingNoiseAndHighForClicks)
{
    // Gaussian noise has kurtosis 3, and a sum of twelve uniforms 2.9. The level falls 12 dB
    // across this window; without allowing for that, the figure would come out near 4.5.
    EXPECT_NEAR(localKurtosis(decayingNoise(1.0, 0.5), frames(0.1), frames(0.3), kRate), 3.0, 0.3);
    EXPECT_GT(localKurtosis(clicksThenNoise(0.5, 0.5), frames(0.1), frames(0.3), kRate), 30.0);
}

// A response's start is judged from its own first arrival: the silence before it, and a stray
// click far below the peak in it, do not count.
TEST(ResponseMeasures, OnsetGrainIsThreeForNoiseAndHighForSparseClicksFromTheFirstArrival)
{
    struct Case {
        const char* name;
        double clicksSeconds; // sparse clicks this long before the noise; 0: noise from the start
        // Inclusive bounds; 1e9 stands for no upper limit.
        double minKurtosis, maxKurtosis;
        double minDenseSeconds, maxDenseSeconds; // -1, -1: never dense
    };
    // The last body turns to noise at 1.0 s of its 1.2 s and still expects -1, so noise that late
    // must not count as the response becoming dense.
    const Case cases[] = {
        {"noise", 0.0, 2.6, 3.4, 0.0, 0.006},
        {"60 ms of clicks, then noise", 0.06, 6.0, 1e9, 0.02, 0.07},
        {"300 ms of clicks, then noise", 0.3, 30.0, 1e9, 0.22, 0.31},
        {"clicks throughout", 1.0, 30.0, 1e9, -1.0, -1.0},
    };
    constexpr double kLeadSeconds = 0.05;
    for (const Case& c : cases) {
        std::vector<float> response(frames(kLeadSeconds), 0.0f);
        // The stray click sits 25 ms before the body. Taken as the onset, it would shift every
        // measured time by that much.
        response[frames(kLeadSeconds / 2.0)] = 0.003f; // 50 dB below the clicks
        // A zero switch time selects decaying noise, not the steady noise that clicksThenNoise
        // would return for it.
        const std::vector<float> body = c.clicksSeconds > 0.0 ? clicksThenNoise(c.clicksSeconds, 1.2)
                                                              : decayingNoise(2.0, 1.2);
        response.insert(response.end(), body.begin(), body.end());
        const OnsetGrain grain = onsetGrain(response, kRate);
        EXPECT_GE(grain.kurtosis, c.minKurtosis) << c.name;
        EXPECT_LE(grain.kurtosis, c.maxKurtosis) << c.name;
        // Times count from the first arrival, not from the start of the buffer, so the 50 ms of
        // lead-in is not part of these bounds.
        EXPECT_GE(grain.denseAfterSeconds, c.minDenseSeconds) << c.name;
        EXPECT_LE(grain.denseAfterSeconds, c.maxDenseSeconds) << c.name;
    }
    const OnsetGrain silent = onsetGrain(std::vector<float>(1000, 0.0f), kRate);
    // Silence has no arrival to judge: kurtosis is 0, and the time is -1 rather than 0, which
    // would mean dense at once.
    EXPECT_EQ(silent.kurtosis, 0.0);
    EXPECT_EQ(silent.denseAfterSeconds, -1.0);
}

TEST(ResponseMeasures, ColourationIsNoneForNoiseAndLargeForARingingTone)
{
    const std::vector<float> noise = decayingNoise(1.5, 1.0, 5);
    EXPECT_NEAR(colourationExcessDb(noise, 0, noise.size(), kRate), 0.0, 2.0);
    std::vector<float> ringing = noise;
    for (std::size_t i = 0; i < ringing.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The tone starts below the noise but falls 20 dB per second against its 40, so after one
        // second it is at 0.03 and the noise near 0.01.
        ringing[i] += static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 1250.0 * t) * std::pow(10.0, -t));
    }
    EXPECT_GT(colourationExcessDb(ringing, 0, ringing.size(), kRate), 10.0);
}

TEST(ResponseMeasures, LoudnessOfTonesAndTheGates)
{
    auto tone = [](double amplitude, double hz, double seconds) {
        std::vector<float> out(frames(seconds));
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] =
                static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
        return out;
    };
    // A 997 Hz sine at full scale in one channel reads -3.01 LUFS; in both, 0.
    const std::vector<float> loud = tone(0.1, 997.0, 2.0);
    // Amplitude 0.1 is 20 dB below full scale, so one channel reads -23.01. The second channel
    // doubles the power and adds 3.01.
    EXPECT_NEAR(integratedLoudness({loud, loud}, kRate), -20.0, 0.1);
    EXPECT_NEAR(integratedLoudness({tone(1.0, 997.0, 2.0)}, kRate), -3.01, 0.1);
    // The weighting lifts the highs by up to 4 dB and cuts the deep lows.
    EXPECT_NEAR(integratedLoudness({tone(1.0, 10000.0, 2.0)}, kRate), -3.01 + 3.5, 0.5);
    EXPECT_LT(integratedLoudness({tone(1.0, 20.0, 2.0)}, kRate), -3.01 - 10.0);
    // Silence, and a part more than 10 LU quieter, are gated out; only the blocks that straddle
    // the change still count.
    std::vector<float> withSilence = loud;
    // This appends two seconds of zeros. Averaged in, they would halve the power and give about
    // -23, outside the tolerance.
    withSilence.resize(loud.size() * 2, 0.0f);
    EXPECT_NEAR(integratedLoudness({withSilence, withSilence}, kRate), -20.0, 0.5);
    std::vector<float> withQuiet = loud;
    const std::vector<float> quiet = tone(0.01, 997.0, 2.0);
    // The quiet part is 20 dB lower. Counted in full, it would pull the reading down by almost 3
    // dB.
    withQuiet.insert(withQuiet.end(), quiet.begin(), quiet.end());
    EXPECT_NEAR(integratedLoudness({withQuiet, withQuiet}, kRate), -20.0, 0.5);
    // Total silence must give a very low number. A NaN would fail this comparison.
    EXPECT_LE(integratedLoudness({std::vector<float>(frames(1.0), 0.0f)}, kRate), -399.0);
}

} // namespace
