#include "engine/EnvelopeGate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Amount 1 makes the gain the square root of the envelope, so the squared
// gain shows the smoothed power itself.
float powerAfter(EnvelopeGate& gate, float x, int samples)
{
    float gain = 0.0f;
    for (int i = 0; i < samples; ++i)
        gain = gate.process(x);
    return gain * gain;
}

// The first sample at which the smoothed power has followed 99 % of a step
// from `from` to `to` (input amplitudes).
int samplesToFollowStep(EnvelopeGate& gate, float from, float to)
{
    powerAfter(gate, from, 200000);
    const double start = from * from;
    const double end = to * to;
    for (int n = 1; n < 1000000; ++n) {
        const double power = powerAfter(gate, to, 1);
        if (std::fabs(power - end) <= 0.01 * std::fabs(end - start))
            return n;
    }
    return -1;
}

} // namespace

TEST(EnvelopeGate, AmountZeroGivesUnityGainForEveryInput)
{
    EnvelopeGate gate;
    gate.setEnvAmount(0.0f);
    for (float x : {0.0f, 1e-9f, 0.3f, -0.7f, 1.0f, -4.0f, 100.0f})
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(gate.process(x), 1.0f) << "input " << x;
}

TEST(EnvelopeGate, ConstantInputSettlesAtItsAmplitudeRaisedToTheAmount)
{
    struct Case {
        float amount;
        float expectedGain;
    };
    const Case cases[] = {{1.0f, 0.5f}, {0.5f, 0.70710678f}, {0.25f, 0.84089642f}};
    for (const Case& c : cases) {
        EnvelopeGate gate;
        gate.setEnvAmount(c.amount);
        float gain = 0.0f;
        for (int i = 0; i < 44100; ++i)
            gain = gate.process(0.5f);
        EXPECT_NEAR(gain, c.expectedGain, 1e-5f) << "amount " << c.amount;
        EXPECT_FLOAT_EQ(gate.getEnvAmount(), c.amount);
    }
}

TEST(EnvelopeGate, FullScaleOrLouderInputGivesUnityGain)
{
    struct Case {
        float x;
        float tolerance;
    };
    // Louder input saturates the envelope at 1; full scale approaches 1 from
    // below until the single-precision step rounds away.
    const Case cases[] = {{1.0f, 1e-5f}, {-1.0f, 1e-5f}, {1.01f, 0.0f}, {2.0f, 0.0f}, {-30.0f, 0.0f}};
    for (float amount : {1.0f, 0.3f})
        for (const Case& c : cases) {
            EnvelopeGate gate;
            gate.setEnvAmount(amount);
            float gain = 0.0f;
            for (int i = 0; i < 44100; ++i)
                gain = gate.process(c.x);
            EXPECT_NEAR(gain, 1.0f, c.tolerance) << "amount " << amount << " input " << c.x;
        }
}

TEST(EnvelopeGate, AttackAndReleaseFollowNinetyNinePercentOfAStepInTheirTime)
{
    struct Case {
        float sampleRate, attackMs, releaseMs;
    };
    const Case cases[] = {{44100.0f, 100.0f, 50.0f}, {96000.0f, 10.0f, 1500.0f}, {48000.0f, 1500.0f, 10.0f}};
    for (const Case& c : cases) {
        EnvelopeGate gate;
        gate.setSampleRate(c.sampleRate);
        gate.setEnvAttack(c.attackMs);
        gate.setEnvRelease(c.releaseMs);
        gate.setEnvAmount(1.0f);
        const int attackSamples = static_cast<int>(std::lround(c.attackMs * c.sampleRate / 1000.0f));
        const int releaseSamples = static_cast<int>(std::lround(c.releaseMs * c.sampleRate / 1000.0f));
        // Single-precision steps round a little at the longest times.
        EXPECT_NEAR(samplesToFollowStep(gate, 0.1f, 0.5f), attackSamples, 1 + attackSamples / 5000)
            << "rate " << c.sampleRate;
        EXPECT_NEAR(samplesToFollowStep(gate, 0.5f, 0.1f), releaseSamples, 1 + releaseSamples / 5000)
            << "rate " << c.sampleRate;
    }
}

