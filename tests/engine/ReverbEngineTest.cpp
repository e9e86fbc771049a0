// The engine as the effect drives it: its setters, and the block routine's output.

#include "engine/ReverbEngine.h"

#include "tests/engine/ReverbEngineTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
constexpr int kHostBlock = 512;

int framesFor(float ms)
{
    return static_cast<int>(ms * 0.001f * kRate);
}

// A stereo engine that plays only its wet signal, flat, ungated and without pre-delay, with the
// given decay; ready to play, asleep until its first sound.
std::unique_ptr<ReverbEngine> wetEngine(float timeMs, float lowMult, float highMult)
{
    auto engine = std::make_unique<ReverbEngine>();
    if (!engine->createEngineObjects(kRate))
        return nullptr;
    engine->setMix(1.0f);
    engine->setWidth(1.0f);
    engine->setPreDelay(0.0f);
    engine->setLowShelfFreq(100.0f);
    engine->setLowShelfGain(0.0f);
    engine->setHighShelfFreq(10000.0f);
    engine->setHighShelfGain(0.0f);
    engine->setEnvAmount(0.0f);
    engine->setEnvAttack(10.0f);
    engine->setEnvRelease(100.0f);
    engine->setTimeMs(timeMs);
    engine->setLowTimeMult(lowMult);
    engine->setHighTimeMult(highMult);
    engine->finishResume();
    return engine;
}

// Plays 50 ms of noise and then silence until listenMs after its end; the largest output
// magnitude over the last host block before that.
float tailLevelAt(ReverbEngine& engine, float listenMs)
{
    const int burst = framesFor(50.0f);
    const int total = burst + framesFor(listenMs);
    std::vector<float> left(total, 0.0f), right(total, 0.0f);
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> draw(-0.5f, 0.5f);
    for (int i = 0; i < burst; ++i) {
        left[i] = draw(generator);
        right[i] = draw(generator);
    }
    std::vector<float> outLeft(total), outRight(total);
    for (int done = 0; done < total; done += kHostBlock) {
        float* inputs[2] = {left.data() + done, right.data() + done};
        float* outputs[2] = {outLeft.data() + done, outRight.data() + done};
        engine.processStereoBlock(inputs, outputs, std::min(kHostBlock, total - done), true);
    }
    float peak = 0.0f;
    for (int i = total - kHostBlock; i < total; ++i)
        peak = std::max({peak, std::fabs(outLeft[i]), std::fabs(outRight[i])});
    return peak;
}

} // namespace

