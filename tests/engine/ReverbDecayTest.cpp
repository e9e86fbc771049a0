// The network and its controller together, measured as a listener would:
// decay times from impulse responses, levels over time.
#include "engine/DecayFilters.h"
#include "engine/NetworkController.h"
#include "engine/TapNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
constexpr int kSubBlock = 64;

struct Stereo {
    std::vector<float> left, right;
};

// The network driven the way the block routines drive it: sub-blocks of 64
// frames, the controller ticked after each.
class Reverb {
public:
    explicit Reverb(int efficiency = 16, float roomMs = 40.0f)
        : network(std::make_unique<TapNetwork>()), controller(kRate, network.get())
    {
        controller.setEfficiency(efficiency);
        controller.setRoomSize(roomMs);
        // A quarter of the rate makes the all-pass a plain one-sample delay,
        // which is what the decay design counts on.
        controller.setDiffusion(kRate * 0.25f);
        controller.flushPendingRebuild();
        // Let the 20 ms fade-in of the new layout run out.
        network->skip(2000);
    }

    Stereo run(const std::vector<float>& in)
    {
        Stereo out{std::vector<float>(in.size()), std::vector<float>(in.size())};
        float w[4][kSubBlock];
        for (size_t at = 0; at < in.size(); at += kSubBlock) {
            const int m = static_cast<int>(std::min<size_t>(kSubBlock, in.size() - at));
            network->process(m, in.data() + at, in.data() + at, w[0], w[1], w[2], w[3]);
            controller.tick(m);
            for (int i = 0; i < m; ++i) {
                out.left[at + static_cast<size_t>(i)] = w[0][i] + w[2][i];
                out.right[at + static_cast<size_t>(i)] = w[1][i] + w[3][i];
            }
        }
        return out;
    }

    std::unique_ptr<TapNetwork> network;
    FadingNetworkController controller;
};

std::vector<float> impulse(size_t n)
{
    std::vector<float> v(n, 0.0f);
    v[0] = 1.0f;
    return v;
}

size_t samples(double seconds)
{
    return static_cast<size_t>(seconds * kRate);
}

// Constant-peak band-pass, run twice for steeper skirts.
std::vector<double> bandPass(const std::vector<double>& x, double hz, double q)
{
    const double w0 = 2.0 * std::numbers::pi * hz / kRate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w0) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<double> y = x;
    for (int pass = 0; pass < 2; ++pass) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : y) {
            const double in = v;
            v = b0 * in + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = v;
        }
    }
    return y;
}

