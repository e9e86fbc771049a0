// What comes out of the block routines.

#include "effect/ParameterTable.h"
#include "effect/SonavillaEffect.h"
#include "tests/effect/EffectHarness.h"
#include "tests/effect/NimbulusEffectTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// The span arithmetic below counts frames at this rate, while activeEffect() sets no rate of its
// own, so those tests hold only as long as the effect runs at 44100 Hz without being told to.
constexpr float kRate = 44100.0f;

// Hands back an effect that is ready to process. The four-output choice comes before activate(),
// so the activation already sees the final number of outputs.
std::unique_ptr<SonavillaEffect> activeEffect(bool fourOutputs = false)
{
    auto effect = std::make_unique<SonavillaEffect>(nullptr);
    if (fourOutputs)
        useFourOutputs(*effect);
    activate(*effect);
    return effect;
}

// Compares bit patterns, not values: 0.0f and -0.0f differ here, and a NaN equals a NaN with the
// same bits. The size test comes first because memcmp would otherwise read past the end of a
// shorter b.
bool allEqual(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Unlike allEqual() this compares by value, so -0.0f counts as zero. A NaN compares unequal to
// 0.0f and makes the result false.
bool allZero(const std::vector<float>& a, size_t from = 0)
{
    for (size_t i = from; i < a.size(); ++i) {
        if (a[i] != 0.0f)
            return false;
    }
    return true;
}

// The largest magnitude, 0 for an empty vector. A NaN is skipped, because std::max keeps p when
// the comparison with NaN is false, so tests that must rule out NaN also call allFinite(). An
// infinity does come through.
float peak(const std::vector<float>& a)
{
    float p = 0.0f;
    for (float x : a)
        p = std::max(p, std::fabs(x));
    return p;
}

bool allFinite(const Audio& audio)
{
    for (const auto& c : audio.channels) {
        for (float x : c) {
            if (!std::isfinite(x))
                return false;
        }
    }
    return true;
}

// The two channels get different sizes and signs, so a swapped or summed pair would show. Needs at
// least one frame, since index 0 is written unconditionally.
Audio impulseThenSilence(size_t frames)
{
    Audio audio(frames);
    audio.channels[0][0] = 1.0f;
    audio.channels[1][0] = -0.5f;
    return audio;
}

// After a resume the network fades its input in over 20 ms; a sleeping
// engine still runs that ramp, so silence first lets an impulse be heard.
void letTheInputGainRampFinish(NimbulusEffect& effect)
{
    // 2048 frames are about 46 ms at 44100 Hz, more than twice the 882 frames of a 20 ms ramp. The
    // output is dropped; only the progress of the effect's state matters.
    processed(effect, Audio(2048), 512);
}

} // namespace

TEST(BlockProcessing, OneCallOf150FramesEqualsOneCallPerFrame)
{
    for (bool four : {false, true}) {
        auto whole = activeEffect(four);
        auto framewise = activeEffect(four);
        // 600 frames make four calls of 150 for one effect and 600 calls of a single frame for the
        // other. The results must match to the bit, so nothing in the effect may depend on where a
        // block begins or ends.
        const Audio input = noise(150 * 4, 0.5f);
        const Audio a = processed(*whole, input, 150);
        const Audio b = processed(*framewise, input, 1);
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(allEqual(a.channels[c], b.channels[c])) << "channel " << c << (four ? " of four" : " of two");
        // Two silent outputs would be equal as well, so this makes sure there was something to
        // compare.
        EXPECT_GT(peak(a.channels[0]), 0.0f);
    }
}

TEST(BlockProcessing, SilenceAfterResumeKeepsTheEngineAsleep)
{
    auto effect = activeEffect(true);
    const Audio silence(1000);
    // The outputs start at 5.0, so zeros afterwards prove that the sleeping engine clears them and
    // does not merely leave them alone.
    const Audio overwritten = processed(*effect, silence, 333, 5.0f);
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(allZero(overwritten.channels[c])) << c;
    // The accumulating counterpart: asleep, it has nothing to add, so the 5.0 already in the
    // buffers must survive exactly.
    Audio kept(1000, 5.0f);
    process(*effect, silence, kept, 333, false);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(peak(kept.channels[c]), 5.0f) << c;
    // The peak above only limits the largest magnitude. With the minimum at 5.0 too, no sample can
    // lie below it, so together the two checks pin the whole channel.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(*std::min_element(kept.channels[c].begin(), kept.channels[c].end()), 5.0f) << c;
    EXPECT_TRUE(NimbulusEffectTestAccess::silenceDetector(*effect).isAsleep());
}