// A longer decay set after the engine was prepared must keep it awake for the longer tail: with
// the silence spans of the old decay it would fall asleep and cut the tail off.
TEST(ReverbEngine, LengtheningTheDecayKeepsTheTailFromBeingCut)
{
    const struct {
        const char* name;
        float timeMs;
        void (ReverbEngine::*lengthen)(float);
        float longer;
        float listenMs;
    } cases[] = {
        {"Time", 200.0f, &ReverbEngine::setTimeMs, 5000.0f, 1500.0f},
        {"Low Time Mult", 300.0f, &ReverbEngine::setLowTimeMult, 4.0f, 800.0f},
        {"High Time Mult", 300.0f, &ReverbEngine::setHighTimeMult, 4.0f, 800.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto kept = wetEngine(c.timeMs, 0.5f, 0.5f);
        const auto lengthened = wetEngine(c.timeMs, 0.5f, 0.5f);
        ASSERT_TRUE(kept && lengthened);
        EXPECT_EQ(tailLevelAt(*kept, c.listenMs), 0.0f) << "the short tail is over and the engine asleep";
        ((*lengthened).*c.lengthen)(c.longer);
        EXPECT_GT(tailLevelAt(*lengthened, c.listenMs), 1e-6f) << "the longer tail still sounds";
    }
}

namespace {

// A control of the engine moved by automation: from one value to another.
struct MovedControl {
    const char* name;
    void (*set)(ReverbEngine&, float);
    float from, to;
};

const MovedControl kMovedControls[] = {
    {"Time", [](ReverbEngine& e, float v) { e.setTimeMs(v); }, 3000.0f, 200.0f},
    {"Low Crossover", [](ReverbEngine& e, float v) { e.setLowXOverHz(v); }, 60.0f, 800.0f},
    {"Low Time Mult", [](ReverbEngine& e, float v) { e.setLowTimeMult(v); }, 0.5f, 3.0f},
    {"High Crossover", [](ReverbEngine& e, float v) { e.setHighXOverHz(v); }, 9000.0f, 1500.0f},
    {"High Time Mult", [](ReverbEngine& e, float v) { e.setHighTimeMult(v); }, 0.5f, 2.0f},
    {"Room Size", [](ReverbEngine& e, float v) { e.setRoomSizeMs(v); }, 20.0f, 60.0f},
    {"Efficiency", [](ReverbEngine& e, float v) { e.setTapPairCount(static_cast<int>(v)); }, 8.0f, 43.0f},
    {"Seed", [](ReverbEngine& e, float v) { e.setLayoutSeed(static_cast<int>(v)); }, 1000.0f, 1040.0f},
    {"Diffusion", [](ReverbEngine& e, float v) { e.setDiffusionHz(v); }, 100.0f, 3000.0f},
    // A flat shelf is flat at every corner: the corners move under a cut.
    {"Low Shelf Freq",
     [](ReverbEngine& e, float v) {
         e.setLowShelfGain(-12.0f);
         e.setLowShelfFreq(v);
     },
     100.0f, 600.0f},
    {"Low Shelf Gain", [](ReverbEngine& e, float v) { e.setLowShelfGain(v); }, 0.0f, -12.0f},
    {"High Shelf Freq",
     [](ReverbEngine& e, float v) {
         e.setHighShelfGain(-12.0f);
         e.setHighShelfFreq(v);
     },
     10000.0f, 2000.0f},
    {"High Shelf Gain", [](ReverbEngine& e, float v) { e.setHighShelfGain(v); }, 0.0f, 6.0f},
};

// Noise through a wet engine in calls of one frame, the control moved along a ramp: before
// every frame, or only before the frames at which designs take effect (every kPeriodFrames of
// the engine's running count), there with the value the other render has just set.
std::vector<float> renderMoved(const MovedControl& control, bool everyFrame)
{
    constexpr int kFrames = 8192;
    const auto engine = wetEngine(1500.0f, 0.5f, 0.5f);
    std::vector<float> out;
    if (!engine)
        return out;
    std::mt19937 generator(9);
    std::uniform_real_distribution<float> draw(-0.5f, 0.5f);
    out.reserve(2 * kFrames);
    for (int t = 0; t < kFrames; ++t) {
        if (everyFrame || t % DesignTick::kPeriodFrames == 0)
            control.set(*engine, control.from + (control.to - control.from) * static_cast<float>(t) / kFrames);
        float l = draw(generator), r = draw(generator), ol = 0.0f, orr = 0.0f;
        float* inputs[2] = {&l, &r};
        float* outputs[2] = {&ol, &orr};
        engine->processStereoBlock(inputs, outputs, 1, true);
        out.push_back(ol);
        out.push_back(orr);
    }
    return out;
}

} // namespace

// A host that sets a value before every sample gets what a host setting one value per design
// period gets: the designs are brought up to date once per period, with the latest value, so the
// cost of a design is paid at most once per period whatever the host does.
TEST(ReverbEngine, ValuesSetBetweenDesignPointsTakeEffectAtTheNextPoint)
{
    for (const MovedControl& control : kMovedControls) {
        SCOPED_TRACE(control.name);
        const std::vector<float> everyFrame = renderMoved(control, true);
        const std::vector<float> atPoints = renderMoved(control, false);
        ASSERT_FALSE(everyFrame.empty());
        EXPECT_TRUE(everyFrame == atPoints);
    }
}

// Whatever the host's call lengths, a value reaches the network at the first design point after
// it arrives, never later, while the engine's getter answers it at once (for the texts).
TEST(ReverbEngine, NoCallPassesADesignPointWithAValueWaiting)
{
    const int callLengths[] = {1, 62, 100, 3, 64, 17, 129, 1, 1, 63, 65, 200, 5};
    const auto engine = wetEngine(1500.0f, 0.5f, 0.5f);
    ASSERT_TRUE(engine);
    const FadingNetworkController& controller = ReverbEngineTestAccess::networkController(*engine);
    std::vector<float> left(256, 0.1f), right(256, -0.1f), outLeft(256), outRight(256);
    long at = 0;
    float time = 1500.0f;
    for (int round = 0; round < 4; ++round) {
        for (const int n : callLengths) {
            time += 10.0f;
            engine->setTimeMs(time);
            EXPECT_EQ(engine->getTimeMs(), time);
            float* inputs[2] = {left.data(), right.data()};
            float* outputs[2] = {outLeft.data(), outRight.data()};
            engine->processStereoBlock(inputs, outputs, n, true);
            const long firstPoint = (at + DesignTick::kPeriodFrames - 1) / DesignTick::kPeriodFrames *
                                    DesignTick::kPeriodFrames;
            if (firstPoint < at + n) {
                EXPECT_EQ(controller.getTime(), time) << "a call of " << n << " frames from frame " << at;
            }
            at += n;
        }
    }
}

// A settled stereo sub-block runs both sides in one vector; it must give what the general frame
// loop gives, bit for bit, across everything that moves it in and out of that path: pre-delay
// (none, and the line's write and read in one frame), width and mix, the shelves, a gate
// settling at 0 with its envelope carried on, a pre-delay crossfade, the accumulating routine,
// silence and waking, ragged calls.
TEST(ReverbEngine, SettledStereoSubBlocksGiveTheGeneralFrameLoopsOutput)
{
    struct Case {
        const char* name;
        float preDelay, width, mix, lowGainDb, highGainDb, envAmount;
        bool overwrite;
        float preDelayLater; // set a third of the way through, or -1
    };
    const Case cases[] = {
        {"flat, wet only", 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, true, -1.0f},
        {"pre-delay, narrow, half dry", 0.3f, 0.3f, 0.5f, 0.0f, 0.0f, 0.0f, true, -1.0f},
        {"shelves boosted and cut", 0.1f, -0.4f, 0.8f, 9.0f, -12.0f, 0.0f, true, -1.0f},
        {"a gate settling at 0", 0.05f, 0.7f, 0.6f, 3.0f, 3.0f, 0.6f, true, -1.0f},
        {"a pre-delay crossfade", 0.2f, 1.0f, 0.7f, 0.0f, 6.0f, 0.0f, true, 0.45f},
        {"accumulating", 0.2f, 0.5f, 0.7f, -6.0f, 4.0f, 0.0f, false, -1.0f},
    };
    const int callLengths[] = {1, 3, 64, 17, 2, 128, 63, 5, 41, 9, 512, 1, 65, 24};
    constexpr int kTotal = 30000;
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> draw(-0.5f, 0.5f);
    std::vector<float> left(kTotal), right(kTotal);
    for (int i = 0; i < kTotal; ++i) {
        // Sound, then silence long enough to sleep, then sound again.
        const bool sounding = i < 9000 || i > 24000;
        left[i] = sounding ? draw(generator) : 0.0f;
        right[i] = sounding ? draw(generator) : 0.0f;
    }
    for (const Case& c : cases) {
        std::vector<float> outputs[2][2];
        for (int paired = 0; paired < 2; ++paired) {
            const auto engine = wetEngine(400.0f, 1.0f, 1.0f);
            ASSERT_TRUE(engine);
            ReverbEngineTestAccess::allowPairedStereo(*engine, paired == 1);
            engine->setPreDelay(c.preDelay);
            engine->setWidth(c.width);
            engine->setMix(c.mix);
            engine->setLowShelfGain(c.lowGainDb);
            engine->setHighShelfGain(c.highGainDb);
            engine->setEnvAmount(c.envAmount);
            engine->finishResume();
            if (c.envAmount > 0.0f)
                engine->setEnvAmount(0.0f);
            // Accumulating adds to what the buffers hold.
            outputs[paired][0].assign(kTotal, c.overwrite ? 0.0f : 0.25f);
            outputs[paired][1].assign(kTotal, c.overwrite ? 0.0f : -0.125f);
            int at = 0;
            for (int call = 0; at < kTotal; ++call) {
                if (c.preDelayLater >= 0.0f && at >= kTotal / 3 && at < kTotal / 3 + 600)
                    engine->setPreDelay(c.preDelayLater);
                const int n = std::min(callLengths[call % std::size(callLengths)], kTotal - at);
                float* inputs[2] = {left.data() + at, right.data() + at};
                float* outs[2] = {outputs[paired][0].data() + at, outputs[paired][1].data() + at};
                engine->processStereoBlock(inputs, outs, n, c.overwrite);
                at += n;
            }
        }
        for (int channel = 0; channel < 2; ++channel) {
            const auto& general = outputs[0][channel];
            const auto& paired = outputs[1][channel];
            const auto differs = std::mismatch(general.begin(), general.end(), paired.begin());
            EXPECT_TRUE(differs.first == general.end())
                << c.name << ", channel " << channel << ": first difference at frame "
                << (differs.first - general.begin()) << ", " << *differs.first << " against " << *differs.second;
        }
        if (c.overwrite) {
            EXPECT_GT(*std::max_element(outputs[1][0].begin(), outputs[1][0].begin() + 9000), 0.01f) << c.name;
        }
    }
}
