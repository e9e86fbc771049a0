#pragma once

#include "engine/ReverbNetwork.h"

#include <cstdint>
#include <memory>

// Two taps that are processed together, with every coefficient they use next
// to each other. "Left" is the even tap 2k, "right" the odd tap 2k+1.
struct TapRecord {
    // A tap reads and writes buffer[position + offset]; offsets shrink by the
    // buffer length each time a tap wraps, modulo 2^32 like the position.
    uint32_t offsetLeft, offsetRight;
    float gain1Left, gain1Right;
    float state1Left, state1Right;
    float pole1Left, pole1Right;
    float zeroPole1Left, zeroPole1Right;
    float gain2Left, gain2Right;
    float state2Left, state2Right;
    float pole2Left, pole2Right;
    float zeroPole2Left, zeroPole2Right;
    float allpassLeft, allpassRight;
    float outALeft, outARight;
    float outBLeft, outBRight;
};

static_assert(sizeof(TapRecord) == 24 * 4);

// The six coefficients of a tap that ramp, in the order every per-record
// array (increments, targets, lane fields) keeps them.
enum TapCoefficient : int { kGain1, kZeroPole1, kPole1, kGain2, kZeroPole2, kPole2, kTapCoefficients };

// A record's twelve ramped values interleave its two taps: coefficient c of
// side s (0 left, 1 right) sits at 2c + s.
constexpr int rampedSlot(int coefficient, int side)
{
    return 2 * coefficient + side;
}

// The record's members behind each tap coefficient, left and right.
inline constexpr float TapRecord::*kTapCoefficientFields[kTapCoefficients][2] = {
    {&TapRecord::gain1Left, &TapRecord::gain1Right},         {&TapRecord::zeroPole1Left, &TapRecord::zeroPole1Right},
    {&TapRecord::pole1Left, &TapRecord::pole1Right},         {&TapRecord::gain2Left, &TapRecord::gain2Right},
    {&TapRecord::zeroPole2Left, &TapRecord::zeroPole2Right}, {&TapRecord::pole2Left, &TapRecord::pole2Right},
};

// The filter states a tap carries from sample to sample, left and right.
enum TapState : int { kState1, kState2, kAllpass, kTapStates };
inline constexpr float TapRecord::*kTapStateFields[kTapStates][2] = {
    {&TapRecord::state1Left, &TapRecord::state1Right},
    {&TapRecord::state2Left, &TapRecord::state2Right},
    {&TapRecord::allpassLeft, &TapRecord::allpassRight},
};

// The two gains may ramp geometrically; their per-step factors sit at
// gainRatioSlot(gain1 or gain2, side), -1 for the coefficients that never do.
constexpr int gainRatioSlot(int coefficient, int side)
{
    return coefficient == kGain1 ? side : coefficient == kGain2 ? 2 + side : -1;
}

// N taps on one circular buffer, each a delay line to the tap trailing it,
// coupled in pairs by 2 x 2 rotations. The buffer has its largest size from
// construction on, so nothing is allocated again; two networks may share one
// buffer, each laid out in its own stretch of it (placeBuffer).
class TapNetwork : public ReverbNetwork {
public:
    static constexpr int kMaxRecords = kMaxNetworkTaps / 2;
    static constexpr int kRampedPerRecord = 2 * kTapCoefficients;

    // With a buffer of its own.
    TapNetwork();
    // On `sharedBuffer`, kMaxBufferFloats long, which outlives the network.
    explicit TapNetwork(float* sharedBuffer);
    TapNetwork(const TapNetwork&) = delete;
    TapNetwork& operator=(const TapNetwork&) = delete;
    ~TapNetwork() override = default;

    void configure(int numTaps, int bufferLength, const int* positions, const float* outA, const float* outB) override;
    void setCoefficients(const float* gain1, const float* zero1, const float* pole1, const float* gain2,
                         const float* zero2, const float* pole2, int rampSamples) override;
    void setGains(float inputGain, float outputGain, int rampSamples) override;
    void setDiffusion(float coefficient) override;
    void process(int frames, const float* inLeft, const float* inRight, float* out0, float* out1, float* out2,
                 float* out3) override;
    void skip(int frames) override;
    void clear() override;
    void clearSpan(int first, int count) override;
    void prefetchSpan(int first, int count) override;
    void setParked(bool parkedIn) override { parked = parkedIn; }
    void placeBuffer(int offset) override;
    int getBufferOffset() const override { return bufferOffset; }
    bool scaleLines(const float* ratios, const int* lengths, int fadeSamples) override;

    // Read-only views for inspection; the audio path does not use them.
    int getNumTaps() const { return numTaps; }
    int getBufferLength() const { return bufferLength; }
    virtual const TapRecord& getRecord(int index) const { return records[index]; }

protected:
    // The tests look further inside.
    friend struct TapNetworkTestAccess;

    // Exact zeros into the four outputs, for a parked network.
    static void writeSilence(int frames, float* out0, float* out1, float* out2, float* out3);