TEST(BlockProcessing, StereoRoutineWritesOnlyTheFirstTwoOutputs)
{
    auto effect = activeEffect();
    const Audio out = processed(*effect, noise(256, 0.5f), 256, 5.0f);
    // Channels 2 and 3 must still hold the 5.0 they were filled with, while a front peak below 5.0
    // shows that channel 0 really was overwritten.
    EXPECT_EQ(peak(out.channels[2]), 5.0f);
    EXPECT_EQ(*std::min_element(out.channels[3].begin(), out.channels[3].end()), 5.0f);
    EXPECT_LT(peak(out.channels[0]), 5.0f);
}

TEST(BlockProcessing, AccumulateAddsWhatOverwriteWrites)
{
    auto a = activeEffect();
    auto b = activeEffect();
    const Audio input = noise(700, 0.5f);
    // The two effects have the same history and get the same input in the same block size, so the
    // first one's output is exactly what the second has to add.
    const Audio written = processed(*a, input, 256);
    Audio added(700, 0.25f);
    process(*b, input, added, 256, false);
    for (int c = 0; c < 2; ++c) {
        // Exact equality is intended: accumulating has to be one float addition of the very sample
        // that overwriting would have stored.
        for (size_t i = 0; i < 700; ++i)
            ASSERT_EQ(added.channels[c][i], 0.25f + written.channels[c][i]) << c << "/" << i;
    }
}

TEST(BlockProcessing, NonFiniteInputActsAsZero)
{
    auto withBad = activeEffect(true);
    auto withZero = activeEffect(true);
    Audio bad = noise(600, 0.5f);
    Audio zero = bad;
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::quiet_NaN()};
    // 37 is odd, so successive hits alternate between the channels while the specials rotate. Hit
    // 0 puts NaN on the left, hit 1 (i = 37) +infinity on the right, hit 2 (i = 74) -infinity on
    // the left and hit 3 (i = 111) the negative NaN on the right.
    for (size_t i = 0; i < 600; i += 37) {
        bad.channels[i % 2][i] = specials[(i / 37) % 4];
        zero.channels[i % 2][i] = 0.0f;
    }
    const Audio a = processed(*withBad, bad, 100);
    const Audio b = processed(*withZero, zero, 100);
    // Equality over the whole render also covers the effect's memory: a bad sample that slipped
    // into a delay or filter would show up in later frames.
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(allEqual(a.channels[c], b.channels[c])) << c;
    EXPECT_TRUE(allFinite(a));
}

TEST(BlockProcessing, NonFiniteOrOutOfRangeParameterValuesKeepTheOutputFinite)
{
    const float hostile[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             1.0000001f,
                             -3.0f,
                             1e30f};
    // A fresh effect for each value, so that nothing left behind by one value can hide or cause a
    // failure with the next.
    for (float v : hostile) {
        auto effect = activeEffect(true);
        // The values are set after activation, so the running effect has to take up the changes
        // itself while it processes the noise.
        for (int32_t i = 0; i < 24; ++i) {
            if (i != 15) // Hold would keep the first, silent engine state
                effect->setParameterValue(i, v);
        }
        const Audio out = processed(*effect, noise(4096, 0.9f), 512);
        EXPECT_TRUE(allFinite(out)) << "all parameters at " << v;
        // Reading Mix back tells the two kinds of value apart: 1e30 must return with the same bits
        // although it is far out of range, while NaN or an infinity must leave the first factory
        // program's Mix in place.
        const float stored = effect->parameterValue(kMix);
        if (std::isfinite(v))
            EXPECT_EQ(std::memcmp(&stored, &v, sizeof v), 0) << "a finite value is stored as it came";
        else
            EXPECT_EQ(stored, kFactoryPrograms[0].programValues[0]) << "a non-finite value is ignored";
    }
}

