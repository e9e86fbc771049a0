/*
 * Builds small layouts, loads them into a network and checks its four output channels, gains and
 * tap records against values worked out separately. The usual path is a layout from a seed,
 * apply() to load it, Outputs::runOn() to push a stretch of samples through process(), then an
 * exact comparison. DirectModel supplies the expected samples for the broadest test, while the
 * others use an impulse, a hand trace or a second network driven in another way. A network keeps
 * its buffer, filter states and ramps between calls, so the order of apply, setGains, process,
 * skip and clear within a test is part of what is tested.
 */
#include "engine/TapNetwork.h"
#include "tests/engine/NetworkLayouts.h"
#include "tests/engine/TapNetworkTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace {

using Layout = NetworkLayout;

// A random but valid layout; positions and coefficients from one generator.
Layout randomLayout(int numTaps, int bufferLength, unsigned seed)
{
    // Positions are drawn before coefficients from the same generator, so swapping the two calls
    // would change the layout that each seed stands for.
    std::mt19937 rng(seed);
    Layout l;
    l.numTaps = numTaps;
    l.bufferLength = bufferLength;
    l.positions = randomPositions(numTaps, bufferLength, rng);
    addStableCoefficients(l, rng);
    return l;
}

// As randomLayout, but with the taps spread round the buffer, each at least 8 samples behind the
// next, in an order of their own: a layout of long gaps, as the programs' are.
Layout spreadLayout(int numTaps, int bufferLength, unsigned seed)
{
    Layout l = randomLayout(numTaps, bufferLength, seed);
    std::mt19937 rng(seed + 1);
    // Needs at least 8 places per tap, or the upper bound of the jitter turns negative. With 8
    // taps in 4099 places the spacing is 512 and the jitter 0 to 504, so a slot's last place, 504,
    // is still 8 short of the next slot's first, 512. The highest position is 7 * 512 + 504 =
    // 4088, which leaves 11 to the wrap.
    const int spacing = bufferLength / numTaps;
    std::uniform_int_distribution<int> jitter(0, spacing - 8);
    std::vector<int> order(static_cast<size_t>(numTaps));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    // Slot t goes to tap order[t], so the tap numbers do not follow the positions round the
    // buffer. The coefficients stay as randomLayout drew them.
    for (int t = 0; t < numTaps; ++t)
        l.positions[static_cast<size_t>(order[static_cast<size_t>(t)])] = t * spacing + jitter(rng);
    return l;
}

// The gains passed here are the values from which a later setGains ramp starts. At the default of
// 1 the samples pass unscaled, as DirectModel expects, since it has no gains.
void apply(ReverbNetwork& net, const Layout& l, float inputGain = 1.0f, float outputGain = 1.0f)
{
    applyLayout(net, l, inputGain, outputGain);
}

// Four output channels of a run, kept together for comparison.
struct Outputs {
    explicit Outputs(size_t n)
        : ch{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n), std::vector<float>(n)}
    {
    }
    std::array<std::vector<float>, 4> ch;
    // Input and output share the offset start, so successive calls fill one long run piece by
    // piece. start + frames must not exceed the n given to the constructor.
    void runOn(ReverbNetwork& net, const float* inL, const float* inR, size_t start, int frames)
    {
        net.process(frames, inL + start, inR + start, ch[0].data() + start, ch[1].data() + start, ch[2].data() + start,
                    ch[3].data() + start);
    }
    // Compares bits, not values: 0.0f and -0.0f count as different. The length comes from the left
    // side alone, so both runs must have been built with the same n.
    bool operator==(const Outputs& o) const
    {
        for (int c = 0; c < 4; ++c) {
            if (std::memcmp(ch[c].data(), o.ch[c].data(), ch[c].size() * sizeof(float)) != 0)
                return false;
        }
        return true;
    }
};

// The network written the plain way: one index per tap kept in 0..L-1 and
// stepped modulo L. Agreement with it shows the sorted-offset wrap is right.
struct DirectModel {
    // state2 and allpass are copied from state1, which works because members are initialised in
    // the order of declaration and state1 is declared first.
    explicit DirectModel(const Layout& l)
        : layout(l), buffer(static_cast<size_t>(l.bufferLength), 0.0f), index(l.positions),
          state1(static_cast<size_t>(l.numTaps), 0.0f), state2(state1), allpass(state1)
    {
    }

