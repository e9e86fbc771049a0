#pragma once

#include "engine/LayoutRandom.h"
#include "engine/ReverbNetwork.h"

// Trial division; 0..3 count as prime, which is all a buffer length needs.
bool isPrime(int n);
// No two consecutive primes below the network's capacity lie further apart
// (4,652,353 to 4,652,507): a length this far below a prime finds another
// prime before it.
inline constexpr int kMaxPrimeGapInBuffer = 154;

// Turns the structural and decay parameters into the network's layout and
// coefficients; the only writer of the network's configuration. The virtual
// slot order is fixed.
class NetworkController {
public:
    // Double, so that trunc(ramp * sampleRate) gives 882 at 44100 Hz, not 881.
    static constexpr double kRampSeconds = 0.02;
    static constexpr int kMaxEfficiency = kMaxNetworkTaps / 2;

    // Lays the network out at once, so it is ready before its first sample.
    NetworkController(float sampleRate, ReverbNetwork* network);
    NetworkController(const NetworkController&) = delete;
    NetworkController& operator=(const NetworkController&) = delete;
    virtual ~NetworkController() = default;

    virtual void setSampleRate(float hz);
    virtual float getSampleRate() const;
    virtual void clearTail();
    virtual void setRoomSize(float ms);
    virtual float getRoomSize() const;
    virtual void setEfficiency(int count);
    virtual int getEfficiency() const;
    virtual void setSeed(int seed);
    virtual int getSeed() const;
    virtual void setTime(float ms);
    virtual float getTime() const;
    virtual void setLowXOverFreq(float hz);
    virtual float getLowXOverFreq() const;
    virtual void setLowTimeMult(float factor);
    virtual float getLowTimeMult() const;
    virtual void setHighXOverFreq(float hz);
    virtual float getHighXOverFreq() const;
    virtual void setHighTimeMult(float factor);
    virtual float getHighTimeMult() const;
    virtual void setHold(bool on);
    virtual bool getHold() const;
    virtual void setDiffusion(float hz);
    virtual float getDiffusion() const;
    virtual void rebuild();
    virtual void updateDecayFilters(double rampSeconds);
    virtual void updateInputGain(double rampSeconds);

    // Time, the crossovers and the time multipliers together, with one
    // design for all of them: what the five setters above do one by one.
    void setDecay(float timeMs, float lowXOverHz, float lowMult, float highXOverHz, float highMult);
    // Room Size, Efficiency/Cpu and Seed/Variation together: one layout
    // change however many of them moved.
    void setLayout(float ms, int count, int seed);

protected:
    int rampSamples(double seconds) const;
    // The input gain the present values ask for, for a layout of `taps` taps.
    float inputGain(int taps) const;
    float diffusionCoefficient(float hz) const;

    // A fall of Time from `fromMs` reaches the lines' content in flight as
    // well: what each holds is scaled by what one pass loses at the new Time
    // over the old (in the longest-ringing band), faded in over kRampSeconds,
    // and the filters take the new Time at once, so the old tail does not
    // play on at its old level for up to a line's length. Small falls, after
    // which every line keeps more than kLineDropRatio, and falls while the
    // network still scales an earlier one, ramp as every other change does.
    // Whether it scaled.
    bool dropLines(float fromMs);
    // Whether a design now reaches the network (no layout change under way).
    virtual bool designsReachNetwork() const { return true; }
    static constexpr double kLineDropRatio = 0.5;

    // The buffer length a layout of `taps` taps gets from the present room
    // size, and the length its prime search starts from.
    int layoutLength(int taps) const;
    int layoutSearchStart(int taps) const;
    // A rebuild would lay out exactly what the network holds.
    bool layoutInForce() const;
    // Positions, pairing and output coefficients of a new layout from the
    // present values, into this object's arrays; the network is not touched.
    void computeLayout();
    // The two halves of computeLayout: positions and the gaps between them,
    // then the output coefficients, from the draws the first half left.
    void computePositions();
    void computeOutputs();
    // The decay shelves of taps first..last-1 (each at the tap that feeds
    // it) from the present values, into this object's arrays; the network is
    // not touched, so a design can be spread over several calls.
    void designDecayFilters(int first, int last);
    // Fetches what designDecayFilters reads and writes into the cache.
    void prefetchDesign() const;
    // The new layout onto the network, silenced, with its decay filters at
    // once and its input and output gains ramped up over rampSeconds. The
    // buffer is left to the caller.
    void applyLayout(double rampSeconds);