TEST(BlockProcessing, MixZeroPassesTheInputUnchanged)
{
    auto effect = activeEffect();
    effect->setParameterValue(kMix, 0.0f);
    activate(*effect); // snaps the smoothed gains to their targets
    const Audio input = noise(2000, 0.7f);
    const Audio out = processed(*effect, input, 300);
    // Bit equality needs a dry gain of exactly 1 and a wet share of exactly 0; a gain that only
    // came close to its target would fail here.
    EXPECT_TRUE(allEqual(out.channels[0], input.channels[0]));
    EXPECT_TRUE(allEqual(out.channels[1], input.channels[1]));
}

TEST(BlockProcessing, WidthZeroGivesBothOutputsTheSameWetSignal)
{
    auto effect = activeEffect();
    effect->setParameterValue(kMix, 1.0f);
    effect->setParameterValue(kWidth, 0.0f);
    // With no pre-delay the wet signal arrives early enough to be heard within the 3000 frames,
    // about 68 ms, as the peak check at the end requires.
    effect->setParameterValue(kPreDelay, 0.0f);
    activate(*effect);
    const Audio out = processed(*effect, noise(3000, 0.7f), 256);
    EXPECT_TRUE(allEqual(out.channels[0], out.channels[1]));
    // Guards against passing on silence, which would also be the same on both outputs.
    EXPECT_GT(peak(out.channels[0]), 1e-3f);
}

TEST(BlockProcessing, WidthOneKeepsTheWetChannelsApart)
{
    auto effect = activeEffect();
    effect->setParameterValue(kMix, 1.0f);
    effect->setParameterValue(kWidth, 1.0f);
    activate(*effect);
    // The counterpart of the test above: an effect that ignored Width and always gave a mono wet
    // signal would pass there and fail here.
    const Audio out = processed(*effect, noise(3000, 0.7f), 256);
    EXPECT_FALSE(allEqual(out.channels[0], out.channels[1]));
}

TEST(BlockProcessing, SendModeRemovesTheDrySignal)
{
    auto sending = activeEffect();
    auto fullyWet = activeEffect();
    sending->setSendMode(true);
    // Writes back the value Mix already has, so the setter runs under the new mode while the
    // stored value stays the same. The check on 0.4 below relies on that.
    sending->setParameterValue(kMix, sending->parameterValue(kMix));
    fullyWet->setParameterValue(kMix, 1.0f);
    activate(*sending);
    activate(*fullyWet);
    const Audio input = noise(3000, 0.7f);
    const Audio a = processed(*sending, input, 256);
    const Audio b = processed(*fullyWet, input, 256);
    EXPECT_TRUE(allEqual(a.channels[0], b.channels[0]));
    EXPECT_TRUE(allEqual(a.channels[1], b.channels[1]));
    EXPECT_EQ(sending->parameterValue(kMix), 0.4f) << "the stored Mix is kept";

    // Right after a resume the network and the pre-delay give nothing yet,
    // so the first sample is the dry path alone.
    auto fresh = activeEffect();
    // The left impulse is 1.0, so the first output sample is the dry gain itself. This first half
    // shows that a dry signal is there to be removed.
    const Audio withDry = processed(*fresh, impulseThenSilence(64), 64);
    EXPECT_GT(withDry.channels[0][0], 0.5f);
    fresh->setSendMode(true);
    fresh->setParameterValue(kMix, fresh->parameterValue(kMix));
    // This is the same effect that has just played an impulse. For the exact zero below, the new
    // activation must also leave nothing of that impulse to sound in the first sample.
    activate(*fresh);
    const Audio withoutDry = processed(*fresh, impulseThenSilence(64), 64);
    EXPECT_EQ(withoutDry.channels[0][0], 0.0f);
}