    // The sample-by-sample loop.
    void run(int frames, const float* inLeft, const float* inRight, float* out0, float* out1, float* out2, float* out3);
    // The longest stretch runRecordFirst takes.
    static constexpr int kRecordFirstFrames = 4;
    // What run gives for 2..kRecordFirstFrames frames, record after record,
    // each over all the frames: only where no tap reads within them what
    // another writes in them (every gap at least `frames`), no tap reaches
    // the buffer end before the last frame and nothing ramps. False, with
    // nothing done, elsewhere.
    bool runRecordFirst(int frames, const float* inLeft, const float* inRight, float* out0, float* out1, float* out2,
                        float* out3);

    // Moves every tap on by `frames` samples at once and wraps the ones that
    // passed the buffer end; the same end state as `frames` single steps
    // when frames < bufferLength.
    void advanceTaps(int frames);

    // Moves the coefficients `steps` samples along the ramp; the step that
    // ends it writes the targets themselves, since summed increments land
    // only near them and a pole near 1 makes "near" a loop gain above 1.
    void stepCoefficientRamp(int steps);

    // The gain ramp's counterpart, also ending on the targets themselves.
    void stepGainRamp(int steps)
    {
        gainRampCount -= steps;
        if (gainRampCount <= 0) {
            gainRampCount = 0;
            inputGain = inputGainTarget;
            outputGain = outputGainTarget;
            return;
        }
        if (steps == 1) {
            inputGain += inputGainStep;
            outputGain += outputGainStep;
        } else {
            inputGain += static_cast<float>(steps) * inputGainStep;
            outputGain += static_cast<float>(steps) * outputGainStep;
        }
    }
    // Moves record k's coefficients `steps` samples along a ramp that does
    // not end within them.
    void stepRecordRamp(int k, int steps);
    // The twelve ramped coefficients of a record, in rampedSlot order.
    static void setRampedCoefficients(TapRecord& r, const float* values);
    static void getRampedCoefficients(const TapRecord& r, float* values);
    // A line scaling under way (see scaleLines): line i's t-th sample from
    // scaleStart[i] is read t samples after it began; the first scaleDone[i]
    // of its scaleCount[i] are scaled.
    void scaleLineTo(int i, int to);
    // Keeps every line's scaling ahead of a call of `frames` frames.
    void advanceLineScaling(int frames);
    // Zeroes the filter states of a record.
    static void clearStates(TapRecord& r);
    // Sets one tap's increments and gain factor (side 0 left, 1 right) for
    // an n-sample ramp from present to target (gain1, zeroPole1, pole1,
    // gain2, zeroPole2, pole2), or moves it at once, as the filters on the
    // way allow.
    void planTapRamp(int record, int side, const double* present, const double* target, int n);

    // Shelf, shelf, all-pass: what one tap writes back for the mixed value x.
    // Each state is used with its value from before its own update.
    static float runTap(float x, float gain1, float zeroPole1, float pole1, float& state1, float gain2, float zeroPole2,
                        float pole2, float& state2, float c, float& allpass)
    {
        const float g1x = gain1 * x;
        const float y1 = g1x + zeroPole1 * state1;
        state1 = pole1 * state1 + g1x;
        const float g2y = gain2 * y1;
        const float y2 = g2y + zeroPole2 * state2;
        state2 = pole2 * state2 + g2y;
        const float w = allpass - c * y2;
        allpass = c * w + y2;
        return w;
    }

    int numTaps;
    int bufferLength;
    uint32_t position;
    float inputGain, inputGainStep;
    float outputGain, outputGainStep;
    float inputGainTarget, outputGainTarget;
    float diffusion;
    int gainRampCount;
    int coefRampCount;
    int maxTapIndex;
    // The shortest distance from a tap to the tap ahead of it, round the
    // buffer: over fewer frames no tap reads what another wrote in them.
    // 0 until a layout sets it.
    int shortestGap = 0;
    bool parked = false;
    bool scaling = false;
    int lineFade = 0;
    uint32_t scalePosition = 0;
    uint32_t scaleStart[kMaxNetworkTaps] = {};
    int scaleCount[kMaxNetworkTaps] = {};
    int scaleDone[kMaxNetworkTaps] = {};
    float scaleRatio[kMaxNetworkTaps] = {};
    uint32_t* sortedTaps[kMaxNetworkTaps];
    float increments[kMaxRecords][kRampedPerRecord];
    // Where the running ramp ends, in the increments' order.
    float rampTargets[kMaxRecords][kRampedPerRecord];
    // Per-sample factors of the four gains (gain1 left and right, gain2 left
    // and right): 1 where the ramp is linear, as it is unless that would
    // pass through an unstable filter.
    float gainRatios[kMaxRecords][4];
    TapRecord records[kMaxRecords];
    // Deliberately not zeroed on construction: 18.9 MB that `configure` and
    // `clear` prepare before anything is processed. `buffer` is the start of
    // this network's stretch, bufferOffset floats into the whole.
    std::unique_ptr<float[]> ownBuffer;
    float* wholeBuffer;
    float* buffer;
    int bufferOffset = 0;
    int bufferCapacity = kMaxBufferFloats;
};