    ReverbNetwork* network;
    float sampleRate;
    float lowXOverFreq = 60.0f;
    float lowTimeMult = 0.5f;
    float highXOverFreq = 6000.0f;
    float highTimeMult = 0.5f;
    float time = 1500.0f;
    float roomSize = 1.0f;
    int seed = 1000;
    int numTaps = 2;
    bool hold = false;
    float diffusionFreq = 0.0f;
    int bufferLength = 1;
    // Seed of the layout the network holds (see layoutTaps).
    int layoutSeed = 1000;
    // Forward distance from each tap to the tap it reads from.
    int tapGap[kMaxNetworkTaps] = {};
    // Taps of the layout the network holds. numTaps may already ask for
    // another count while Hold defers the rebuild; the decay filters must
    // still describe the taps that exist.
    int layoutTaps = 2;
    int nextTap[kMaxNetworkTaps] = {};
    int tapPosition[kMaxNetworkTaps] = {};
    float gain1[kMaxNetworkTaps] = {};
    float zero1[kMaxNetworkTaps] = {};
    float pole1[kMaxNetworkTaps] = {};
    float gain2[kMaxNetworkTaps] = {};
    float zero2[kMaxNetworkTaps] = {};
    float pole2[kMaxNetworkTaps] = {};
    float outA[kMaxNetworkTaps] = {};
    float outB[kMaxNetworkTaps] = {};
    // The layout's draws, kept between the two halves of computeLayout.
    LayoutRandom layoutDraws;
    mutable int cachedLengthTaps = -1;
    mutable float cachedLengthRoom = 0.0f;
    mutable float cachedLengthRate = 0.0f;
    mutable int cachedLength = 0;
};

// The controller the effect uses: a layout change first fades the network
// out over `fadeMs`, so the old tail is not cut off with a click, and waits
// while Hold keeps the tail circulating.
//
// Changes that arrive while a fade-out runs let it finish and are all built
// at its end; one that arrives while a new layout fades in waits until it is
// in and has played a moment, so a knob that keeps moving leaves the reverb
// audible between layouts.
// A change that lays out what the network already holds does nothing (and
// calls back a fade-out begun for another value). While the network is not
// heard (setNetworkQuiet) a new layout takes over at once, at full gain.
//
// A layout that takes over during processing (in tick) is spread over
// 3 + kDesignShares ticks (the end of the fade-out, layout, configuration,
// the clear ahead of the taps, then the decay filters a share of the taps at
// a time in the other kDesignShares - 1, the last share handing them all to
// the network with the fade-in). From the end of the fade-out to the fade-in
// the network is parked, silent and nearly free to run, so those ticks have
// the time of a sub-block's run for their share. It does not clear the whole
// buffer at once, which at the largest layouts would cost several
// blocks' time in one: it clears, ahead of each tap, the stretch the tap
// reads before it reaches what the tap ahead of it wrote, enough at every
// tick for the next kClearLeadFrames and a share more, until the buffer is
// clean. tick must therefore follow every kClearLeadFrames processed frames
// or fewer.
//
// Handover: given a second network on the same buffer (`spare`), a layout
// change on a ringing network does not fade it out. The network in force
// goes on as the outgoing layout, with its own taps and coefficients, while
// the incoming one is prepared as above in a stretch of the buffer the
// outgoing does not use (beside the outgoing's run, in smaller shares: the
// layout a tick after the change and in two ticks, the filters in as many
// fewer and their coefficients in a tick of their own, so that the input
// crosses over in the same sub-block); then the input crosses from the outgoing to the
// incoming over kRampSeconds and the engine sums the two until the outgoing
// has rung out: for the longest band's decay time it had, or, once another
// change waits, for a share of it (kOutgoingRingShare, within
// kMinOutgoingRingSeconds..kMaxOutgoingRingSeconds) and then a fade of
// kOutgoingFadeSeconds. Changes that come meanwhile wait, so at most two
// layouts run at a time. Where the two layouts would not fit the buffer
// together, the change fades out and in as without a spare.
class FadingNetworkController : public NetworkController {
public:
    static constexpr int kClearLeadFrames = 64;
    // Buffer samples cleared per tap and ticked frame beyond the lead: the
    // whole buffer is clean after about Room Size / this many milliseconds,
    // at a fraction of the cost of running the taps.
    static constexpr int kClearSamplesPerTapFrame = 2;
    static constexpr double kDiffusionRampSeconds = 0.6;
    // A new layout plays this long at full gain after its fade-in before a
    // further change fades it out: a knob that keeps moving then rebuilds
    // about every 80 ms instead of pumping at 25 Hz.
    static constexpr double kLayoutDwellSeconds = 0.04;
    static constexpr int kDiffusionStepFrames = 8;
    // The ticks between the configuration and the fade-in. The decay filters
    // of a large layout cost about six sub-blocks' run of the network; a
    // seventh of the taps per tick, in a sub-block whose network is parked,
    // keeps each tick within the steady cost whatever the tap count.
    static constexpr int kDesignShares = 8;

