#pragma once

// Largest tap count, and the buffer that holds 128 taps x 192 ms at 192 kHz.
inline constexpr int kMaxNetworkTaps = 128;
inline constexpr int kMaxBufferFloats = 0x480000;

// The reverberator as the controller and the block routines see it. The
// controller pushes layout and coefficients in; the block routines run it.
// The slot order of these operations is fixed.
class ReverbNetwork {
public:
    virtual ~ReverbNetwork() = default;

    // numTaps taps (even, 2..128) at distinct positions in 0..bufferLength-1.
    virtual void configure(int numTaps, int bufferLength, const int* positions, const float* outA,
                           const float* outB) = 0;

    // Per-tap shelf coefficients, indexed by tap number, reached linearly over
    // rampSamples (at once when rampSamples < 1).
    virtual void setCoefficients(const float* gain1, const float* zero1, const float* pole1, const float* gain2,
                                 const float* zero2, const float* pole2, int rampSamples) = 0;

    virtual void setGains(float inputGain, float outputGain, int rampSamples) = 0;

    // All-pass coefficient, at once.
    virtual void setDiffusion(float coefficient) = 0;

    // Overwrites the four outputs with `frames` samples.
    virtual void process(int frames, const float* inLeft, const float* inRight, float* out0, float* out1, float* out2,
                         float* out3) = 0;

    // Advances the ramps only: taps and buffer stay where they are.
    virtual void skip(int frames) = 0;

    // Empties the buffer and the filter states; layout, coefficients and gains stay.
    virtual void clear() = 0;

    // Zeroes count buffer samples from first on (0 <= first, first + count <=
    // the buffer's capacity) and nothing else, so that a clear can be spread
    // over many calls while the taps run.
    virtual void clearSpan(int first, int count) = 0;

    // Asks for count buffer samples from first on to be brought into the
    // cache, so that a clear that follows does not wait for memory; a hint
    // only, with no effect on the output.
    virtual void prefetchSpan(int /*first*/, int /*count*/) {}

    // Parks the network (true) or lets it run again. The caller parks it only
    // while both gains are exactly 0 with no ramp running, and lets it run
    // again only when every sample its taps read is zero (a new layout's
    // buffer cleared ahead of its taps): running it would output exact zeros
    // meanwhile, and what it would have written is never read. Parked,
    // `process` writes those zeros and moves nothing, so the taps stay where
    // they are, which changes nothing that follows; `configure` may leave
    // part of its work until the network runs again.
    virtual void setParked(bool /*parked*/) {}

    // Moves the network's stretch of a buffer it shares with another network
    // to `offset` floats from its start; the layout that follows must fit
    // the kMaxBufferFloats - offset floats after it. Only while the network
    // is parked and before its next `configure`: what it held is left behind.
    virtual void placeBuffer(int /*offset*/) {}

    // Does now, still parked, what `configure` and `setCoefficients` left
    // until the network runs again, so that the sub-block it starts in does
    // not pay for it.
    virtual void completeConfiguration() {}
    virtual int getBufferOffset() const { return 0; }

    // Scales what each line holds now, tap i's the lengths[i] samples its
    // taps read next, by ratios[i] (0..1), the first fadeSamples of it moving
    // from 1 to the ratio, so that a line's old content is cut down without a
    // click. The filter states start afresh; what is written from now on is
    // left as it comes. False, with nothing changed, where the network does
    // not scale, or not yet: a scaling still under way is not stacked on.
    virtual bool scaleLines(const float* /*ratios*/, const int* /*lengths*/, int /*fadeSamples*/) { return false; }
};