    // Computes one sample for all taps, in pairs of an even (left) and an odd (right) tap. The
    // sums are grouped with care, because the result is compared for exact equality and another
    // grouping could round differently.
    void step(float inL, float inR, float out[4])
    {
        const Layout& l = layout;
        const float xL = inL, xR = inR;
        float a[4] = {0, 0, 0, 0};
        float sign = 1.0f;
        for (int t = 0; t < l.numTaps; t += 2) {
            // Both taps of a pair are read before either writes, since each one's input mixes the
            // two values. With distinct positions no tap's write can disturb what a later pair
            // reads in the same sample.
            const float rL = buffer[static_cast<size_t>(index[t])];
            const float rR = buffer[static_cast<size_t>(index[t + 1])];
            a[0] += rL * l.outA[t];
            a[1] += rL * l.outB[t];
            a[2] += rR * l.outA[t + 1];
            a[3] += rR * l.outB[t + 1];
            // The sign flips from pair to pair: pair 0 feeds rL + rR to the left and rR - rL to
            // the right, pair 1 feeds rL - rR and rR + rL.
            const float mixed[2] = {rL + sign * rR + xL, rR - sign * rL + xR};
            sign = -sign;
            for (int side = 0; side < 2; ++side) {
                const size_t i = static_cast<size_t>(t + side);
                const float x = mixed[side];
                // First-order section with one state; the output must be taken before the state
                // moves on. With gain 1, zero 0.5 and pole 0.25, an impulse of 1 gives 1 and
                // leaves state 1; the next sample gives 0.75 and leaves 0.25.
                const float y1 = l.gain1[i] * x + (l.zero1[i] + l.pole1[i]) * state1[i];
                state1[i] = l.pole1[i] * state1[i] + l.gain1[i] * x;
                const float y2 = l.gain2[i] * y1 + (l.zero2[i] + l.pole2[i]) * state2[i];
                state2[i] = l.pole2[i] * state2[i] + l.gain2[i] * y1;
                // All-pass with one state. For diffusion 0.5 and an input of 1, w is -0.5 at once
                // and the state becomes 0.5 * -0.5 + 1 = 0.75, which is the next w if the input is
                // then 0.
                const float w = allpass[i] - l.diffusion * y2;
                allpass[i] = l.diffusion * w + y2;
                // A tap overwrites the place it has just read; the value is next heard when
                // another tap's index arrives there.
                buffer[static_cast<size_t>(index[i])] = w;
            }
        }
        // Indices move only after the whole sample is done, so reads and writes within a sample
        // use the same places.
        for (auto& p : index)
            p = (p + 1) % l.bufferLength;
        std::copy(a, a + 4, out);
    }

    Layout layout;
    std::vector<float> buffer;
    std::vector<int> index;
    std::vector<float> state1, state2, allpass;
};

std::unique_ptr<TapNetwork> makeNetwork()
{
    return std::make_unique<TapNetwork>();
}

} // namespace

