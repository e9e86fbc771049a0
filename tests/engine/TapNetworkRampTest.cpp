// The decay filters' ramps with the coefficients the controller designs for
// real halls: where they end, and what every network on the way does.
#include "engine/NetworkController.h"
#include "engine/TapNetwork.h"
#include "engine/TapNetworkSimd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Three factory halls and rooms in engine units, chosen for their extreme
// shelves: long times in large rooms with a lifted low band.
struct Hall {
    const char* name;
    float timeMs, roomMs;
    int efficiency, seed;
    float lowHz, lowMult, highHz, highMult;
};

const Hall kHalls[] = {
    {"Hall Helms Deep", 6999.98f, 192.0f, 58, 7592128, 200.0f, 1.4f, 2000.0f, 0.35f},
    {"Hall Cathedral 1", 5500.01f, 110.0f, 58, 6893287, 150.0f, 1.25f, 3500.0f, 0.500001f},
    {"Room Metal", 4302.6f, 42.9612f, 14, 4811194, 50.0f, 2.61712f, 3434.15f, 0.134327f},
};

// A change of the decay parameters, made after the hall is laid out.
struct Change {
    const char* name;
    void (*apply)(NetworkController&);
};

const Change kChanges[] = {
    {"Time to its minimum", [](NetworkController& c) { c.setTime(100.0f); }},
    {"Time to its maximum", [](NetworkController& c) { c.setTime(20000.0f); }},
    {"Hold on", [](NetworkController& c) { c.setHold(true); }},
    {"both multipliers to their maximum",
     [](NetworkController& c) {
         c.setLowTimeMult(4.0f);
         c.setHighTimeMult(4.0f);
     }},
    {"crossovers crossed",
     [](NetworkController& c) {
         c.setLowXOverFreq(1000.0f);
         c.setHighXOverFreq(500.0f);
     }},
};

const float kRates[] = {44100.0f, 96000.0f, 192000.0f, 384000.0f};

void layOut(NetworkController& c, const Hall& h)
{
    c.setEfficiency(h.efficiency);
    c.setRoomSize(h.roomMs);
    c.setSeed(h.seed);
    c.setTime(h.timeMs);
    c.setLowXOverFreq(h.lowHz);
    c.setLowTimeMult(h.lowMult);
    c.setHighXOverFreq(h.highHz);
    c.setHighTimeMult(h.highMult);
}

// The largest gain once round a loop through any tap, the network frozen as
// it stands: sqrt 2 for the pair mixing times both sections' magnitudes,
// on a grid of frequencies that crowds towards 0 Hz, where poles close to 1
// put their peaks.
double frozenLoopGain(const TapNetwork& net)
{
    using C = std::complex<double>;
    constexpr int kPoints = 400;
    static const std::vector<C> delays = [] {
        std::vector<C> z(kPoints + 1);
        for (int i = 0; i <= kPoints; ++i) {
            const double x = static_cast<double>(i) / kPoints;
            z[static_cast<size_t>(i)] = std::polar(1.0, -3.141592653589793 * x * x * x);
        }
        return z;
    }();
    const auto section = [](double g, double zp, double p, C z) {
        return std::abs(g * (1.0 + (zp - p) * z) / (1.0 - p * z));
    };
    double worst = 0.0;
    for (int k = 0; k < net.getNumTaps() / 2; ++k) {
        const TapRecord& r = net.getRecord(k);
        for (const C z : delays) {
            worst = std::max(worst, section(r.gain1Left, r.zeroPole1Left, r.pole1Left, z) *
                                        section(r.gain2Left, r.zeroPole2Left, r.pole2Left, z));
            worst = std::max(worst, section(r.gain1Right, r.zeroPole1Right, r.pole1Right, z) *
                                        section(r.gain2Right, r.zeroPole2Right, r.pole2Right, z));
        }
    }
    return std::sqrt(2.0) * worst;
}

bool sameCoefficients(const TapRecord& a, const TapRecord& b)
{
    const float x[] = {a.gain1Left, a.gain1Right, a.zeroPole1Left, a.zeroPole1Right, a.pole1Left, a.pole1Right,
                       a.gain2Left, a.gain2Right, a.zeroPole2Left, a.zeroPole2Right, a.pole2Left, a.pole2Right};
    const float y[] = {b.gain1Left, b.gain1Right, b.zeroPole1Left, b.zeroPole1Right, b.pole1Left, b.pole1Right,
                       b.gain2Left, b.gain2Right, b.zeroPole2Left, b.zeroPole2Right, b.pole2Left, b.pole2Right};
    return std::memcmp(x, y, sizeof x) == 0;
}

std::string caseName(const Hall& h, const Change& c, float rate)
{
    return std::string(h.name) + ", " + c.name + ", " + std::to_string(static_cast<int>(rate)) + " Hz";
}

} // namespace

