/*
 * Pins how a gain glides to a new target: 99 % of a step within the smoothing time, an exact jump
 * on request, tiny targets stored as zero, and a fall to zero that ends exactly there. setTarget
 * gives the goal, next() advances one sample, and snap() ends the glide at once.
 */
#include "engine/GainSmoother.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(GainSmoother, StepIsNinetyNinePercentCompleteAfterTheSmoothingTime)
{
    struct Case {
        float smoothingMs, sampleRate;
        int samples;
    };
    // Samples are time times rate: 10 ms at 44100 Hz is 441.
    const Case cases[] = {{10.0f, 44100.0f, 441}, {10.0f, 96000.0f, 960}, {20.0f, 48000.0f, 960}, {1.0f, 8000.0f, 8}};
    for (const Case& c : cases) {
        GainSmoother smoother;
        smoother.setSmoothingTime(c.smoothingMs, c.sampleRate);
        smoother.setTarget(0.0f);
        smoother.snap();
        smoother.setTarget(1.0f);
        float previous = 0.0f;
        for (int n = 1; n <= c.samples; ++n) {
            const float value = smoother.next();
            // A strict rise at each sample rules out both a jump and a stall.
            ASSERT_GT(value, previous) << "sample " << n;
            previous = value;
        }
        EXPECT_NEAR(previous, 0.99f, 1e-5f) << c.smoothingMs << " ms at " << c.sampleRate << " Hz";
    }
}

TEST(GainSmoother, StartsAtOneAndSnapJumpsToTheTarget)
{
    GainSmoother smoother;
    smoother.setSmoothingTime(10.0f, 44100.0f);
    EXPECT_EQ(smoother.next(), 1.0f);
    smoother.setTarget(0.3f);
    // The glide starts from 1, so its first step must still lie above 0.3.
    EXPECT_GT(smoother.next(), 0.3f);
    smoother.snap();
    EXPECT_EQ(smoother.getCurrent(), 0.3f);
    EXPECT_EQ(smoother.next(), 0.3f);
}

TEST(GainSmoother, TargetsBelowOneE20AreStoredAsZero)
{
    struct Case {
        float value, stored;
    };
    const Case cases[] = {{9.9e-21f, 0.0f}, {-9.9e-21f, 0.0f},  {1e-30f, 0.0f},
                          {1e-20f, 1e-20f}, {-2e-20f, -2e-20f}, {0.5f, 0.5f}};
    for (const Case& c : cases) {
        GainSmoother smoother;
        smoother.setTarget(c.value);
        EXPECT_EQ(smoother.getTarget(), c.stored) << c.value;
    }
}

TEST(GainSmoother, FallToZeroSettlesExactlyWithoutDenormals)
{
    for (float start : {1.0f, -0.7f}) {
        GainSmoother smoother;
        smoother.setSmoothingTime(10.0f, 44100.0f);
        smoother.setTarget(start);
        smoother.snap();
        smoother.setTarget(0.0f);
        float value = start;
        for (int n = 0; n < 20000; ++n) {
            value = smoother.next();
            // Checked at each sample, because a subnormal would show only in passing before the
            // exact zero.
            ASSERT_NE(std::fpclassify(value), FP_SUBNORMAL) << "sample " << n;
        }
        EXPECT_EQ(value, 0.0f);
    }
}