TEST(TapNetwork, MatchesDirectModelAcrossManyWraps)
{
    // ragged: short calls of 1 to 7 frames, which a layout of long gaps (spread) runs record after
    // record over a call's frames; else one call.
    struct Case {
        int numTaps, bufferLength, frames;
        bool ragged;
        bool spread = false;
    };
    // Each case runs longer than its buffer, so the wrap is always crossed. {2, 2} has a tap on
    // each place and {16, 17} leaves one free. A spread case needs bufferLength of at least 8 *
    // numTaps, which is why the ragged {16, 17} run is not spread.
    const Case cases[] = {{2, 2, 50, false},          {2, 7, 200, false},
                          {8, 101, 3000, false},      {16, 17, 500, false},
                          {128, 131, 1500, false},    {32, 4099, 12000, false},
                          {16, 17, 500, true},        {8, 4099, 9000, true, true},
                          {6, 997, 4000, true, true}, {128, 61403, 64000, true, true}};
    const int callLengths[] = {4, 3, 2, 1, 4, 7, 4, 4, 3};
    for (const Case& c : cases) {
        const auto seed = static_cast<unsigned>(c.bufferLength);
        const Layout l = c.spread ? spreadLayout(c.numTaps, c.bufferLength, seed)
                                  : randomLayout(c.numTaps, c.bufferLength, seed);
        auto net = makeNetwork();
        apply(*net, l);
        DirectModel model(l);
        const auto inL = noise(static_cast<size_t>(c.frames), 1);
        const auto inR = noise(static_cast<size_t>(c.frames), 2);
        Outputs got(static_cast<size_t>(c.frames));
        if (c.ragged) {
            for (int at = 0, call = 0; at < c.frames; ++call) {
                // The last call is cut to what is left. With 500 frames, 15 rounds of the nine
                // lengths (32 each) give 480, the next five bring it to 494, and the 7 that
                // follows becomes 6.
                const int n = std::min(callLengths[call % std::size(callLengths)], c.frames - at);
                got.runOn(*net, inL.data(), inR.data(), static_cast<size_t>(at), n);
                at += n;
            }
        } else {
            got.runOn(*net, inL.data(), inR.data(), 0, c.frames);
        }
        for (int i = 0; i < c.frames; ++i) {
            float expected[4];
            model.step(inL[static_cast<size_t>(i)], inR[static_cast<size_t>(i)], expected);
            for (int ch = 0; ch < 4; ++ch) {
                // Exact float equality, and ASSERT rather than EXPECT: the feedback carries one
                // wrong sample into later ones, so only the first mismatch is worth reporting.
                ASSERT_EQ(got.ch[static_cast<size_t>(ch)][static_cast<size_t>(i)], expected[ch])
                    << "N " << c.numTaps << " L " << c.bufferLength << (c.ragged ? " ragged" : "") << " sample " << i
                    << " channel " << ch;
            }
        }
    }
}

TEST(TapNetwork, EachTapReadsWhatItsLeaderWroteOneDistanceLater)
{
    // Two taps, unit filters; the all-pass makes a tap write -c times its
    // input at once, so an impulse shows up at the other tap as exactly -c.
    struct Case {
        int bufferLength, p0, p1;
    };
    // The two distances of a case add up to the buffer length: {50, 10, 30} gives 30 and 20, {50,
    // 0, 49} gives 1 and 49.
    const Case cases[] = {{50, 10, 30}, {50, 45, 5}, {50, 0, 49}, {7, 6, 0}, {2, 0, 1}};
    constexpr float kDiffusion = 0.5f;
    constexpr int kImpulseAt = 3;
    for (const Case& c : cases) {
        for (int side = 0; side < 2; ++side) {
            Layout l;
            l.numTaps = 2;
            l.bufferLength = c.bufferLength;
            l.positions = {c.p0, c.p1};
            // With outA at 1 and outB at 0, channel 0 is exactly what tap 0 reads and channel 2
            // what tap 1 reads.
            l.outA = {1.0f, 1.0f};
            l.outB = {0.0f, 0.0f};
            l.gain1 = l.gain2 = {1.0f, 1.0f};
            l.zero1 = l.pole1 = l.zero2 = l.pole2 = {0.0f, 0.0f};
            l.diffusion = kDiffusion;
            auto net = makeNetwork();
            apply(*net, l);

            // The longest distance is bufferLength - 1, so the arrival always falls inside the
            // run: for 50 places at sample 52 at the latest, out of 105.
            const int frames = kImpulseAt + 2 * c.bufferLength + 2;
            std::vector<float> inL(static_cast<size_t>(frames), 0.0f), inR(inL);
            (side == 0 ? inL : inR)[kImpulseAt] = 1.0f;
            Outputs out(static_cast<size_t>(frames));
            out.runOn(*net, inL.data(), inR.data(), 0, frames);

            // An impulse into tap 0 is read by tap 1 (out2) after p0 - p1 mod L,
            // one into tap 1 by tap 0 (out0) after p1 - p0 mod L.
            const int distance = side == 0 ? (c.p0 - c.p1 + c.bufferLength) % c.bufferLength
                                           : (c.p1 - c.p0 + c.bufferLength) % c.bufferLength;
            const std::vector<float>& reader = out.ch[side == 0 ? 2 : 0];
            const auto first = std::find_if(reader.begin(), reader.end(), [](float v) { return v != 0.0f; });
            // Must stop the test here, as first is dereferenced below.
            ASSERT_NE(first, reader.end());
            EXPECT_EQ(first - reader.begin(), kImpulseAt + distance)
                << "L " << c.bufferLength << " taps " << c.p0 << "," << c.p1 << " side " << side;
            EXPECT_EQ(*first, -kDiffusion);
        }
    }
}

