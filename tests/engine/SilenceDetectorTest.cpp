/*
 * Drives a silence detector with made-up stereo input and checks when it reports the network idle
 * and when it reports itself asleep. The fixture's feed helper calls observe again and again,
 * since one call may take fewer frames than it was offered, and the state read afterwards belongs
 * to the frames just taken. The timing tests first play a loud sub-block and then count silent
 * frames until a state changes. A single detector is shared within a test, so reset comes between
 * scenarios that must start asleep.
 */
#include "engine/SilenceDetector.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>
#include <algorithm>

namespace {

constexpr int kSubBlock = 64;

class SilenceDetectorTest : public ::testing::Test {
protected:
    // At 44100 Hz the spans of 1000 ms and 1100 ms are 44100 and 48510 frames, the figures the
    // timing tests expect. A test that sets other spans must work out its own counts.
    SilenceDetectorTest()
    {
        silence.setSampleRate(44100.0f);
        silence.setNetworkSpan(1000.0f);
        silence.setOutputSpan(1100.0f);
        silence.reset();
        left.fill(0.0f);
        right.fill(0.0f);
    }

    // Offers the frames as the engine does, until they are all taken; the state is then the
    // last frame's.
    void feed(const float* l, const float* r, int frames)
    {
        for (int done = 0; done < frames;) {
            const int n = silence.observe(l + done, r + done, frames - done);
            // A return of 0 would make this loop endless, and one above the offer would run past
            // the buffers. A failed ASSERT leaves only this helper, so the calling test carries on
            // after it.
            ASSERT_GE(n, 1);
            ASSERT_LE(n, frames - done);
            done += n;
        }
    }

    void observeSilence(int blocks = 1)
    {
        const std::array<float, kSubBlock> zeros{};
        for (int i = 0; i < blocks; ++i)
            feed(zeros.data(), zeros.data(), kSubBlock);
    }

    void observeSignal()
    {
        std::array<float, kSubBlock> loud;
        loud.fill(0.25f);
        feed(loud.data(), loud.data(), kSubBlock);
    }