TEST(EnvelopeGate, NewSampleRateKeepsTimesWhoseValuesDidNotChange)
{
    EnvelopeGate gate;
    gate.setEnvAttack(100.0f);
    gate.setEnvRelease(200.0f);
    gate.setEnvAmount(1.0f);

    // A resume at a new rate gives the rate, then re-applies the unchanged times.
    gate.setSampleRate(96000.0f);
    gate.setEnvAttack(100.0f);
    gate.setEnvRelease(200.0f);
    gate.reset();

    EXPECT_NEAR(samplesToFollowStep(gate, 0.0f, 0.5f), 9600, 1);
    EXPECT_NEAR(samplesToFollowStep(gate, 0.5f, 0.25f), 19200, 1);
}

TEST(EnvelopeGate, TimesBelowTheShortestAreRaisedToIt)
{
    struct Case {
        float requestedMs, storedMs;
    };
    const Case cases[] = {{0.0f, 0.0001f}, {-5.0f, 0.0001f}, {0.00005f, 0.0001f}, {0.0001f, 0.0001f}, {10.0f, 10.0f}};
    for (const Case& c : cases) {
        EnvelopeGate gate;
        gate.setEnvAttack(c.requestedMs);
        gate.setEnvRelease(c.requestedMs);
        EXPECT_EQ(gate.getEnvAttack(), c.storedMs) << "requested " << c.requestedMs;
        EXPECT_EQ(gate.getEnvRelease(), c.storedMs) << "requested " << c.requestedMs;
    }

    // The shortest time follows a step within one sample.
    EnvelopeGate gate;
    gate.setEnvAttack(0.0f);
    gate.setEnvRelease(0.0f);
    gate.setEnvAmount(1.0f);
    gate.reset(); // the amount at once, not smoothed in
    EXPECT_FLOAT_EQ(gate.process(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(gate.process(0.25f), 0.25f);
}

TEST(EnvelopeGate, LongSilenceLeavesTheSquareRootOfTheFloor)
{
    EnvelopeGate processed;
    EnvelopeGate idled;
    for (EnvelopeGate* gate : {&processed, &idled}) {
        gate->setEnvAmount(1.0f);
        powerAfter(*gate, 0.8f, 44100);
    }
    // Two seconds is forty release times of 50 ms.
    powerAfter(processed, 0.0f, 88200);
    for (int i = 0; i < 88200 / 64; ++i)
        idled.idle(64);

    EXPECT_NEAR(processed.process(0.0f), 1e-15f, 1e-17f);
    EXPECT_NEAR(idled.process(0.0f), 1e-15f, 1e-17f);
}

TEST(EnvelopeGate, IdleMatchesProcessingTheSameFramesOfSilence)
{
    for (int frames : {1, 64, 300, 2000}) {
        EnvelopeGate processed;
        EnvelopeGate idled;
        for (EnvelopeGate* gate : {&processed, &idled}) {
            gate->setEnvRelease(20.0f);
            gate->setEnvAmount(1.0f);
            powerAfter(*gate, 0.6f, 44100);
        }
        powerAfter(processed, 0.0f, frames);
        idled.idle(frames);
        // Compared at the next sample of silence, which both then process alike.
        const float expected = processed.process(0.0f);
        EXPECT_NEAR(idled.process(0.0f), expected, 1e-4f * expected) << frames << " frames";
    }
}

TEST(EnvelopeGate, ResetReturnsTheEnvelopeToTheFloor)
{
    EnvelopeGate gate;
    gate.setEnvAmount(1.0f);
    powerAfter(gate, 0.5f, 44100);
    gate.reset();
    EXPECT_NEAR(gate.process(0.0f), 1e-15f, 1e-17f);
}