TEST(TapNetwork, ClearedNetworkWithoutInputGainIsSilent)
{
    const Layout l = randomLayout(16, 997, 7);
    auto net = makeNetwork();
    apply(*net, l);
    const auto inL = noise(4000, 3), inR = noise(4000, 4);
    Outputs warm(4000);
    warm.runOn(*net, inL.data(), inR.data(), 0, 4000);
    // Without this check a network that never puts anything out would pass the silence test.
    ASSERT_NE(std::count(warm.ch[0].begin(), warm.ch[0].end(), 0.0f), 4000) << "the warm-up must fill the buffer";

    // A ramp of 0 makes the input gain zero at once, so the noise fed below adds nothing. The
    // output gain stays at 1 so that anything clear() left behind would be heard; 4000 frames take
    // the taps more than four times round the 997 places.
    net->setGains(0.0f, 1.0f, 0);
    net->clear();
    Outputs after(4000);
    after.runOn(*net, inL.data(), inR.data(), 0, 4000);
    for (const auto& ch : after.ch)
        EXPECT_EQ(std::count(ch.begin(), ch.end(), 0.0f), 4000);
}

TEST(TapNetwork, GainRampArrivesAfterProcessedOrSkippedSamplesAndStops)
{
    // How the ramp's 480 samples are spent: processed (+) or skipped (-).
    const std::vector<std::vector<int>> splits = {{480}, {-480}, {-100, 200, -180}, {1, -1, 478}, {-1000}};
    constexpr int kRamp = 480;
    const Layout l = randomLayout(4, 53, 9);
    const auto silence = std::vector<float>(1000, 0.0f);
    Outputs scratch(1000);
    for (const auto& split : splits) {
        auto net = makeNetwork();
        apply(*net, l, 0.25f, 2.0f);
        net->setGains(0.75f, 0.5f, kRamp);
        int spent = 0;
        for (int n : split) {
            if (n > 0)
                scratch.runOn(*net, silence.data(), silence.data(), 0, n);
            else
                net->skip(-n);
            spent += n > 0 ? n : -n;
            // Checked only part way, for instance after 100 samples, where the input gain should
            // be 0.25 + 0.5 * 100 / 480, about 0.354.
            if (spent < kRamp) {
                EXPECT_GT(TapNetworkTestAccess::inputGain(*net), 0.25f);
                EXPECT_LT(TapNetworkTestAccess::inputGain(*net), 0.75f - 1e-4f);
            }
        }
        // 480 float additions leave a few units of 1e-5 of rounding.
        EXPECT_NEAR(TapNetworkTestAccess::inputGain(*net), 0.75f, 1e-4f);
        EXPECT_NEAR(TapNetworkTestAccess::outputGain(*net), 0.5f, 1e-4f);
        // Keeps the values as reached, rounding included, so that the exact comparison below shows
        // that neither process nor skip adds a further step.
        const float in = TapNetworkTestAccess::inputGain(*net), out = TapNetworkTestAccess::outputGain(*net);
        scratch.runOn(*net, silence.data(), silence.data(), 0, 100);
        net->skip(100);
        EXPECT_EQ(TapNetworkTestAccess::inputGain(*net), in);
        EXPECT_EQ(TapNetworkTestAccess::outputGain(*net), out);
    }
}

