/*
 * Prepares the gate's coefficients and carries it through silence, while process() in the header
 * does the per-frame work on the same fields. The setters turn times into coefficients and the
 * amount into an exponent, which amountNow approaches in process() or reaches at once in idle()
 * and reset().
 */
#include "engine/EnvelopeGate.h"

#include "engine/SmoothingCoefficient.h"

#include <cmath>

namespace {

constexpr float kDefaultSampleRate = 44100.0f;
constexpr float kDefaultTimeMs = 50.0f;
constexpr float kShortestTimeMs = 0.0001f;

} // namespace

EnvelopeGate::EnvelopeGate()
    : sampleRate(kDefaultSampleRate), attackMs(kDefaultTimeMs), releaseMs(kDefaultTimeMs),
      attackCoef(smoothingCoefficient(kDefaultTimeMs, kDefaultSampleRate)),
      releaseCoef(smoothingCoefficient(kDefaultTimeMs, kDefaultSampleRate)), envelope(kEnvelopeFloor), exponent(0.0f)
{
    amountNow.setSmoothingTime(kAmountSmoothingMs, sampleRate);
    amountNow.setTarget(0.0f);
    amountNow.snap();
}

void EnvelopeGate::setSampleRate(float newSampleRate)
{
    sampleRate = newSampleRate;
    attackCoef = smoothingCoefficient(attackMs, sampleRate);
    releaseCoef = smoothingCoefficient(releaseMs, sampleRate);
    amountNow.setSmoothingTime(kAmountSmoothingMs, sampleRate);
    idleFrames = -1;
}

void EnvelopeGate::setEnvAttack(float newAttackMs)
{
    // Zero or a negative time is raised to 0.0001 ms before it reaches the coefficient.
    if (newAttackMs < kShortestTimeMs)
        newAttackMs = kShortestTimeMs;
    if (newAttackMs != attackMs) {
        attackMs = newAttackMs;
        attackCoef = smoothingCoefficient(attackMs, sampleRate);
    }
}

void EnvelopeGate::setEnvRelease(float newReleaseMs)
{
    if (newReleaseMs < kShortestTimeMs)
        newReleaseMs = kShortestTimeMs;
    if (newReleaseMs != releaseMs) {
        releaseMs = newReleaseMs;
        releaseCoef = smoothingCoefficient(releaseMs, sampleRate);
        // The kept idleDecay came from the old releaseCoef; attack plays no part in it.
        idleFrames = -1;
    }
}

void EnvelopeGate::setEnvAmount(float amount)
{
    // The envelope holds power, so amount 1 takes its square root: power 0.25 gives gain 0.5.
    exponent = amount * 0.5f;
    amountNow.setTarget(exponent);
}

void EnvelopeGate::reset()
{
    envelope = kEnvelopeFloor;
    amountNow.snap();
}

float EnvelopeGate::gainFor(float power, float exponent)
{
    return static_cast<float>(std::pow(static_cast<double>(power), static_cast<double>(exponent)));
}

void EnvelopeGate::idle(int frames)
{
    // Nothing is heard meanwhile, so the amount may arrive at once.
    amountNow.snap();
    if (envelope > kEnvelopeFloor) {
        if (frames != idleFrames) {
            // With zero input, process() would shrink the distance to the floor by 1 - releaseCoef
            // each frame; a coefficient of 0.5 over 3 frames leaves 0.125 of it.
            idleDecay = std::pow(1.0 - static_cast<double>(releaseCoef), frames);
            idleFrames = frames;
        }
        envelope = static_cast<float>((static_cast<double>(envelope) - kEnvelopeFloor) * idleDecay) + kEnvelopeFloor;
    }
}
