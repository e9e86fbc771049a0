#pragma once

#include <cstdint>

// A stereo delay line for the wet signal. A change of delay time crossfades
// with equal power from the old read position to the new one, with weights
// that start and end smoothly, so it does not click; a change that arrives
// during a crossfade is taken up when it ends.
class PreDelayLine {
public:
    // Stereo frames interleaved, left at even indices.
    static constexpr int kBufferFloats = 262144;
    static constexpr int kIndexMask = 0x3FFFE;
    static constexpr int kMaxDelayFrames = 0x1FFFF;
    static constexpr float kFadeMs = 25.0f;

    struct Frame {
        float left;
        float right;
    };

    // The buffer is left as the allocation gave it: reset, or clearHistory as
    // far as the reads reach, before the first frame is read. Touching a
    // megabyte per line would make every new instance wait for it.
    explicit PreDelayLine(float sampleRate);

    void setDelay(float delayMs);
    float getDelay() const { return delayMs; }

    // Inline: it runs for every frame; only a crossfade leaves the line.
    Frame process(float left, float right)
    {
        buffer[writeIndex] = left;
        buffer[writeIndex + 1] = right;
        writeIndex = (writeIndex + 2) & kIndexMask;

        Frame out{buffer[readIndex], buffer[readIndex + 1]};
        readIndex = (readIndex + 2) & kIndexMask;
        if (fadeCount > 0)
            crossfade(out);
        return out;
    }

    // Ends a running crossfade where it stands: the line then reads from the
    // new position only.
    void cancelCrossfade() { fadeCount = 0; }

    // Clears the buffer and jumps to the current delay without a crossfade.
    void reset();
    // Jumps to the current delay without a crossfade and leaves the buffer as
    // it is, for an owner that clears only what the reads reach (clearHistory).
    void restart();

    // How far back the next reads reach, in frames: the delay, the position
    // being faded out, or a delay waiting for the crossfade's end, whichever
    // lies furthest back.
    int32_t readDistance() const;
    // Zeroes the frames written more than newerFrames and at most
    // olderFrames frames ago.
    void clearHistory(int32_t newerFrames, int32_t olderFrames);

private:
    // Its stereo block routine runs both sides of the frame loop in one vector.
    friend class ReverbEngine;

    void applyDelay();
    // The delay in whole frames, as the read position takes it.
    int32_t delayFrames() const;
    void crossfade(Frame& out);

    int32_t fadeCount;
    float fadePosition;
    float fadeStep;
    int32_t readIndex;
    int32_t oldReadIndex;
    int32_t writeIndex;
    float delayMs;
    float fadeMs;
    float sampleRate;
    float buffer[kBufferFloats];
};