TEST(TapNetwork, GainAppliesToInputBeforeAndToOutputAfterItsRampStep)
{
    Layout l;
    l.numTaps = 2;
    l.bufferLength = 3;
    // Tap 1 reads what tap 0 wrote after (1 - 0) mod 3 = 1 sample.
    l.positions = {1, 0};
    l.outA = {1.0f, 1.0f};
    l.outB = {1.0f, 1.0f};
    l.gain1 = l.gain2 = {1.0f, 1.0f};
    l.zero1 = l.pole1 = l.zero2 = l.pole2 = {0.0f, 0.0f};
    l.diffusion = -1.0f; // w = ap + y2: the tap writes its input at once
    auto net = makeNetwork();
    apply(*net, l, 0.5f, 0.0f);
    net->setGains(1.5f, 4.0f, 2); // steps of +0.5 and +2 per sample
    const float inL[3] = {1.0f, 0.0f, 0.0f}, inR[3] = {0.0f, 0.0f, 0.0f};
    float out[4][3];
    net->process(3, inL, inR, out[0], out[1], out[2], out[3]);
    // Tap 0 at place 1 writes 0.5 (old input gain); tap 1 at place 0 reads it
    // one sample later, when the output gain has stepped to 4.
    EXPECT_EQ(out[2][0], 0.0f);
    // Gives 2. Scaling the input after its ramp step would give 1 * 4 = 4, and scaling the output
    // before its step 0.5 * 2 = 1, so the two orders can be told apart.
    EXPECT_EQ(out[2][1], 0.5f * 4.0f);
}

TEST(TapNetwork, CoefficientsApplyNextSampleWithoutRampAndReachTargetsAfterRamp)
{
    const Layout from = randomLayout(6, 211, 11);
    const Layout to = randomLayout(6, 211, 12);
    const auto silence = std::vector<float>(300, 0.0f);
    Outputs scratch(300);
    // Record k holds taps 2k and 2k + 1, and stores zero + pole as one sum next to the pole. A
    // tolerance of 0 demands exact equality.
    auto expectRecordsAt = [&](const TapNetwork& net, const Layout& l, float tolerance) {
        for (int k = 0; k < 3; ++k) {
            const TapRecord& r = net.getRecord(k);
            const size_t L = static_cast<size_t>(2 * k), R = L + 1;
            EXPECT_NEAR(r.gain1Left, l.gain1[L], tolerance);
            EXPECT_NEAR(r.gain1Right, l.gain1[R], tolerance);
            EXPECT_NEAR(r.zeroPole1Left, l.zero1[L] + l.pole1[L], tolerance);
            EXPECT_NEAR(r.zeroPole1Right, l.zero1[R] + l.pole1[R], tolerance);
            EXPECT_NEAR(r.pole1Left, l.pole1[L], tolerance);
            EXPECT_NEAR(r.pole1Right, l.pole1[R], tolerance);
            EXPECT_NEAR(r.gain2Left, l.gain2[L], tolerance);
            EXPECT_NEAR(r.gain2Right, l.gain2[R], tolerance);
            EXPECT_NEAR(r.zeroPole2Left, l.zero2[L] + l.pole2[L], tolerance);
            EXPECT_NEAR(r.zeroPole2Right, l.zero2[R] + l.pole2[R], tolerance);
            EXPECT_NEAR(r.pole2Left, l.pole2[L], tolerance);
            EXPECT_NEAR(r.pole2Right, l.pole2[R], tolerance);
        }
    };
    auto setTo = [](TapNetwork& net, const Layout& l, int ramp) {
        net.setCoefficients(l.gain1.data(), l.zero1.data(), l.pole1.data(), l.gain2.data(), l.zero2.data(),
                            l.pole2.data(), ramp);
    };

    auto net = makeNetwork();
    apply(*net, from);
    // No sample is processed before the check, so with a ramp of 0 the records must already hold
    // the targets.
    setTo(*net, to, 0);
    expectRecordsAt(*net, to, 0.0f);

    apply(*net, from);
    setTo(*net, to, 200);
    scratch.runOn(*net, silence.data(), silence.data(), 0, 100);
    // 100 of 200 steps done, so a linear ramp stands at the mean of both ends.
    EXPECT_NEAR(net->getRecord(0).gain1Left, 0.5f * (from.gain1[0] + to.gain1[0]), 1e-5f);
    // Skipped samples use up ramp steps too: 100 + 60 + 40 makes the full 200.
    net->skip(60);
    scratch.runOn(*net, silence.data(), silence.data(), 0, 40);
    expectRecordsAt(*net, to, 1e-5f);
    const float settled = net->getRecord(2).pole2Right;
    scratch.runOn(*net, silence.data(), silence.data(), 0, 50);
    EXPECT_EQ(net->getRecord(2).pole2Right, settled);

    // Coefficients set at once cancel a ramp that is still running.
    setTo(*net, from, 200);
    apply(*net, to);
    scratch.runOn(*net, silence.data(), silence.data(), 0, 50);
    expectRecordsAt(*net, to, 0.0f);
}