TEST(BlockProcessing, SurroundBalanceSplitsFrontFromRear)
{
    // Mix keeps its default, so dry and wet are both present, and both must be routed away for the
    // unused pair to be exactly zero. The 20000 frames last about 0.45 s.
    const Audio input = noise(20000, 0.7f);
    auto front = activeEffect(true);
    front->setParameterValue(kSurroundBalance, 1.0f);
    activate(*front); // at once, not glided
    const Audio f = processed(*front, input, 512);
    EXPECT_TRUE(allZero(f.channels[2]));
    EXPECT_TRUE(allZero(f.channels[3]));
    EXPECT_GT(peak(f.channels[0]), 0.1f);
    EXPECT_GT(peak(f.channels[1]), 0.1f);

    auto rear = activeEffect(true);
    rear->setParameterValue(kSurroundBalance, 0.0f);
    activate(*rear);
    const Audio r = processed(*rear, input, 512);
    EXPECT_TRUE(allZero(r.channels[0]));
    EXPECT_TRUE(allZero(r.channels[1]));
    EXPECT_GT(peak(r.channels[2]), 0.1f);
    EXPECT_GT(peak(r.channels[3]), 0.1f);
}

TEST(BlockProcessing, BalanceAndRotationGlideToTheirNewRoutingWithoutAStep)
{
    // Dry only, a constant on the left input: every output is a plain gain,
    // so a step in a gain is a step in the output.
    struct Case {
        const char* change;
        int32_t index;
        float from, to;
        int fromChannel, toChannel; // where the left input is heard before and after
    };
    const Case cases[] = {
        {"balance front to rear", 20, 1.0f, 0.0f, 0, 2},
        {"balance rear to front", 20, 0.0f, 1.0f, 2, 0},
        {"rotation on", 22, 0.0f, 1.0f, 0, 2},
        {"rotation off", 22, 1.0f, 0.0f, 2, 0},
    };
    const size_t changeAt = 4096;
    Audio input(changeAt + 4096, 0.0f);
    // With a constant 0.5 on the left and silence on the right, an output sample divided by 0.5 is
    // the routing gain at that moment.
    std::fill(input.channels[0].begin(), input.channels[0].end(), 0.5f);
    for (const Case& c : cases) {
        auto effect = activeEffect(true);
        effect->setParameterValue(kMix, 0.0f);
        // The rotation cases need the balance fully at the front; otherwise the left input would
        // already be spread over front and rear, and neither channel would hold the full 0.5
        // before and after.
        if (c.index == 22)
            effect->setParameterValue(kSurroundBalance, 1.0f);
        effect->setParameterValue(c.index, c.from);
        // Activating here puts the gains at their starting values, so the only glide in the render
        // is the one begun by the change after 4096 frames.
        activate(*effect);
        Audio out(input.frames());
        // One input is cut into two renders because the parameter has to change between calls. The
        // effect keeps its state across them, so the second continues the first without a gap.
        Audio head(changeAt), tail(input.frames() - changeAt);
        for (int ch = 0; ch < 2; ++ch) {
            std::copy(input.channels[ch].begin(), input.channels[ch].begin() + changeAt, head.channels[ch].begin());
            std::copy(input.channels[ch].begin() + changeAt, input.channels[ch].end(), tail.channels[ch].begin());
        }
        const Audio before = processed(*effect, head, 256);
        effect->setParameterValue(c.index, c.to);
        const Audio after = processed(*effect, tail, 256);
        ASSERT_FLOAT_EQ(before.channels[c.fromChannel][changeAt - 1], 0.5f) << c.change;
        float largestStep = 0.0f;
        for (int ch : {c.fromChannel, c.toChannel}) {
            // Starts from the last sample of the first render, so a jump exactly at the border
            // between the two calls is measured too.
            float last = before.channels[ch][changeAt - 1];
            for (float x : after.channels[ch]) {
                // Spread evenly over the 441 samples of 10 ms, the 0.5 moves by about 0.0011 per
                // sample, well under the 0.005 allowed below.
                largestStep = std::max(largestStep, std::fabs(x - last));
                last = x;
            }
        }
        // A jump would move 0.5 in one sample; 10 ms at 44.1 kHz spreads it.
        EXPECT_LT(largestStep, 0.5f / 100.0f) << c.change;
        EXPECT_GT(after.channels[c.fromChannel][0], 0.45f) << c.change << ": not at once";
        // Exact comparison: by the end of the 4096 frames the ramp must have been set to its
        // target, not just have come near it.
        EXPECT_EQ(after.channels[c.fromChannel].back(), 0.0f) << c.change << ": lands exactly";
        EXPECT_EQ(after.channels[c.toChannel].back(), 0.5f) << c.change;
    }
}

