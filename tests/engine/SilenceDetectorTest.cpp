#include "engine/SilenceDetector.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kSubBlock = 64;

class SilenceDetectorTest : public ::testing::Test {
protected:
    SilenceDetectorTest()
    {
        silence.setSampleRate(44100.0f);
        silence.setNetworkSpan(1000.0f);
        silence.setOutputSpan(1100.0f);
        silence.reset();
        left.fill(0.0f);
        right.fill(0.0f);
    }

    void observeSilence(int blocks = 1)
    {
        const std::array<float, kSubBlock> zeros{};
        for (int i = 0; i < blocks; ++i)
            silence.observe(zeros.data(), zeros.data(), kSubBlock);
    }

    void observeSignal()
    {
        std::array<float, kSubBlock> loud;
        loud.fill(0.25f);
        silence.observe(loud.data(), loud.data(), kSubBlock);
    }

    // Frames of silence, counted in whole sub-blocks, until `done` holds.
    template <typename Done>
    int framesOfSilenceUntil(Done done)
    {
        int frames = 0;
        while (!done() && frames < 100 * 44100) {
            observeSilence();
            frames += kSubBlock;
        }
        return frames;
    }

    SilenceDetector silence;
    std::array<float, kSubBlock> left;
    std::array<float, kSubBlock> right;
};

} // namespace

TEST_F(SilenceDetectorTest, StartsAsleepAndAllZerosNeverWakeIt)
{
    SilenceDetector fresh;
    EXPECT_TRUE(fresh.isAsleep());
    EXPECT_TRUE(fresh.isNetworkIdle());

    left.fill(-0.0f);
    for (int i = 0; i < 10000; ++i) {
        silence.observe(left.data(), right.data(), kSubBlock);
        ASSERT_TRUE(silence.isAsleep());
        ASSERT_TRUE(silence.isNetworkIdle());
    }
}

TEST_F(SilenceDetectorTest, ASingleSampleOfAtLeastOneE8WakesTheWholeEngine)
{
    struct Case {
        float value;
        bool wakes;
    };
    const float justBelow = std::nextafter(1e-8f, 0.0f);
    const Case cases[] = {
        {1e-8f, true},      {-1e-8f, true},      {1.0f, true},    {-3e6f, true},
        {justBelow, false}, {-justBelow, false}, {1e-40f, false}, {-0.0f, false},
    };
    for (const Case& c : cases)
        for (int position : {0, 31, kSubBlock - 1})
            for (bool onLeft : {true, false}) {
                silence.reset();
                left.fill(0.0f);
                right.fill(0.0f);
                (onLeft ? left : right)[position] = c.value;
                silence.observe(left.data(), right.data(), kSubBlock);
                EXPECT_EQ(!silence.isAsleep(), c.wakes)
                    << c.value << " at " << position << (onLeft ? " left" : " right");
                EXPECT_EQ(!silence.isNetworkIdle(), c.wakes)
                    << c.value << " at " << position << (onLeft ? " left" : " right");
            }
}

TEST_F(SilenceDetectorTest, WakeTestLooksOnlyAtTheFramesItIsGiven)
{
    left[10] = 1.0f;
    silence.observe(left.data(), right.data(), 10);
    EXPECT_TRUE(silence.isAsleep());
    silence.observe(left.data(), right.data(), 11);
    EXPECT_FALSE(silence.isAsleep());
}

TEST_F(SilenceDetectorTest, PatternsOfSmallerSamplesMayCombineIntoAWake)
{
    // Each is below 1e-8, but their patterns OR to 0x322BCCFF.
    left[0] = std::bit_cast<float>(int32_t{0x322BCC00});
    right[5] = std::bit_cast<float>(int32_t{0x000000FF});
    ASSERT_LT(left[0], 1e-8f);
    silence.observe(left.data(), right.data(), kSubBlock);
    EXPECT_FALSE(silence.isAsleep());
}

TEST_F(SilenceDetectorTest, SilenceSkipsTheNetworkAfterItsSpanAndStopsAfterTheOutputSpan)
{
    observeSignal();
    ASSERT_FALSE(silence.isNetworkIdle());
    EXPECT_NEAR(framesOfSilenceUntil([&] { return silence.isNetworkIdle(); }), 44100, kSubBlock);
    EXPECT_FALSE(silence.isAsleep());

    silence.reset();
    observeSignal();
    EXPECT_NEAR(framesOfSilenceUntil([&] { return silence.isAsleep(); }), 48510, kSubBlock);
}

TEST_F(SilenceDetectorTest, SignalKeepsTheEngineAwakeAndRestartsBothTimers)
{
    observeSignal();
    observeSilence(600); // most of the network span
    observeSignal();
    EXPECT_NEAR(framesOfSilenceUntil([&] { return silence.isNetworkIdle(); }), 44100, kSubBlock);
}

TEST_F(SilenceDetectorTest, SpanChangeActsOnTheRemainingFraction)
{
    observeSignal();
    observeSilence(22016 / kSubBlock); // 0.4992 of the network span
    silence.setNetworkSpan(2000.0f);
    const int remaining = framesOfSilenceUntil([&] { return silence.isNetworkIdle(); });
    EXPECT_NEAR(remaining, (1.0 - 22016.0 / 44100.0) * 88200.0, kSubBlock);
}

TEST_F(SilenceDetectorTest, HoldStopsTheTimersAwakeOrAsleep)
{
    observeSignal();
    silence.setHoldFlag(true);
    observeSilence(10 * 44100 / kSubBlock);
    EXPECT_FALSE(silence.isNetworkIdle());
    EXPECT_FALSE(silence.isAsleep());

    // Asleep when Hold comes on: stays asleep until input arrives, then stays awake.
    silence.setHoldFlag(false);
    silence.reset();
    silence.setHoldFlag(true);
    observeSilence(1000);
    EXPECT_TRUE(silence.isAsleep());
    observeSignal();
    observeSilence(10 * 44100 / kSubBlock);
    EXPECT_FALSE(silence.isAsleep());

    silence.setHoldFlag(false);
    EXPECT_NEAR(framesOfSilenceUntil([&] { return silence.isNetworkIdle(); }), 44100, kSubBlock);
}