TEST(TapNetwork, OutputDoesNotDependOnBlockSize)
{
    const Layout l = randomLayout(24, 1009, 13);
    const Layout target = randomLayout(24, 1009, 14);
    constexpr size_t kFrames = 3000;
    const auto inL = noise(kFrames, 5), inR = noise(kFrames, 6);

    auto runSplit = [&](const std::vector<int>& blocks) {
        auto net = makeNetwork();
        apply(*net, l, 0.3f, 0.7f);
        // Ramps running across block boundaries are where splitting could differ.
        net->setGains(0.9f, 1.1f, 777);
        // The two ramps end at different samples, 777 and 1234. In blocks of 64 these fall 9
        // samples into the 13th block and 18 into the 20th, so both ends lie inside a block.
        net->setCoefficients(target.gain1.data(), target.zero1.data(), target.pole1.data(), target.gain2.data(),
                             target.zero2.data(), target.pole2.data(), 1234);
        Outputs out(kFrames);
        size_t at = 0;
        // The block list repeats until the run is full. It needs at least one positive entry,
        // because zero and negative ones do not advance at.
        for (size_t b = 0; at < kFrames; ++b) {
            const int n = std::min<int>(blocks[b % blocks.size()], static_cast<int>(kFrames - at));
            out.runOn(*net, inL.data(), inR.data(), at, n);
            if (n > 0)
                at += static_cast<size_t>(n);
        }
        return out;
    };
    const Outputs whole = runSplit({static_cast<int>(kFrames)});
    EXPECT_TRUE(whole == runSplit({1}));
    EXPECT_TRUE(whole == runSplit({64}));
    // The calls with 0 and -3 frames must change neither the output nor the ramps, as the next
    // call carries on at the same sample.
    EXPECT_TRUE(whole == runSplit({7, 0, 64, -3, 1, 33}));
}

TEST(TapNetwork, SkipLeavesTapsAndBufferWhereTheyAre)
{
    const Layout l = randomLayout(8, 307, 15);
    constexpr size_t kFrames = 1000;
    const auto inL = noise(kFrames, 9), inR = noise(kFrames, 10);
    auto a = makeNetwork(), b = makeNetwork();
    apply(*a, l);
    apply(*b, l);
    Outputs outA(kFrames), outB(kFrames);
    outA.runOn(*a, inL.data(), inR.data(), 0, 500);
    outB.runOn(*b, inL.data(), inR.data(), 0, 500);
    b->skip(123); // no ramp running, so nothing may change
    b->skip(-5);
    // Both go on from sample 500 with the same input, so a tap moved or a place altered by skip on
    // b would show in the second half.
    outA.runOn(*a, inL.data(), inR.data(), 500, 500);
    outB.runOn(*b, inL.data(), inR.data(), 500, 500);
    EXPECT_TRUE(outA == outB);
}

TEST(TapNetwork, ClearKeepsLayoutCoefficientsAndPosition)
{
    const Layout l = randomLayout(8, 307, 16);
    constexpr size_t kFrames = 800;
    const auto inL = noise(kFrames, 11), inR = noise(kFrames, 12);
    auto a = makeNetwork(), b = makeNetwork();
    apply(*a, l);
    apply(*b, l);
    // a: runs 400 samples of silence, then is cleared; b: was cleared at the
    // same position without ever seeing input. Both must go on identically.
    const std::vector<float> zeros(kFrames, 0.0f);
    Outputs outA(kFrames), outB(kFrames);
    // a takes noise and is then cleared, while b takes silence, so both have moved on by 400
    // samples when the shared input begins.
    outA.runOn(*a, inL.data(), inR.data(), 0, 400);
    outB.runOn(*b, zeros.data(), zeros.data(), 0, 400);
    a->clear();
    outA.runOn(*a, inL.data(), inR.data(), 400, 400);
    outB.runOn(*b, inL.data(), inR.data(), 400, 400);
    // Compares only from sample 400 on, since the first halves were fed differently; the whole-run
    // comparison of Outputs cannot be used here.
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(0, std::memcmp(outA.ch[static_cast<size_t>(ch)].data() + 400,
                                 outB.ch[static_cast<size_t>(ch)].data() + 400, 400 * sizeof(float)));
    }
}
