// A layout change while the reverb rings, through the built library as a host loads it: the
// outgoing layout rings out while the incoming one takes the input over.

#include "tests/support/PluginLibrary.h"
#include "tools/orvhost/HandoverMeasures.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/ReverbNetwork.h"
#include "tools/orvhost/PluginHost.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

// Under the address sanitizer the allocator is its own, and mallinfo2 sees none of it.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define SONAVILLA_COUNTS_HEAP 1
#include <malloc.h>
#endif

namespace {

const std::string& library()
{
    static const std::string path = PluginLibrary::builtPath("sonavilla");
    return path;
}

// A hash of every output sample's bits: a noise burst, then its tail, rendered as an export in
// 64-frame blocks.
uint64_t renderHash(const char* program, bool fourOutputs)
{
    PluginHost host;
    if (!host.open(library()))
        return 0;
    host.selectProgram(host.findProgram(program));
    if (fourOutputs && !host.requestSurround())
        return 0;
    constexpr int kBlock = 64;
    constexpr int kFrames = 44100 * 2 / kBlock * kBlock;
    host.start(44100.0f, kBlock);
    std::vector<float> left(kBlock), right(kBlock);
    std::vector<std::vector<float>> out(4, std::vector<float>(kBlock));
    uint32_t noise = 99u;
    uint64_t hash = 14695981039346656037ull;
    for (int at = 0; at < kFrames; at += kBlock) {
        for (int i = 0; i < kBlock; ++i) {
            const bool burst = at + i < 44100 * 3 / 10;
            noise = noise * 1664525u + 1013904223u;
            left[i] = burst ? static_cast<float>(static_cast<int32_t>(noise)) * 1e-10f : 0.0f;
            right[i] = burst ? static_cast<float>(static_cast<int32_t>(noise ^ 0x5555u)) * 1e-10f : 0.0f;
        }
        const float* in[2] = {left.data(), right.data()};
        float* outs[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
        host.process(in, outs, kBlock);
        for (int c = 0; c < host.activeOutputs(); ++c) {
            for (float x : out[c])
                hash = (hash ^ std::bit_cast<uint32_t>(x)) * 1099511628211ull;
        }
    }
    host.stop();
    return hash;
}

TEST(LayoutHandover, AStructuralRampUnderSteadyNoiseLeavesNoGap)
{
    struct Case {
        const char* parameter;
        float from, to;
        int block;
    };
    // One value per 64, 256 and 1024 frames between them.
    const Case cases[] = {
        {"Room Size", 0.2f, 0.6f, 256},
        {"Room Size", 0.2f, 0.3f, 64},
        {"Seed/Variation", 0.1f, 0.5f, 1024},
        {"Efficiency/Cpu", 0.1f, 0.5f, 256},
    };
    for (const Case& c : cases) {
        RampFigure f;
        std::string error;
        ASSERT_TRUE(measureRamp(library(), c.parameter, c.from, c.to, c.block, HandoverInput::Noise, f, error))
            << error;
        const std::string what = std::string(c.parameter) + " every " + std::to_string(c.block) + " frames";
        EXPECT_EQ(f.silentWindows, 0) << what;
        EXPECT_EQ(f.windowsBelow, 0) << what << ": quietest 5 ms " << f.lowestWindowDb << " dB";
        EXPECT_LE(f.modulationExcessDb, 1.0) << what;
    }
}

// "FX Single Delay" (two lines, Seed/Variation `seed`) at Mix 100 in 64-frame blocks: `input` on
// both inputs, Seed/Variation set to `to` before the block that starts at `changeAt`, Hold on
// over [holdFrom, holdTo).
std::vector<float> singleDelay(float seed, const std::vector<float>& input, float to = -1.0f, size_t changeAt = 0,
                               size_t holdFrom = 0, size_t holdTo = 0)
{
    PluginHost host;
    if (!host.open(library()))
        return {};
    host.selectProgram(host.findProgram("FX Single Delay"));
    host.setParameterValue(host.findParameter("Mix"), 1.0f);
    const int seedIndex = host.findParameter("Seed/Variation");
    const int holdIndex = host.findParameter("Hold");
    host.setParameterValue(seedIndex, seed);
    constexpr size_t kBlock = 64;
    host.start(44100.0f, kBlock);
    std::vector<float> out(input.size() / kBlock * kBlock), right(kBlock);
    for (size_t at = 0; at < out.size(); at += kBlock) {
        if (to >= 0.0f && at == changeAt)
            host.setParameterValue(seedIndex, to);
        if (holdFrom < holdTo && (at == holdFrom || at == holdTo))
            host.setParameterValue(holdIndex, at == holdFrom ? 1.0f : 0.0f);
        const float* in[2] = {input.data() + at, input.data() + at};
        float* outs[2] = {out.data() + at, right.data()};
        host.process(in, outs, kBlock);
    }
    host.stop();
    return out;
}

TEST(LayoutHandover, ASparseLayoutIsHeardBeforeTheOutgoingLetsGo)
{
    // A layout of two lines is heard its shorter line after its input. Handed over to one whose
    // shorter line is much longer, the outgoing's output ended a ramp after the input left it,
    // and the output fell some 20 dB (in a chord, to digital silence) until the incoming's first
    // echo. Hold on and off meanwhile gives the outgoing its input back.
    constexpr size_t kRate = 44100;
    std::vector<float> impulse(kRate / 2, 0.0f);
    impulse[0] = 0.5f;
    auto firstEcho = [&](float seed) {
        const std::vector<float> out = singleDelay(seed, impulse);
        const auto at = std::find_if(out.begin(), out.end(), [](float x) { return std::fabs(x) > 1e-4f; });
        return static_cast<size_t>(at - out.begin());
    };
    // Of a few Seeds, the earliest and the latest to be heard.
    float early = 0.0f, late = 0.0f;
    size_t earliest = impulse.size(), latest = 0;
    for (float seed = 0.05f; seed < 1.0f; seed += 0.05f) {
        const size_t echo = firstEcho(seed);
        if (echo < earliest)
            earliest = echo, early = seed;
        if (echo > latest && echo < impulse.size())
            latest = echo, late = seed;
    }
    ASSERT_GT(latest, earliest + kRate / 20) << "no two Seeds heard 50 ms apart";

    std::vector<float> noise(2 * kRate);
    uint32_t state = 2024u;
    for (float& x : noise) {
        state = state * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<int32_t>(state)) * 1e-10f;
    }
    const size_t changeAt = kRate / 64 * 64;
    const std::vector<float> steady = singleDelay(late, noise);
    auto level = [](const std::vector<float>& x, size_t from, size_t to) {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += static_cast<double>(x[i]) * x[i];
        return 10.0 * std::log10(std::max(sum / static_cast<double>(to - from), 1e-30));
    };
    const double steadyDb = level(steady, changeAt, steady.size());
    struct Case {
        const char* name;
        size_t holdFrom, holdTo; // frames after the change
    };
    const Case cases[] = {
        {"the change alone", 0, 0},
        {"Hold from 40 to 60 ms after the change", kRate / 25 / 64 * 64, kRate * 6 / 100 / 64 * 64},
    };
    for (const Case& c : cases) {
        const std::vector<float> changed =
            c.holdFrom < c.holdTo
                ? singleDelay(early, noise, late, changeAt, changeAt + c.holdFrom, changeAt + c.holdTo)
                : singleDelay(early, noise, late, changeAt);
        constexpr size_t kWindow = kRate / 200;
        int below = 0;
        double lowest = 0.0;
        for (size_t at = changeAt; at + kWindow <= changed.size(); at += kWindow) {
            const double db = level(changed, at, at + kWindow) - steadyDb;
            lowest = std::min(lowest, db);
            below += db < -6.0 ? 1 : 0;
        }
        EXPECT_EQ(below, 0) << c.name << ": Seed " << early << " (heard after " << earliest << " frames) to " << late
                            << " (" << latest << "): quietest 5 ms " << lowest << " dB against the steady render";
    }
}

TEST(LayoutHandover, ANudgeInATailKeepsTheTail)
{
    struct Case {
        const char* parameter;
        float delta;
    };
    const Case cases[] = {
        {"Room Size", 0.001f},
        {"Seed/Variation", 0.001f},
        {"Efficiency/Cpu", 0.02f},
    };
    for (const Case& c : cases) {
        NudgeCase nudge;
        nudge.program = "Hall Cathedral 1";
        nudge.parameter = c.parameter;
        nudge.delta = c.delta;
        NudgeFigure f;
        std::string error;
        ASSERT_TRUE(measureNudge(library(), nudge, f, error)) << error;
        EXPECT_TRUE(f.finite) << c.parameter;
        EXPECT_NEAR(f.nextSecondDb, 0.0, 3.0) << c.parameter << ": the second after the nudge";
    }
}

TEST(LayoutHandover, HoldKeepsBothTailsAndDefersAChange)
{
    const auto nudgedWithHoldAt = [](float holdAt) {
        NudgeCase nudge;
        nudge.program = "Hall Cathedral 1";
        nudge.parameter = "Room Size";
        nudge.holdAt = holdAt;
        NudgeFigure f;
        std::string error;
        EXPECT_TRUE(measureNudge(library(), nudge, f, error)) << error;
        return f;
    };
    // The snare is over before the nudge, so the new layout takes in silence and the old one
    // rings on as the unchanged render's network does: held, too, it must stay that network
    // sample for sample. Hold on before the nudge (the change waits), while the new layout is
    // being prepared, and while the old one rings out beside it.
    for (float holdAt : {0.4f, 0.505f, 0.55f})
        EXPECT_TRUE(nudgedWithHoldAt(holdAt).identical) << "Hold on at " << holdAt << " s";
}

TEST(LayoutHandover, AProgramChangeInATailSpillsOverWithTheOldDecay)
{
    struct Case {
        const char* from;
        const char* to;
    };
    // The last goes to a much shorter decay: the old tail must keep its own.
    const Case cases[] = {
        {"Default Program", "FX Auxiliary Verb"},
        {"FX Auxiliary Verb", "Default Program"},
        {"Hall Cathedral 1", "Plate Brass"},
        {"Hall Cathedral 1", "Drums Short Snare"},
    };
    for (const Case& c : cases) {
        ProgramChangeFigure f;
        std::string error;
        ASSERT_TRUE(measureProgramChange(library(), c.from, c.to, f, error)) << error;
        const std::string what = std::string(c.from) + " to " + c.to;
        EXPECT_GE(f.lowestWindowDb, -10.0) << what;
        // No deeper than the render without the change, but for what the new pre-delay and EQ
        // take away ("Drums Short Snare" takes 3.3 dB from the smooth tail of the retuned
        // "Hall Cathedral 1", whose own windows dip only 2.5 dB).
        EXPECT_GE(f.lowestWindowDb, f.unchangedLowestDb - 4.0) << what;
        // The old tail goes on ringing for its own decay time: the silence spans cover it.
        EXPECT_GT(f.laterSecondDb, -6.0) << what << ": 1 to 2 s after";
    }
}

// At 192 kHz the largest layouts fill the buffer alone: a change between two of them cannot
// keep the old one ringing and fades out and in as before, while smaller ones still hand over.
TEST(LayoutHandover, LayoutsTooLargeToShareTheBufferFadeInsteadAt192kHz)
{
    struct Case {
        float roomSize, efficiency;
        bool handsOver;
    };
    // Full efficiency is the fewest taps: 128 taps at the largest room fill the buffer.
    const Case cases[] = {
        {1.0f, 0.0f, false},
        {0.1f, 0.75f, true},
    };
    for (const Case& c : cases) {
        NudgeCase nudge;
        nudge.program = "Hall Cathedral 1";
        nudge.parameter = "Room Size";
        nudge.delta = -0.05f;
        nudge.sampleRate = 192000.0f;
        nudge.settings = {{"Room Size", c.roomSize}, {"Efficiency/Cpu", c.efficiency}};
        NudgeFigure f;
        std::string error;
        ASSERT_TRUE(measureNudge(library(), nudge, f, error)) << error;
        const std::string what = "Room Size " + std::to_string(c.roomSize) + ", Efficiency/Cpu " +
                                 std::to_string(c.efficiency);
        EXPECT_TRUE(f.finite) << what;
        if (c.handsOver)
            EXPECT_NEAR(f.nextSecondDb, 0.0, 3.0) << what;
        else
            EXPECT_LT(f.nextSecondDb, -6.0) << what << ": the old layout faded out";
    }
}

// Renders "Default Program" at Mix 100 in 64-frame blocks (real time): optionally a snare-like
// burst at 0 with Room Size moved by `delta` at 0.3 s, then an impulse at 3.5 s, long after the
// old layout has rung out; answers the 0.5 s after the impulse, both channels.
std::vector<float> impulseAfter(bool burstAndMove, float roomSize, float delta)
{
    PluginHost host;
    if (!host.open(library()))
        return {};
    host.selectProgram(host.findProgram("Default Program"));
    host.setParameterValue(host.findParameter("Mix"), 1.0f);
    const int room = host.findParameter("Room Size");
    host.setParameterValue(room, roomSize);
    host.setProcessLevel(2);
    constexpr int kBlock = 64;
    const int impulseAt = 44100 * 7 / 2 / kBlock * kBlock;
    const int frames = impulseAt + 44100 / 2;
    host.start(44100.0f, kBlock);
    std::vector<float> left(kBlock), right(kBlock), outL(kBlock), outR(kBlock), rear(2 * kBlock), response;
    uint32_t noise = 5u;
    for (int at = 0; at < frames; at += kBlock) {
        if (burstAndMove && at == 44100 * 3 / 10 / kBlock * kBlock)
            host.setParameterValue(room, roomSize + delta);
        for (int i = 0; i < kBlock; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const bool burst = burstAndMove && at + i < 4410;
            left[i] = right[i] = burst ? static_cast<float>(static_cast<int32_t>(noise)) * 1e-10f : 0.0f;
            if (at + i == impulseAt)
                left[i] = right[i] = 0.5f;
        }
        const float* in[2] = {left.data(), right.data()};
        float* outs[4] = {outL.data(), outR.data(), rear.data(), rear.data() + kBlock};
        host.process(in, outs, kBlock);
        if (at >= impulseAt) {
            response.insert(response.end(), outL.begin(), outL.end());
            response.insert(response.end(), outR.begin(), outR.end());
        }
    }
    host.stop();
    return response;
}

// Once the old layout has rung out, the new one is the layout a fresh effect builds for the
// same values, with the same coefficients, gains and all-pass: an impulse long after a handover
// sounds as it does through an effect that never changed.
TEST(LayoutHandover, AfterAHandoverTheNewLayoutSoundsAsIfBuiltAfresh)
{
    const float room = 0.2f, delta = 0.05f;
    const std::vector<float> handedOver = impulseAfter(true, room, delta);
    const std::vector<float> fresh = impulseAfter(false, room + delta, 0.0f);
    ASSERT_EQ(handedOver.size(), fresh.size());
    ASSERT_FALSE(fresh.empty());
    double difference = 0.0, level = 0.0;
    for (size_t i = 0; i < fresh.size(); ++i) {
        const double d = static_cast<double>(handedOver[i]) - fresh[i];
        difference += d * d;
        level += static_cast<double>(fresh[i]) * fresh[i];
    }
    ASSERT_GT(level, 0.0);
    EXPECT_LT(10.0 * std::log10(std::max(difference, 1e-30) / level), -100.0);
}

// Without a layout change nothing of the handover is heard: programs render as they did before
// there was a second network, sample for sample, including an export's efficiency raise at its
// start (a change while nothing rings, built at once). The hashes are of the renders made
// before; the two builds differ in their library's sine and cosine.
TEST(LayoutHandover, RendersWithoutAChangeKeepTheirSampleData)
{
    struct Case {
        const char* program;
        bool fourOutputs;
        uint64_t native, windows;
    };
    const Case cases[] = {
        {"Default Program", false, 0xe57d05dfbb5bf0f8ull, 0x214ff94728ea58f2ull},
        {"Room Metal", false, 0x651988259504c014ull, 0x651988259504c014ull},
        {"Drums Short Snare", true, 0xbb646aca46534b5dull, 0x66a24dc1d5c6f1dcull},
    };
    for (const Case& c : cases) {
        const uint64_t hash = renderHash(c.program, c.fourOutputs);
#if defined(_WIN32)
        EXPECT_EQ(hash, c.windows) << c.program;
#else
        EXPECT_EQ(hash, c.native) << c.program;
#endif
    }
}

#if defined(SONAVILLA_COUNTS_HEAP)
// The library shares this process's allocator here, so what an engine holds can be counted: one
// delay buffer for both layouts, beside the two pre-delay lines and the networks' records.
TEST(LayoutHandover, TheTwoLayoutsShareOneDelayBuffer)
{
    const auto inUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return static_cast<double>(m.uordblks + m.hblkhd);
    };
    const double before = inUse();
    PluginHost host;
    ASSERT_TRUE(host.open(library())) << host.error();
    host.start(192000.0f, 64);
    const double held = inUse() - before;
    host.stop();
    constexpr double kDelayBuffer = 4.0 * kMaxBufferFloats;
    constexpr double kPreDelayLines = 2.0 * 1048612.0;
    // Each network's records, ramps and lane state come to about 160 kB.
    constexpr double kEverythingElse = 2.0 * 1024.0 * 1024.0;
    EXPECT_LE(held, kDelayBuffer + kPreDelayLines + kEverythingElse);
    EXPECT_GE(held, kDelayBuffer) << "the count sees the engine";
}
#endif

} // namespace
