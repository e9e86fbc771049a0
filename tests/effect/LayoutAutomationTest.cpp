// Structural parameters automated while audio plays: the reverb stays audible.

#include "effect/ParameterTable.h"
#include "effect/SonavillaEffect.h"
#include "tests/effect/EffectHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Plays steady noise through the effect while one layout parameter moves, and measures how long
// the wet output drops out. The test passes each case to longestGapMs, which renders the whole
// signal block by block and then compares short windows of the sweep with the level just before
// it, using energy for both. Each call creates its own effect, so no case inherits another's
// state.
constexpr int kHallCathedral1 = 22;
constexpr size_t kRate = 44100;
constexpr size_t kBlock = 256;

double energy(const Audio& audio, size_t from, size_t to)
{
    double sum = 0.0;
    for (int c = 0; c < 2; ++c) {
        for (size_t i = from; i < to; ++i)
            sum += static_cast<double>(audio.channels[c][i]) * audio.channels[c][i];
    }
    return sum;
}

// Steady noise, wet only; after 1.5 s the parameter moves every block from
// `from` to `to` over one second. Answers the longest stretch, in ms, whose
// 1 ms windows are all more than 20 dB below the level before the sweep.
int longestGapMs(int32_t index, float from, float to)
{
    auto effect = std::make_unique<SonavillaEffect>(nullptr);
    effect->selectProgram(kHallCathedral1);
    effect->setParameterValue(kMix, 1.0f);
    effect->setParameterValue(index, from);
    activate(*effect);
    // Cut down to whole blocks, so the sweep starts on a block edge: 66150 frames become 258
    // blocks, or 66048.
    const size_t sweepAt = kRate * 3 / 2 / kBlock * kBlock;
    const size_t frames = sweepAt + kRate / kBlock * kBlock;
    const Audio input = noise(frames, 0.25f);
    Audio output(frames);
    for (size_t at = 0; at < frames; at += kBlock) {
        // The last block starts 43776 frames into the sweep, so the value stops about 99% of the
        // way to `to`.
        if (at >= sweepAt)
            effect->setParameterValue(index, from + (to - from) * static_cast<float>(at - sweepAt) / kRate);
        Audio in(kBlock), out(kBlock);
        for (int c = 0; c < 2; ++c)
            std::copy_n(input.channels[c].begin() + static_cast<long>(at), kBlock, in.channels[c].begin());
        process(*effect, in, out, kBlock);
        for (int c = 0; c < 4; ++c)
            std::copy_n(out.channels[c].begin(), kBlock, output.channels[c].begin() + static_cast<long>(at));
    }
    const size_t window = kRate / 1000;
    // Mean energy per frame over the last half second, scaled to one 44-frame window to compare
    // directly with energy().
    const double steady = energy(output, sweepAt - kRate / 2, sweepAt) / static_cast<double>(kRate / 2) * window;
    int run = 0, longest = 0;
    for (size_t at = sweepAt; at + window <= frames; at += window) {
        // Energy goes with the square of amplitude, so a hundredth is 20 dB down. One louder
        // window ends the run.
        run = energy(output, at, at + window) < steady * 0.01 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

TEST(LayoutAutomation, ASweptLayoutParameterLeavesNoGapLongerThanAFadeOutAndIn)
{
    struct Case {
        const char* name;
        int32_t index;
        float from, to;
    };
    const Case cases[] = {
        {"Room Size", kRoomSize, 0.3f, 0.9f},
        {"Seed/Variation", kSeed, 0.2f, 0.6f},
        {"Efficiency/Cpu", kEfficiency, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        const int gap = longestGapMs(c.index, c.from, c.to);
        std::printf("%s swept: longest gap %d ms\n", c.name, gap);
        EXPECT_LE(gap, 40) << c.name;
    }
}