TEST(BlockProcessing, RotationMovesChannelZeroToChannelTwo)
{
    Audio input = noise(3000, 0.7f);
    // With the right input silent, exactly one output may carry sound, so each of the other three
    // can be tested for zero.
    std::fill(input.channels[1].begin(), input.channels[1].end(), 0.0f);
    for (bool rotate : {false, true}) {
        auto effect = activeEffect(true);
        effect->setParameterValue(kMix, 0.0f);             // dry only
        effect->setParameterValue(kSurroundBalance, 1.0f); // front only
        effect->setParameterValue(kSurroundRotate, rotate ? 1.0f : 0.0f);
        activate(*effect);
        const Audio out = processed(*effect, input, 256);
        const int heard = rotate ? 2 : 0;
        EXPECT_TRUE(allEqual(out.channels[heard], input.channels[0])) << "rotate " << rotate;
        for (int c = 0; c < 4; ++c) {
            if (c != heard) {
                EXPECT_TRUE(allZero(out.channels[c])) << "rotate " << rotate << " channel " << c;
            }
        }
    }
}

TEST(BlockProcessing, NetworkStopsAfterTheNetworkSpanAndAllWorkAfterTheOutputSpan)
{
    auto effect = activeEffect();
    // These settings fix the spans expected below: a Time of 1000 gives one second for the
    // network, and the pre-delay of 100 adds a tenth. ASSERT is used because a rejected text would
    // leave another value in force and make the frame counts meaningless.
    ASSERT_TRUE(typeIn(*effect, kTime, "1000"));
    ASSERT_TRUE(typeIn(*effect, kLowTimeMult, "100"));
    ASSERT_TRUE(typeIn(*effect, kHighTimeMult, "50"));
    ASSERT_TRUE(typeIn(*effect, kPreDelay, "100"));
    // A reference into the running effect, so each query in the loop sees the state after the
    // block just processed.
    const SilenceDetector& silence = NimbulusEffectTestAccess::silenceDetector(*effect);
    letTheInputGainRampFinish(*effect);

    Audio block = impulseThenSilence(64);
    Audio out(64);
    process(*effect, block, out, 64);
    ASSERT_FALSE(silence.isNetworkIdle());
    // From here on the input is silent, and silentFrames counts from the first of these blocks.
    block = Audio(64);

    const size_t networkSpan = static_cast<size_t>(kRate * 1.0f);
    const size_t outputSpan = static_cast<size_t>(kRate * 1.1f);
    size_t silentFrames = 0;
    size_t networkStoppedAt = 0;
    float tailPeak = 0.0f;
    // The second condition ends the loop if the engine never falls asleep; silentFrames is then
    // far above the upper limit checked afterwards, so the test fails instead of hanging.
    while (!silence.isAsleep() && silentFrames < 3 * outputSpan) {
        // Filled with 1.0 before each call, so that zeros in the last block prove the sleeping
        // engine cleared it.
        out = Audio(64, 1.0f);
        process(*effect, block, out, 64);
        silentFrames += 64;
        if (silence.isNetworkIdle() && networkStoppedAt == 0)
            networkStoppedAt = silentFrames;
        // Measures only the stretch between the two stops, when the network no longer runs and the
        // pre-delay still holds sound.
        if (networkStoppedAt != 0 && !silence.isAsleep())
            tailPeak = std::max(tailPeak, peak(out.channels[0]));
    }
    // Progress is seen in steps of 64 frames, and each pair of limits admits a single multiple of
    // 64: 44160 for the network span of 44100 frames and 48512 for the output span of 48510.
    EXPECT_GE(networkStoppedAt, networkSpan);
    EXPECT_LT(networkStoppedAt, networkSpan + 64);
    EXPECT_GE(silentFrames, outputSpan);
    EXPECT_LT(silentFrames, outputSpan + 64);
    EXPECT_GT(tailPeak, 0.0f) << "the pre-delayed tail still comes out after the network stopped";
    EXPECT_TRUE(allZero(out.channels[0])) << "asleep, the outputs are cleared";
}