    static constexpr double kOutgoingRingShare = 0.25;
    static constexpr double kMinOutgoingRingSeconds = 0.2;
    static constexpr double kMaxOutgoingRingSeconds = 1.0;
    static constexpr double kOutgoingFadeSeconds = 0.06;
    // Floats left free between the two layouts' stretches, and the step the
    // upper stretch starts on.
    static constexpr int kStretchGuardFloats = 64;
    static constexpr int kStretchAlignFloats = 16;

    // `spare`, parked until a handover needs it, shares `network`'s buffer.
    FadingNetworkController(float sampleRate, ReverbNetwork* network, ReverbNetwork* spare = nullptr);
    ~FadingNetworkController() override = default;

    void clearTail() override;
    void setHold(bool on) override;
    // Moves the all-pass coefficient over kDiffusionRampSeconds, so that a
    // change does not click; the network only takes it at once, so the
    // caller runs it in pieces of kDiffusionStepFrames while isDiffusionMoving
    // and calls advanceDiffusion after each (asleep, for all the frames).
    void setDiffusion(float hz) override;
    bool isDiffusionMoving() const { return diffusionLeft > 0; }
    void advanceDiffusion(int frames);
    void rebuild() override;
    void updateDecayFilters(double rampSeconds) override;
    void updateInputGain(double rampSeconds) override;
    // A program's values gathered for a handover leave the network in force,
    // which rings out as the outgoing layout, with the decay it had.
    bool designsReachNetwork() const override
    {
        return !batching && fadeCountdown <= 0 && takeOverStage == kNoTakeOver;
    }

    // Advances a running fade by one sub-block of `frames` frames (the
    // network processed or skipped them); the new layout replaces the old
    // one once the fade-out is complete.
    void tick(int frames);
    // Ends a running fade-out now, with a whole rebuild and clear.
    void flushPendingRebuild();
    // After a resume, with the buffer empty: the network at its target gains
    // and filters at once, since nothing needs fading in.
    void settle();
    // The network's output is not heard (the engine skips it), so a layout
    // change needs no fade.
    void setNetworkQuiet(bool quiet) { networkQuiet = quiet; }

    // A program change: the values set between the two calls reach a new
    // layout together, while the network in force rings out with the old
    // ones. Where no handover is possible the values act one by one.
    void beginProgramChange();
    void endProgramChange();

    // The network the input goes to, and the outgoing one that still rings
    // (nullptr when none); the engine sums both.
    ReverbNetwork* currentNetwork() const { return network; }
    ReverbNetwork* outgoingNetwork() const { return otherStage != kOtherParked ? other : nullptr; }
    // How long the outgoing network's tail lasts, 0 when there is none.
    float outgoingSpanMs() const { return otherStage != kOtherParked ? otherSpanMs : 0.0f; }
    // The outgoing network came or went since the last call.
    bool takeOutgoingChange()
    {
        const bool changed = outgoingChanged;
        outgoingChanged = false;
        return changed;
    }
    // The longest band's decay time from the present values.
    float tailSpanMs() const;

