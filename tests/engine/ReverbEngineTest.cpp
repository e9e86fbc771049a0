// The engine as the effect drives it: its setters, and the block routine's output.

#include "engine/ReverbEngine.h"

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