// However the ramp is walked (sample by sample in ragged blocks, or skipped
// as a sleeping engine skips), it ends on exactly the coefficients a network
// laid out with the new values from the start holds, at every rate.
TEST(TapNetworkRamp, EndsOnExactlyTheCoefficientsItWasGiven)
{
    const int ragged[] = {1, 63, 64, 7, 256, 64};
    for (const Hall& h : kHalls) {
        for (const Change& change : kChanges) {
            for (float rate : {44100.0f, 192000.0f}) {
                auto reference = std::make_unique<TapNetwork>();
                NetworkController settled(rate, reference.get());
                layOut(settled, h);
                change.apply(settled);
                // A rebuild designs the filters afresh and sets them at once.
                settled.rebuild();

                for (bool skipping : {false, true}) {
                    auto net = std::make_unique<TapNetwork>();
                    NetworkController controller(rate, net.get());
                    layOut(controller, h);
                    change.apply(controller);
                    const int ramp = static_cast<int>(NetworkController::kRampSeconds * rate);
                    std::vector<float> in(256, 0.25f), out[4];
                    for (auto& o : out)
                        o.assign(256, 0.0f);
                    for (int done = 0, b = 0; done < ramp; done += ragged[b++ % 6]) {
                        const int n = ragged[b % 6];
                        if (skipping)
                            net->skip(n);
                        else
                            net->process(n, in.data(), in.data(), out[0].data(), out[1].data(), out[2].data(),
                                         out[3].data());
                    }
                    bool same = true;
                    for (int k = 0; k < net->getNumTaps() / 2; ++k)
                        same = same && sameCoefficients(net->getRecord(k), reference->getRecord(k));
                    EXPECT_TRUE(same) << caseName(h, change, rate) << (skipping ? ", skipped" : ", processed");
                }
            }
        }
    }
}

// Every network the ramp passes through, frozen, is stable: no loop gain
// above 1 at any frequency, whatever the change, at every rate the effect
// accepts; the designs it ends on have no pole on the unit circle. A
// straight line between these designs reaches loop gains of 100 and more
// near its end.
TEST(TapNetworkRamp, EveryNetworkOnTheWayIsStable)
{
    for (const Hall& h : kHalls) {
        for (const Change& change : kChanges) {
            for (float rate : kRates) {
                auto net = std::make_unique<TapNetwork>();
                NetworkController controller(rate, net.get());
                layOut(controller, h);
                net->skip(1 << 20);
                change.apply(controller);
                const int ramp = static_cast<int>(NetworkController::kRampSeconds * rate);
                // Denser towards the end, where the danger lies.
                double worst = 0.0;
                int at = 0;
                for (int look = 1; look <= 40; ++look) {
                    const double f = 1.0 - std::pow(1.0 - look / 40.0, 2.0);
                    const int next = std::min(ramp, static_cast<int>(f * ramp));
                    net->skip(next - at);
                    at = next;
                    worst = std::max(worst, frozenLoopGain(*net));
                }
                // The single-precision steps of the longest ramps (7680 at
                // 384 kHz) stray from the designed line by a few 1e-5.
                EXPECT_LE(worst, 1.0 + 1e-4) << caseName(h, change, rate);
            }
        }
    }
}

// The level the engine runs walks every such ramp exactly as the plain loop
// does, gains taken at once or geometrically included.
TEST(TapNetworkRamp, EngineLevelFollowsThePlainLoopThroughEveryKindOfRamp)
{
    const SimdLevel level = TapNetworkSimd::detectSimdLevel();
    const int ragged[] = {64, 17, 64, 1, 64, 64};
    for (const Hall& h : kHalls) {
        for (const Change& change : kChanges) {
            auto plain = std::make_unique<TapNetwork>();
            auto vector = std::make_unique<TapNetworkSimd>(level);
            NetworkController plainController(96000.0f, plain.get());
            NetworkController vectorController(96000.0f, vector.get());
            layOut(plainController, h);
            layOut(vectorController, h);
            std::mt19937 rng(5);
            std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
            constexpr int kFrames = 6000;
            std::vector<float> inL(kFrames), inR(kFrames);
            for (int i = 0; i < kFrames; ++i) {
                inL[static_cast<size_t>(i)] = unit(rng);
                inR[static_cast<size_t>(i)] = unit(rng);
            }
            std::array<std::vector<float>, 4> a, b;
            for (auto* out : {&a, &b})
                for (auto& ch : *out)
                    ch.assign(kFrames, 0.0f);
            int done = 0;
            for (int k = 0; done < kFrames; ++k) {
                if (k == 10) {
                    change.apply(plainController);
                    change.apply(vectorController);
                }
                const int n = std::min(ragged[k % 6], kFrames - done);
                plain->process(n, inL.data() + done, inR.data() + done, a[0].data() + done, a[1].data() + done,
                               a[2].data() + done, a[3].data() + done);
                vector->process(n, inL.data() + done, inR.data() + done, b[0].data() + done, b[1].data() + done,
                                b[2].data() + done, b[3].data() + done);
                done += n;
            }
            for (size_t ch = 0; ch < 4; ++ch) {
                EXPECT_EQ(0, std::memcmp(a[ch].data(), b[ch].data(), kFrames * sizeof(float)))
                    << h.name << ", " << change.name << ", channel " << ch;
            }
        }
    }
}