    // For inspection only.
    bool isHandingOver() const { return otherStage != kOtherParked; }
    int getFadeCountdown() const { return fadeCountdown; }
    bool isRebuildPending() const { return rebuildPending; }
    bool isClearing() const { return clearing; }
    // Between the end of a fade-out and the start of the fade-in.
    bool isTakingOver() const { return takeOverStage != kNoTakeOver; }
    // A fade-out, take-over or fade-in is under way, or a change waits for one.
    bool isLayoutChanging() const
    {
        return fadeCountdown > 0 || isTakingOver() || fadeInCountdown > 0 || rebuildWaiting || isHandingOver();
    }

protected:
    // Something is under way that a new change must wait for.
    bool isBusy() const
    {
        return fadeCountdown > 0 || isTakingOver() || fadeInCountdown > 0 || isHandingOver() || clearing;
    }
    // Starts a handover to the present values; false where there is no spare
    // or the layouts would not fit the buffer together.
    bool startHandover();
    // Where a layout of `length` floats fits beside one at
    // [usedOffset, usedOffset + usedLength), or -1.
    static int freeOffsetFor(int length, int usedOffset, int usedLength);
    // The incoming layout does not fit beside the outgoing after all: the
    // network in force stays and fades out instead.
    void abortHandover();
    void tickOutgoing(int frames);
    // The outgoing layout's decay filters from the present values, ramped.
    void designOutgoing(double rampSeconds);
    void fadeOutOutgoing();
    void parkOutgoing();
    void startFadeOut();
    void snapDiffusion();
    // The new layout in force: gains up over rampSeconds, buffer cleared
    // ahead of the taps from now on.
    void takeOver(double rampSeconds);
    // Ends a take-over under way, if any, and lets the network run.
    void endTakeOver();
    // Clears the lead at once, or at the next tick for a parked network.
    void startClearing(bool leadNow = true);
    void clearAhead(int frames);
    // The ticks a take-over designs the decay filters in, alone and in the
    // take-over under way; each tick designs an even share of the taps left
    // and clears the lead of as many, so the lead is clean by the last
    // share's tick, the earliest a take-over ends.
    static int filterTicks(int taps);
    int takeOverFilterTicks(int taps) const;
    static int shareOf(int left, int ticks) { return ticks > 0 ? (left + ticks - 1) / ticks : left; }
    // Whether a handover to `taps` taps works its layout out in two ticks,
    // and starts a tick after the design point that asked for it (it has
    // filter ticks to spare).
    static bool splitTicks(int taps) { return filterTicks(taps) > 2; }
    // What tick does; tick marks the call, so that a handover a tick lets
    // go knows it.
    void advance(int frames);
    // Fetches tap i's stretch up to `to` samples past its position, for writing.
    void prefetchTap(int i, int to);
    // Clears tap i's stretch up to `to` samples past its position.
    void clearTapTo(int i, int to);
    // The buffer spans (first, count) of tap i's stretch from what is cleared up to `to` samples
    // past its position: one, or two where the stretch wraps.
    template <class Span>
    void forTapStretch(int i, int to, Span span) const;

    float fadeMs = 20.0f;
    int fadeCountdown = 0;
    bool rebuildPending = false;
    // A layout change waits for the fade-in of the last one.
    bool rebuildWaiting = false;
    int fadeInCountdown = 0;
    bool networkQuiet = false;
    enum TakeOverStage {
        kNoTakeOver,
        kHandoverNext,
        kLayoutNext,
        kOutputsNext,
        kConfigureNext,
        kLeadNext,
        kFiltersNext
    };
    TakeOverStage takeOverStage = kNoTakeOver;
    // Taps whose filters the take-over has designed so far, and per tick.
    int designedTaps = 0;
    int filterTicksLeft = 0;
    // Ticks left to clear the lead in.
    int leadTicksLeft = 0;
    // A decay value changed while the filters were being designed: the taps
    // done so far describe the old one.
    bool designStale = false;
    bool clearing = false;
    // Frames ticked since the layout took over: no tap is further than this
    // past its start.
    int clearFrames = 0;
    int clearCursor = 0;
    int clearedTotal = 0;
    int clearedTo[kMaxNetworkTaps] = {};
    // Taps whose lead a take-over under way has cleared.
    int clearLeadTaps = 0;
    bool diffusionKnown = false;
    float diffusionNow = 0.0f;
    float diffusionTarget = 0.0f;
    float diffusionStart = 0.0f;
    int diffusionLength = 0;
    int diffusionLeft = 0;
    // The second network: parked, or the outgoing layout (leading while it
    // still takes the input, ringing once the input has crossed over, fading
    // when it is let go).
    enum OtherStage { kOtherParked, kOtherLeading, kOtherRinging, kOtherFading };
    ReverbNetwork* other = nullptr;
    OtherStage otherStage = kOtherParked;
    // The outgoing layout's taps, length and positions, for its filters.
    int otherLength = 0;
    int otherTaps = 0;
    int otherPosition[kMaxNetworkTaps] = {};
    int otherNext[kMaxNetworkTaps] = {};
    float otherSpanMs = 0.0f;
    int otherAge = 0;
    int otherRingFrames = 0;
    int otherLifeFrames = 0;
    int otherFadeLeft = 0;
    // The outgoing layout's shortest line, and how long it still takes the
    // input after the incoming one has begun to.
    int otherShortestLine = 0;
    int otherInputFrames = 0;
    bool outgoingChanged = false;
    // A program change's values are being gathered, and what they asked for.
    bool batching = false;
    bool batchRebuild = false;
    bool batchDecay = false;
    bool batchGain = false;
    float batchSpanMs = 0.0f;
    // The ticks the handover under way gives its layout beyond the one a
    // take-over has (0 to 2), which its filter design gives back.
    int layoutExtraTicks = 0;
    bool ticking = false;
    // The next handover is wanted even for the layout in force.
    bool forceHandover = false;
};