TEST(BlockProcessing, HoldNeverLetsTheEngineSleep)
{
    auto effect = activeEffect();
    letTheInputGainRampFinish(*effect);
    Audio block = impulseThenSilence(64);
    Audio out(64);
    // The impulse goes in before Hold is switched on, so there is a tail in the network for Hold
    // to keep.
    process(*effect, block, out, 64);
    effect->setParameterValue(kHold, 1.0f);
    const Audio silence(static_cast<size_t>(kRate * 6.0f));
    const Audio after = processed(*effect, silence, 512);
    EXPECT_FALSE(NimbulusEffectTestAccess::silenceDetector(*effect).isAsleep());
    const std::vector<float> lastSecond(after.channels[0].end() - 44100, after.channels[0].end());
    EXPECT_GT(peak(lastSecond), 1e-6f) << "the held tail keeps circulating";

    // The same six seconds of silence now suffice for sleep, which shows that Hold was what kept
    // the engine awake before.
    effect->setParameterValue(kHold, 0.0f);
    processed(*effect, silence, 512);
    EXPECT_TRUE(NimbulusEffectTestAccess::silenceDetector(*effect).isAsleep());
}

TEST(BlockProcessing, TapCountRaisedUnderHoldKeepsTheOutputFiniteWhenHoldIsReleased)
{
    // On release the decay filters are recomputed before the deferred
    // rebuild fades the old layout out: they must be those of the 16 taps
    // still playing, not of the 128 waiting. The shortest Time and the
    // longest High Time Mult at 8000 Hz give the filters the least room.
    for (float seed : {0.0f, 0.5f, 0.75f, 1.0f}) {
        auto effect = std::make_unique<SonavillaEffect>(nullptr);
        // The rate is set before activate(), so the effect starts at 8000 Hz; activeEffect()
        // leaves no room for that, which is why it is not used here.
        effect->changeSampleRate(8000.0f);
        effect->setParameterValue(kTime, 0.0f);
        effect->setParameterValue(kHighTimeMult, 1.0f);
        effect->setParameterValue(kRoomSize, 0.75f);
        effect->setParameterValue(kSeed, seed);
        effect->setParameterValue(kEfficiency, 0.0f); // 64 tap pairs
        activate(*effect);
        processed(*effect, noise(4096, 0.5f), 512);
        // 56/63 of the range takes away 56 of the 64 pairs. The 8 left are the 16 taps named
        // above, and the half second of noise lets this smaller layout take over before Hold comes
        // on.
        effect->setParameterValue(kEfficiency, 56.0f / 63.0f); // 8 tap pairs
        processed(*effect, noise(4096, 0.5f), 512);

        effect->setParameterValue(kHold, 1.0f);
        effect->setParameterValue(kEfficiency, 0.0f); // deferred while held
        // Blocks must run while Hold is on, so that the larger tap count is really waiting when
        // Hold is released.
        processed(*effect, noise(1024, 0.5f), 512);
        effect->setParameterValue(kHold, 0.0f);
        // One second of noise at 8000 Hz, covering the release, the recomputed filters and the
        // rebuild that follows.
        const Audio out = processed(*effect, noise(8000, 0.5f), 512);
        EXPECT_TRUE(allFinite(out)) << "seed " << seed;
        EXPECT_LT(std::max(peak(out.channels[0]), peak(out.channels[1])), 100.0f) << "seed " << seed;
    }
}