// RT60 in seconds from the backward-integrated energy between -10 and -40 dB.
// The fit starts that late because the echoes take a pass length to build up,
// and the energy curve stays flat until they have.
double decayTimeOfEnergy(const std::vector<double>& power)
{
    std::vector<double> energy(power.size());
    double sum = 0.0;
    for (size_t i = power.size(); i-- > 0;) {
        sum += power[i];
        energy[i] = sum;
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (size_t i = 0; i < power.size(); ++i) {
        const double db = 10.0 * std::log10(energy[i] / energy[0]);
        if (db > -10.0)
            continue;
        if (db < -40.0)
            break;
        const double t = static_cast<double>(i) / kRate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++n;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return -60.0 / slope;
}

double decayTime(const std::vector<double>& h)
{
    std::vector<double> power(h.size());
    std::transform(h.begin(), h.end(), power.begin(), [](double v) { return v * v; });
    return decayTimeOfEnergy(power);
}

void addPower(std::vector<double>& power, const std::vector<double>& h)
{
    for (size_t i = 0; i < h.size(); ++i)
        power[i] += h[i] * h[i];
}

std::vector<double> toDouble(const std::vector<float>& v)
{
    return {v.begin(), v.end()};
}

std::vector<double> mono(const Stereo& s)
{
    std::vector<double> m(s.left.size());
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = static_cast<double>(s.left[i]) + static_cast<double>(s.right[i]);
    return m;
}

double rmsDb(const Stereo& s, double fromSeconds, double toSeconds)
{
    double sum = 0.0;
    const size_t a = samples(fromSeconds), b = samples(toSeconds);
    for (size_t i = a; i < b; ++i)
        sum += double(s.left[i]) * s.left[i] + double(s.right[i]) * s.right[i];
    return 10.0 * std::log10(sum / static_cast<double>(b - a) + 1e-300);
}

// The decay time the filters are designed for at frequency hz, for a pass of
// d samples: Time where both shelves are flat, scaled by what they take away.
double designedDecayTime(const NetworkController& c, double hz, double d)
{
    const double k = 1000.0 / (double(c.getTime()) * kRate);
    const double lm = c.getLowTimeMult(), hm = c.getHighTimeMult();
    const FirstOrderCoefs low =
        designDecayShelf(k / lm - k, c.getLowXOverFreq() / kRate, k / std::sqrt(lm) - k, 0.0, d);
    const FirstOrderCoefs high =
        designDecayShelf(0.0, c.getHighXOverFreq() / kRate, k / std::sqrt(hm) - k, k / hm - k, d);
    auto magnitude = [hz](const FirstOrderCoefs& f) {
        const std::complex<double> zInv = std::polar(1.0, -2.0 * std::numbers::pi * hz / kRate);
        return std::abs(double(f.b0) * (1.0 + double(f.q) * zInv) / (1.0 - double(f.p) * zInv));
    };
    const double dbPerPass = 20.0 * std::log10(std::pow(0.001, d * k) * magnitude(low) * magnitude(high));
    return -60.0 / (dbPerPass / d) / kRate;
}

} // namespace

TEST(ReverbDecay, BroadbandDecayTimeIsTimeWithFlatMultipliers)
{
    for (float timeMs : {300.0f, 1000.0f}) {
        Reverb reverb;
        reverb.controller.setLowTimeMult(1.0f);
        reverb.controller.setHighTimeMult(1.0f);
        reverb.controller.setTime(timeMs);
        reverb.network->skip(2000);
        const double seconds = timeMs / 1000.0;
        const double rt = decayTime(mono(reverb.run(impulse(samples(1.2 * seconds)))));
        EXPECT_NEAR(rt, seconds, 0.04 * seconds) << "Time " << timeMs << " ms";
        RecordProperty("rt60_ms_for_time_" + std::to_string(int(timeMs)), int(rt * 1000.0 + 0.5));
    }
}

TEST(ReverbDecay, BandDecayTimesFollowTheMultipliers)
{
    // Narrow bands of one impulse response fluctuate by +-20 %; the energy
    // of both channels of several layouts, added up, settles to a few %.
    constexpr int kLayouts = 6;
    constexpr double kRoomMs = 40.0;
    struct Band {
        double hz, nominalSeconds;
    };
    // Time 400 ms; x 2 below 200 Hz, x 0.5 above 8 kHz, x sqrt of that at each crossover.
    const Band bands[] = {
        {50.0, 0.8}, {200.0, 0.4 * std::sqrt(2.0)}, {1500.0, 0.4}, {8000.0, 0.4 * std::sqrt(0.5)}, {20000.0, 0.2}};
    const size_t length = samples(1.1);
    std::vector<std::vector<double>> power(std::size(bands), std::vector<double>(length, 0.0));
    double designed[std::size(bands)] = {};
    for (int layout = 0; layout < kLayouts; ++layout) {
        Reverb reverb(32, static_cast<float>(kRoomMs));
        auto& c = reverb.controller;
        c.setSeed(layout + 1);
        c.flushPendingRebuild();
        c.setTime(400.0f);
        c.setLowXOverFreq(200.0f);
        c.setLowTimeMult(2.0f);
        c.setHighXOverFreq(8000.0f);
        c.setHighTimeMult(0.5f);
        reverb.network->skip(2000);
        const Stereo h = reverb.run(impulse(length));
        for (size_t b = 0; b < std::size(bands); ++b) {
            addPower(power[b], bandPass(toDouble(h.left), bands[b].hz, 3.0));
            addPower(power[b], bandPass(toDouble(h.right), bands[b].hz, 3.0));
            // Mean pass: L / N samples, plus the all-pass's one.
            designed[b] = designedDecayTime(c, bands[b].hz, kRoomMs * kRate * 0.001 + 1.0);
        }
    }
    double previous = 1e9;
    for (size_t b = 0; b < std::size(bands); ++b) {
        const double measured = decayTimeOfEnergy(power[b]);
        EXPECT_NEAR(measured, designed[b], 0.08 * designed[b]) << bands[b].hz << " Hz";
        EXPECT_NEAR(measured, bands[b].nominalSeconds, 0.1 * bands[b].nominalSeconds) << bands[b].hz << " Hz";
        EXPECT_LT(measured, previous) << "decay times fall with frequency here";
        previous = measured;
        RecordProperty("rt60_ms_at_" + std::to_string(int(bands[b].hz)) + "Hz", int(measured * 1000.0 + 0.5));
    }
}

TEST(ReverbDecay, HoldKeepsTheTailAtItsLevelAndMutesTheInput)
{
    Reverb reverb;
    reverb.controller.setTime(300.0f);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> noise(samples(0.1));
    for (auto& x : noise)
        x = unit(rng);
    const Stereo before = reverb.run(noise);
    reverb.controller.setHold(true);
    // Input keeps coming: a loop that stayed open to it would grow without bound.
    std::vector<float> more(samples(1.0));
    for (auto& x : more)
        x = unit(rng);
    const Stereo held = reverb.run(more);
    const double early = rmsDb(held, 0.1, 0.3), late = rmsDb(held, 0.8, 1.0);
    EXPECT_NEAR(late, early, 1.0);
    // The 20 ms ramp into Hold still loses a few dB; without Hold the tail
    // would be 160 dB down by now.
    EXPECT_GT(late, rmsDb(before, 0.05, 0.1) - 12.0) << "the tail was kept, not dropped";

    reverb.controller.setHold(false);
    const Stereo released = reverb.run(std::vector<float>(samples(0.4), 0.0f));
    // 300 ms after release the tail is about 60 dB down again.
    EXPECT_NEAR(rmsDb(released, 0.32, 0.34) - rmsDb(released, 0.02, 0.04), -60.0, 8.0);
}

TEST(ReverbDecay, TimeChangeReshapesTheTailWithin20MsWithoutClearingIt)
{
    Reverb reverb;
    reverb.controller.setTime(3000.0f);
    std::vector<float> in(samples(0.2), 0.0f);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (size_t i = 0; i < samples(0.1); ++i)
        in[i] = unit(rng);
    const Stereo first = reverb.run(in);
    reverb.controller.setTime(200.0f);
    const Stereo after = reverb.run(std::vector<float>(samples(0.3), 0.0f));
    // Right after the change the tail is still there...
    EXPECT_NEAR(rmsDb(after, 0.0, 0.005), rmsDb(first, 0.195, 0.2), 1.5);
    // ...and from 20 ms on it dies as a tail at 200 ms from the start does:
    // the long lines' old content falls with the Time, not a line later.
    Reverb fresh;
    fresh.controller.setTime(200.0f);
    fresh.run(in);
    const Stereo own = fresh.run(std::vector<float>(samples(0.3), 0.0f));
    const double drop = rmsDb(after, 0.22, 0.24) - rmsDb(after, 0.02, 0.04);
    const double ownDrop = rmsDb(own, 0.22, 0.24) - rmsDb(own, 0.02, 0.04);
    EXPECT_NEAR(drop, ownDrop, 5.0);
}

TEST(ReverbDecay, LayoutChangeFadesTheTailOutThenStartsEmpty)
{
    Reverb reverb;
    reverb.controller.setTime(5000.0f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> noise(samples(0.1));
    for (auto& x : noise)
        x = unit(rng);
    const Stereo before = reverb.run(noise);
    reverb.controller.setRoomSize(25.0f);

    const size_t fade = 882;
    const Stereo after = reverb.run(std::vector<float>(samples(0.2), 0.0f));
    float peakBefore = 0.0f, peakFadeEnd = 0.0f;
    for (size_t i = samples(0.09); i < before.left.size(); ++i)
        peakBefore = std::max(peakBefore, std::fabs(before.left[i]));
    for (size_t i = fade - 64; i < fade; ++i)
        peakFadeEnd = std::max(peakFadeEnd, std::fabs(after.left[i]));
    EXPECT_LT(peakFadeEnd, 0.1f * peakBefore) << "faded out by the end of the 20 ms";
    // The sub-block that completes the fade still plays the old layout; from
    // the next one on the buffer is empty and nothing comes in.
    const size_t rebuiltAt = (fade + 63) / 64 * 64;
    const auto firstSound = std::find_if(after.left.begin() + static_cast<long>(rebuiltAt), after.left.end(),
                                         [](float v) { return v != 0.0f; });
    EXPECT_EQ(firstSound, after.left.end());
}