    // Frames of silence, counted in whole sub-blocks, until `done` holds.
    template <typename Done>
    int framesOfSilenceUntil(Done done)
    {
        int frames = 0;
        // The cap of 100 seconds ends the loop if the state is never reached; the count returned
        // is then far off and fails the caller's EXPECT_NEAR. The count grows in steps of 64,
        // hence the callers' tolerance of kSubBlock.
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

    // Negative zero has its sign bit set, so a wake test on raw bit patterns must mask that bit.
    // The loop offers 640000 frames, about 14.5 seconds.
    left.fill(-0.0f);
    for (int i = 0; i < 10000; ++i) {
        feed(left.data(), right.data(), kSubBlock);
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
    // The largest float below 1e-8f, which puts the threshold between two neighbouring values:
    // this one must not wake the detector, the next one up must.
    const float justBelow = std::nextafter(1e-8f, 0.0f);
    const Case cases[] = {
        {1e-8f, true},      {-1e-8f, true},      {1.0f, true},    {-3e6f, true},
        {justBelow, false}, {-justBelow, false}, {1e-40f, false}, {-0.0f, false},
    };
    for (const Case& c : cases)
        for (int position : {0, 31, kSubBlock - 1})
            for (bool onLeft : {true, false}) {
                // A wake from the previous case would carry over without the reset, and its sample
                // would stay in the buffer without the fills.
                silence.reset();
                left.fill(0.0f);
                right.fill(0.0f);
                (onLeft ? left : right)[position] = c.value;
                feed(left.data(), right.data(), kSubBlock);
                EXPECT_EQ(!silence.isAsleep(), c.wakes)
                    << c.value << " at " << position << (onLeft ? " left" : " right");
                EXPECT_EQ(!silence.isNetworkIdle(), c.wakes)
                    << c.value << " at " << position << (onLeft ? " left" : " right");
            }
}

TEST_F(SilenceDetectorTest, WakeTestLooksOnlyAtTheFramesItIsGiven)
{
    left[10] = 1.0f;
    // Ten frames cover indices 0 to 9 and stop just short of the loud sample; the eleven offered
    // next include it.
    feed(left.data(), right.data(), 10);
    EXPECT_TRUE(silence.isAsleep());
    feed(left.data(), right.data(), 11);
    EXPECT_FALSE(silence.isAsleep());
}

TEST_F(SilenceDetectorTest, TheSilentFramesBeforeAWakeStayAsleep)
{
    left[37] = 1.0f;
    // The call stops before the loud frame because the 37 frames ahead of it have another state.
    // The second call then takes the remaining 27 at once, awake.
    EXPECT_EQ(silence.observe(left.data(), right.data(), kSubBlock), 37);
    EXPECT_TRUE(silence.isAsleep());
    EXPECT_EQ(silence.observe(left.data() + 37, right.data() + 37, kSubBlock - 37), kSubBlock - 37);
    EXPECT_FALSE(silence.isAsleep());
}

TEST_F(SilenceDetectorTest, TheTwoSamplesOfAFrameMayCombineIntoAWakeButNotTwoFrames)
{
    // Each is below 1e-8, but their patterns OR to 0x322BCCFF.
    const float high = std::bit_cast<float>(int32_t{0x322BCC00});
    // A denormal, far below the threshold by itself. The pattern of 1e-8f is 0x322BCC77, so
    // filling the low byte of 0x322BCC00 lifts the combined pattern above it.
    const float low = std::bit_cast<float>(int32_t{0x000000FF});
    ASSERT_LT(high, 1e-8f);
    left[5] = high;
    right[5] = low;
    feed(left.data(), right.data(), kSubBlock);
    EXPECT_FALSE(silence.isAsleep());

    silence.reset();
    right[5] = 0.0f;
    right[6] = low;
    feed(left.data(), right.data(), kSubBlock);
    EXPECT_TRUE(silence.isAsleep());
}

// A host may offer the same audio in calls of any length: the engine must wake, go quiet and
// fall asleep at the same frames, or its output would depend on the cut.
TEST_F(SilenceDetectorTest, StatesFallOnTheSameFramesHoweverTheFramesAreOffered)
{
    // These are 882 and 1323 frames. Loud samples within a burst lie at most 97 frames apart, too
    // close to go quiet, while the gaps between bursts exceed 2000 frames and reach sleep.
    silence.setNetworkSpan(20.0f);
    silence.setOutputSpan(30.0f);
    // Bursts of signal with silences long enough to go quiet and to fall asleep between them.
    std::vector<float> audio(20000, 0.0f);
    for (int start : {100, 3000, 9001, 15555})
        for (int i = start; i < start + 700; i += (i % 3 == 0) ? 1 : 97)
            audio[static_cast<std::size_t>(i)] = 0.5f;
    // A longest of 0 stands for pseudo-random lengths from 1 to 64, and the seed matters only
    // then. The result holds one state per frame, so runs with different cuts can be compared
    // directly.
    auto statesWhenCutInto = [&](int longest, unsigned seed) {
        silence.reset();
        std::vector<int> states;
        unsigned random = seed;
        for (int done = 0; done < static_cast<int>(audio.size());) {
            random = random * 1103515245u + 12345u;
            const int offered = std::min<int>(longest == 0 ? 1 + static_cast<int>((random >> 16) % 64) : longest,
                                              static_cast<int>(audio.size()) - done);
            const int n = silence.observe(audio.data() + done, audio.data() + done, offered);
            // 0 is a running network, 1 an idle network with the detector still awake, and 3
            // asleep with the network idle.
            const int state = (silence.isAsleep() ? 2 : 0) + (silence.isNetworkIdle() ? 1 : 0);
            states.insert(states.end(), static_cast<std::size_t>(n), state);
            done += n;
        }
        return states;
    };
    const std::vector<int> reference = statesWhenCutInto(64, 0);
    EXPECT_NE(std::count(reference.begin(), reference.end(), 3), 0) << "never asleep";
    EXPECT_NE(std::count(reference.begin(), reference.end(), 1), 0) << "never only in the tail";
    for (const auto& [longest, seed] : {std::pair{1, 0u}, std::pair{7, 0u}, std::pair{63, 0u}, std::pair{0, 5u}})
        EXPECT_EQ(statesWhenCutInto(longest, seed), reference) << "offered " << longest << " seed " << seed;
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
    // 600 sub-blocks are 38400 of the 44100 frames. If the next signal did not restart the timer,
    // the network would go idle after about 5700 more frames instead of a full span.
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
    // The unused share of the old span carries over to the new one: 0.5008 of 88200 is about 44168
    // frames. Subtracting the elapsed frames from the new span would give 66184 instead.
    EXPECT_NEAR(remaining, (1.0 - 22016.0 / 44100.0) * 88200.0, kSubBlock);
}

TEST_F(SilenceDetectorTest, HoldStopsTheTimersAwakeOrAsleep)
{
    observeSignal();
    silence.setHoldFlag(true);
    // About ten seconds, many times either span, so a timer still running under Hold would show.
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
    // The silence heard under Hold counted for nothing, so a whole network span is still to run.
    EXPECT_NEAR(framesOfSilenceUntil([&] { return silence.isNetworkIdle(); }), 44100, kSubBlock);
}

// While the network runs on both sides of a grid point the frames share one
// state, and the engine takes them as one sub-block; where the point changes
// the state, the frames stop there.
TEST_F(SilenceDetectorTest, FramesPassAGridPointOnlyWhereTheNetworkRunsOnBothSides)
{
    struct Case {
        const char* what;
        float networkSpanMs;
        int signalFrames; // leading signal, from a grid point
        int offered;      // then this many frames, silent but for loudAt
        int loudAt;       // -1: none
        int expected;     // frames the first observation takes
    };
    // Grid points fall every 64 frames from the reset, counted through the leading signal. After
    // 40 signal frames the next point is 24 frames into the offer, and all 60 are still taken. In
    // the last case the loud frame at 70 lies 6 past the point, too late to join the two sides.
    const Case cases[] = {
        {"running on across the point", 20.0f, 64, 100, -1, 100},
        {"from within a grid block", 20.0f, 40, 60, -1, 60},
        {"a wake after the point keeps it running", 20.0f, 64, 100, 70, 100},
        {"the network goes quiet at the point", 2.0f, 64, 96, -1, 64},
        {"quiet at the point, woken after it", 2.0f, 64, 96, 70, 64},
    };
    for (const Case& c : cases) {
        silence.setNetworkSpan(c.networkSpanMs);
        silence.setOutputSpan(30.0f);
        silence.reset();
        std::vector<float> signal(static_cast<std::size_t>(c.signalFrames), 0.25f);
        feed(signal.data(), signal.data(), c.signalFrames);
        ASSERT_FALSE(silence.isNetworkIdle()) << c.what;
        std::vector<float> audio(static_cast<std::size_t>(c.offered), 0.0f);
        if (c.loudAt >= 0)
            audio[static_cast<std::size_t>(c.loudAt)] = 0.5f;
        EXPECT_EQ(silence.observe(audio.data(), audio.data(), c.offered), c.expected) << c.what;
    }
}