TEST(BlockProcessing, BothTimeMultipliersAtFourWithCrossedCrossoversStayBounded)
{
    // 1000 Hz low crossover over a 500 Hz high one: both shelves lift the
    // band between them, which used to make every pass louder than the last.
    auto effect = activeEffect();
    effect->setParameterValue(kMix, 1.0f);
    effect->setParameterValue(kTime, 0.0f);
    effect->setParameterValue(kLowTimeMult, 1.0f);
    effect->setParameterValue(kHighTimeMult, 1.0f);
    effect->setParameterValue(kLowXOverFreq, 1.0f);
    effect->setParameterValue(kHighXOverFreq, 0.0f);
    effect->setParameterValue(kRoomSize, 1.0f);
    effect->setParameterValue(kEfficiency, 0.0f);
    // Half a second to build up, then a second and a half of different noise at the same level. A
    // loop that gained a little on every pass would have three times as long to grow in the second
    // render.
    const Audio first = processed(*effect, noise(22050, 0.5f, 1), 512);
    const Audio out = processed(*effect, noise(66150, 0.5f, 2), 512);
    const float firstPeak = std::max(peak(first.channels[0]), peak(first.channels[1]));
    const float laterPeak = std::max(peak(out.channels[0]), peak(out.channels[1]));
    EXPECT_TRUE(allFinite(out));
    EXPECT_LT(laterPeak, 100.0f);
    // The absolute limit of 100 catches a runaway only once it is large; this relative one also
    // catches slow growth from a low starting level.
    EXPECT_LT(laterPeak, 2.0f * firstPeak) << "steady input, steady level";
}

TEST(BlockProcessing, InputOfOneHundredMillionthWakesTheEngine)
{
    auto effect = activeEffect();
    Audio tiny(64);
    // One tiny sample, on the right channel only and in the middle of the block, so the detector
    // has to look at both inputs and at every frame, not just the first.
    tiny.channels[1][40] = 1e-8f;
    processed(*effect, tiny, 64);
    EXPECT_FALSE(NimbulusEffectTestAccess::silenceDetector(*effect).isAsleep());
}

TEST(BlockProcessing, PeaksAreReadOnceThenStartAgainFromZero)
{
    auto effect = activeEffect();
    // With Mix at 0 the output equals the input, so the expected peaks are simply the magnitudes
    // of the two samples placed below.
    effect->setParameterValue(kMix, 0.0f);
    activate(*effect);
    Audio input(128);
    input.channels[0][10] = -0.75f;
    input.channels[1][20] = 0.5f;
    processed(*effect, input, 128);
    // Starting at -1, a value no peak can have, shows that readPeaks() writes both results. The
    // second read follows without any processing in between, so it must find zeros.
    float left = -1.0f;
    float right = -1.0f;
    effect->readPeaks(left, right);
    EXPECT_EQ(left, 0.75f);
    EXPECT_EQ(right, 0.5f);
    effect->readPeaks(left, right);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);
}

TEST(BlockProcessing, ZeroFramesLeaveTheBuffersAlone)
{
    auto active = activeEffect();
    Audio out(16, 2.0f);
    // Inputs and front outputs share their memory, and the routine is called directly with a count
    // of 0, so even the first sample must stay untouched.
    float* ins[2] = {out.channels[0].data(), out.channels[1].data()};
    float* outs[4] = {out.channels[0].data(), out.channels[1].data(), out.channels[2].data(), out.channels[3].data()};
    active->processOverwrite(ins, outs, 0);
    EXPECT_EQ(out.channels[0][0], 2.0f);
}

