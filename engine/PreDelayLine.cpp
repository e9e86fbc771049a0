#include "engine/PreDelayLine.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <numbers>

namespace {

constexpr float kHalfTurn = std::numbers::pi_v<float>;
constexpr float kQuarterTurn = 0.5f * std::numbers::pi_v<float>;

} // namespace

PreDelayLine::PreDelayLine(float sampleRate)
    : fadeCount(0), fadePosition(0.0f), fadeStep(0.0f), readIndex(0), oldReadIndex(0), writeIndex(0), delayMs(0.0f),
      fadeMs(kFadeMs), sampleRate(sampleRate)
{
}

void PreDelayLine::setDelay(float newDelayMs)
{
    if (newDelayMs != delayMs) {
        delayMs = newDelayMs;
        applyDelay();
    }
}

void PreDelayLine::applyDelay()
{
    // The running crossfade calls back here when it ends.
    if (fadeCount >= 1)
        return;

    const int32_t r = (writeIndex - 2 * delayFrames()) & kIndexMask;
    if (r == readIndex)
        return;

    oldReadIndex = readIndex;
    readIndex = r;
    fadePosition = 0.0f;
    fadeCount = 1 - static_cast<int32_t>(static_cast<double>(fadeMs) * static_cast<double>(sampleRate) * -0.001);
    fadeStep = 1.0f / static_cast<float>(fadeCount);
}

void PreDelayLine::crossfade(Frame& out)
{
    // Equal power throughout (the squares of the two weights sum to 1), on
    // an angle that leaves 0 and arrives at a quarter turn with zero slope:
    // neither weight steps or bends sharply at either end of the fade. The
    // summed steps can overshoot 1 by rounding at high sample rates.
    const float position = std::min(fadePosition, 1.0f);
    const float angle = kQuarterTurn * 0.5f * (1.0f - std::cos(kHalfTurn * position));
    const float newWeight = std::sin(angle);
    const float oldWeight = std::cos(angle);
    fadePosition += fadeStep;
    out.left = newWeight * out.left + oldWeight * buffer[oldReadIndex];
    out.right = newWeight * out.right + oldWeight * buffer[oldReadIndex + 1];
    oldReadIndex = (oldReadIndex + 2) & kIndexMask;
    if (--fadeCount == 0)
        applyDelay();
}

int32_t PreDelayLine::delayFrames() const
{
    // Limited before the conversion: a delay longer than the buffer cannot be
    // read, and a negative one (or no number) would wrap round to a long one.
    const double frames = static_cast<double>(sampleRate) * static_cast<double>(delayMs) * 0.001;
    return frames > 0.0 ? static_cast<int32_t>(std::min(frames, static_cast<double>(kMaxDelayFrames))) : 0;
}

int32_t PreDelayLine::readDistance() const
{
    const int32_t current = ((writeIndex - readIndex) & kIndexMask) / 2;
    if (fadeCount <= 0)
        return current;
    // A delay set during the crossfade is taken up when it ends, with no one
    // asking first how far back that reads.
    return std::max({current, ((writeIndex - oldReadIndex) & kIndexMask) / 2, delayFrames()});
}

void PreDelayLine::clearHistory(int32_t newerFrames, int32_t olderFrames)
{
    olderFrames = std::min(olderFrames, kBufferFloats / 2);
    if (newerFrames < 0 || olderFrames <= newerFrames)
        return;
    // One stretch of the ring, ending just before the newest frame kept.
    const int32_t start = (writeIndex - 2 * olderFrames) & kIndexMask;
    const int32_t count = 2 * (olderFrames - newerFrames);
    const int32_t first = std::min(count, kBufferFloats - start);
    std::fill(buffer + start, buffer + start + first, 0.0f);
    std::fill(buffer, buffer + (count - first), 0.0f);
}

void PreDelayLine::reset()
{
    std::fill(std::begin(buffer), std::end(buffer), 0.0f);
    restart();
}

void PreDelayLine::restart()
{
    fadeCount = 0;
    applyDelay();
    fadeCount = 0;
}