// Without an engine a user's audio is never muted: overwriting passes the input to the front pair
// and silences the rear, accumulating adds nothing, and a send (no dry signal) passes nothing.
TEST(BlockProcessing, WithoutAnEngineTheInputPassesThroughAsTheModeSays)
{
    constexpr float kHeld = 2.0f; // what the output buffers held before the call
    struct Row {
        const char* name;
        bool fourOutputs;
        bool overwrite;
        bool send;
        bool frontIsInput; // else the front pair holds kHeld or 0 as below
        float frontOtherwise;
        // Stays kHeld in the stereo rows even when overwriting, because the stereo routines do not
        // write channels 2 and 3.
        float rear;
    };
    const Row rows[] = {
        {"stereo overwrite", false, true, false, true, 0.0f, kHeld},
        {"stereo accumulate", false, false, false, false, kHeld, kHeld},
        {"stereo send overwrite", false, true, true, false, 0.0f, kHeld},
        {"stereo send accumulate", false, false, true, false, kHeld, kHeld},
        {"four overwrite", true, true, false, true, 0.0f, 0.0f},
        {"four accumulate", true, false, false, false, kHeld, kHeld},
        {"four send overwrite", true, true, true, false, 0.0f, 0.0f},
    };
    const Audio input = noise(16, 0.5f);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SonavillaEffect effect(nullptr);
        if (row.fourOutputs)
            useFourOutputs(effect);
        effect.setSendMode(row.send);
        // A rate the engine does not take: the resume creates none.
        effect.changeSampleRate(4000.0f);
        activate(effect);
        Audio out(16, kHeld);
        // The routines take non-const pointers, hence the casts. The input is shared by all rows
        // and is also the expected result, so a call must not write through these pointers.
        float* ins[2] = {const_cast<float*>(input.channels[0].data()), const_cast<float*>(input.channels[1].data())};
        float* outs[4] = {out.channels[0].data(), out.channels[1].data(), out.channels[2].data(),
                          out.channels[3].data()};
        if (row.overwrite)
            effect.processOverwrite(ins, outs, 16);
        else
            effect.processAccumulate(ins, outs, 16);
        for (int c = 0; c < 2; ++c) {
            if (row.frontIsInput)
                EXPECT_TRUE(allEqual(out.channels[c], input.channels[c])) << "channel " << c;
            else
                EXPECT_EQ(out.channels[c], std::vector<float>(16, row.frontOtherwise)) << "channel " << c;
        }
        for (int c = 2; c < 4; ++c)
            EXPECT_EQ(out.channels[c], std::vector<float>(16, row.rear)) << "channel " << c;
    }
    // In place, the buffers keep the input.
    SonavillaEffect inPlace(nullptr);
    inPlace.changeSampleRate(4000.0f);
    activate(inPlace);
    Audio buffers = input;
    float* both[4] = {buffers.channels[0].data(), buffers.channels[1].data(), buffers.channels[2].data(),
                      buffers.channels[3].data()};
    // Each output is the very buffer its input comes from, so passing the input through must leave
    // the front pair as it was.
    inPlace.processOverwrite(both, both, 16);
    EXPECT_TRUE(allEqual(buffers.channels[0], input.channels[0]));
    EXPECT_TRUE(allEqual(buffers.channels[1], input.channels[1]));

    // A non-finite input sample passes as silence, as everywhere else in the effect.
    Audio hostile = input;
    hostile.channels[0][3] = std::numeric_limits<float>::quiet_NaN();
    hostile.channels[1][7] = -std::numeric_limits<float>::infinity();
    Audio out(16, kHeld);
    float* ins[2] = {hostile.channels[0].data(), hostile.channels[1].data()};
    float* outs[4] = {out.channels[0].data(), out.channels[1].data(), out.channels[2].data(), out.channels[3].data()};
    inPlace.processOverwrite(ins, outs, 16);
    // Only the two bad samples are replaced; their neighbours must pass bit for bit. As allEqual()
    // compares bits, the -infinity has to become +0.0f, not -0.0f.
    std::vector<float> expected[2] = {input.channels[0], input.channels[1]};
    expected[0][3] = 0.0f;
    expected[1][7] = 0.0f;
    EXPECT_TRUE(allEqual(out.channels[0], expected[0]));
    EXPECT_TRUE(allEqual(out.channels[1], expected[1]));
}

TEST(BlockProcessing, InPlaceBuffersGiveTheSameOutputAsSeparateOnes)
{
    auto separate = activeEffect();
    auto inPlace = activeEffect();
    const Audio input = noise(1000, 0.5f);
    const Audio expected = processed(*separate, input, 250);
    Audio buffers = input;
    // Input and output are the same object, so the effect must read each input sample before it
    // writes the output at that place. Otherwise it would feed on its own result and drift from
    // the separate render.
    process(*inPlace, buffers, buffers, 250);
    EXPECT_TRUE(allEqual(buffers.channels[0], expected.channels[0]));
    EXPECT_TRUE(allEqual(buffers.channels[1], expected.channels[1]));
}
