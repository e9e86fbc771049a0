#pragma once

#include "engine/TapNetwork.h"
#include "engine/TapNetworkSchedule.h"

#include <cstddef>
#include <cstdint>

// The vector instructions a network variant may use.
enum class SimdLevel {
    Sse2, // four lanes; every processor the Windows build runs on has them
    Avx2, // eight lanes, where the processor and the system allow them
    // Eight lanes whose filter chains use fused multiply-adds: each product
    // is added unrounded, so the output is no longer TapNetwork's bit for bit,
    // only within a rounding error of it (far below -100 dB of the signal);
    // it still depends only on the input and the calls, not on block sizes.
    Avx2Fma,
    // Sixteen lanes, where the processor has AVX-512F and the system saves
    // its registers.
    Avx512,
};

// What the processor and the system report about the vector instructions:
// CPUID leaf 1's ECX, leaf 7's EBX and the register state the system saves
// (XCR0), zero where a leaf or XGETBV is not there. The levels are decided
// from these bits alone, so that the decision can be tested on any machine.
struct CpuFeatures {
    uint32_t leaf1Ecx = 0;
    uint32_t leaf7Ebx = 0;
    uint64_t xcr0 = 0;

    static CpuFeatures ofThisProcessor();
    // Whether a processor and system with these bits can run the level.
    bool supports(SimdLevel level) const;
};

// TapNetwork's output computed record by record: bit for bit at the SSE2 and
// AVX2 levels, within a rounding error at Avx2Fma.
//
// `configure` works out the order the records run in (TapSchedule), and
// `process` runs each record over a whole stretch of up to kStretchFrames
// samples, leaders before their followers, several records side by side in
// vector lanes with their filter states held in registers. Records whose
// short gaps close a cycle run sample by sample among themselves, as
// TapNetwork runs them all, and so does a network too small to fill a
// quarter of a group. The output sums add the records in record order, so
// their rounding is exactly TapNetwork's.
class TapNetworkSimd : public TapNetwork {
public:
    // The longest stretch run record by record; `process` cuts longer calls.
    static constexpr int kStretchFrames = 64;
    static constexpr int kMaxLanes = TapSchedule::kMaxLanes;

    explicit TapNetworkSimd(SimdLevel level);
    // On a buffer shared with another network (see TapNetwork).
    TapNetworkSimd(SimdLevel level, float* sharedBuffer);
    ~TapNetworkSimd() override;
    TapNetworkSimd(const TapNetworkSimd&) = delete;
    TapNetworkSimd& operator=(const TapNetworkSimd&) = delete;

    // The cache lines of the layouts in force in all running (not parked)
    // vector networks of the process, and above how many of them a group
    // asks for its taps' next
    // stretch ahead. One network's taps find their lines in the processor's
    // caches (the requests cost it a tenth, even at 192 kHz); many
    // instances' taps find them in memory.
    static int liveBufferLines();
    static constexpr int kPrefetchAboveLines = (8 << 20) / 64;

    // The level the engine runs: the fastest this processor and system can
    // run whose output is TapNetwork's bit for bit, so that every processor
    // renders a session alike; or the level the environment variable
    // SONAVILLA_SIMD names (sse2, avx2, avx512), where this processor can run
    // it, so that each level can be measured and checked on one machine.
    // Avx2Fma is never chosen here.
    static SimdLevel detectSimdLevel();
    // The same choice for given processor bits and a forced level's name
    // (null or unknown: none; a level the bits rule out is not taken).
    static SimdLevel chooseSimdLevel(const CpuFeatures& features, const char* forced);
    // Whether this processor and system can run the level at all.
    static bool levelAvailable(SimdLevel level);
    // Records side by side in one vector group at the level.
    static int laneCountOf(SimdLevel level);
    // The level this network runs (Sse2 where the build has no wider one).
    SimdLevel getLevel() const { return level; }

    void configure(int numTaps, int bufferLength, const int* positions, const float* outA, const float* outB) override;
    void setCoefficients(const float* gain1, const float* zero1, const float* pole1, const float* gain2,
                         const float* zero2, const float* pole2, int rampSamples) override;
    void process(int frames, const float* inLeft, const float* inRight, float* out0, float* out1, float* out2,
                 float* out3) override;
    void skip(int frames) override;
    void clear() override;
    void setParked(bool parked) override;
    void completeConfiguration() override;
    bool scaleLines(const float* ratios, const int* lengths, int fadeSamples) override;

    // The records as they stand: brought up to date from the lanes first.
    const TapRecord& getRecord(int index) const override;

    // The schedule's steps (see TapSchedule).
    using Unit = TapSchedule::Unit;
    using SumStep = TapSchedule::SumStep;

    // A vector group's coefficients and states, lane by lane, left taps then
    // right taps. While `process` runs these are the live values; it writes
    // the states (and ramped coefficients) back into the records before it
    // returns, and any call that changes the records has them read again.
    struct LaneFields {
        // The tap coefficients in TapCoefficient order, then the states in
        // TapState order from kStateField on.
        static constexpr int kStateField = kTapCoefficients;
        static constexpr int kFields = kStateField + kTapStates;
        // The coefficients ramp; their increments sit in steps.
        static constexpr int kRamped = kTapCoefficients;
        // The gain factors' places in ratios.
        static constexpr int kRatio1 = 0, kRatio2 = 1;
        float values[2][kFields][kMaxLanes];
        float steps[2][kRamped][kMaxLanes];
        // Written over the ramped values by the ramp's last step.
        float targets[2][kRamped][kMaxLanes];
        // Per-step factors of gain1 and gain2 (1 on a linear ramp).
        float ratios[2][2][kMaxLanes];
    };

private:
    friend struct TapNetworkTestAccess;

    void buildSchedule(const int* positions);
    // The schedule a parked configuration left for later.
    void buildPendingSchedule();
    void runStretch(int frames, const float* inLeft, const float* inRight, float* out0, float* out1, float* out2,
                    float* out3);
    void runSequential(const Unit& unit, int frames, int rampSteps);
    void loadLaneFields();
    // The filter states alone, after the plain loop ran on the records.
    void loadLaneStates();
    void storeLaneFields(bool coefficientsToo);
    // Writes what only the lanes hold back into the records, before anything
    // reads or changes the records.
    void syncRecords();

    SimdLevel level;
    int laneCount;
    // Stretches shorter than this run as the plain loop, which gives the
    // same output bit for bit at every level but the fused one.
    static constexpr int kShortStretchFrames = 8;
    // A sixteen-lane group costs about the same for 6 samples as for 8,
    // less than the plain loop's 6 samples of 58 records.
    static constexpr int kShortStretchFramesWide = 6;
    int shortStretchFrames = 0;
    // This network's share of liveBufferLines().
    int countedLines = 0;
    void countBufferLines();
    // No record could be given a vector lane: the whole network runs as TapNetwork does.
    bool sampleBySample = true;
    bool laneFieldsCurrent = false;
    // The records hold newer filter states than the lanes (the lanes'
    // coefficients are still current).
    bool laneStatesBehind = false;
    // The lanes hold newer states than the records (and newer coefficients,
    // after a ramp ran in them).
    bool recordsBehind = false;
    bool coefficientsBehind = false;
    TapSchedule schedule;
    // Configured while parked: the schedule is built from these positions
    // in the first parked sub-block, or when the network runs again.
    bool schedulePending = false;
    int pendingPositions[kMaxNetworkTaps] = {};

    // Working memory of `process`, at a cache-line boundary inside the
    // object so that the vector code can use aligned loads while the object
    // itself needs no more than ordinary alignment from `new`.
    struct Scratch {
        LaneFields laneFields[kMaxRecords];
        // What each tap read during the stretch, the source of the output sums.
        float reads[kMaxNetworkTaps][kStretchFrames];
        // Lane-major copies of one group's reads, overwritten by what it writes.
        float lanesLeft[kStretchFrames][kMaxLanes];
        float lanesRight[kStretchFrames][kMaxLanes];
        // Empty lanes read silence and write here.
        float silentRow[kStretchFrames];
        float discardRow[kStretchFrames];
        float writes[2 * kMaxLanes][kStretchFrames];
        // The gains of the stretch, one per sample: the inputs already scaled
        // by the input gain, and the output gain after each sample's ramp step.
        float scaledLeft[kStretchFrames];
        float scaledRight[kStretchFrames];
        float outputGains[kStretchFrames];
        // The four output sums as far as the units have added them.
        float sums[4][kStretchFrames];
        // Each sum step's output coefficients A and B of the left and right
        // tap, once per layout; broadcast where they are used, from a
        // sixteenth of the memory (many instances keep it in cache).
        float stepCoefs[kMaxRecords][4];
    };
    static constexpr std::size_t kScratchAlignment = 64;
    unsigned char scratchStorage[sizeof(Scratch) + kScratchAlignment];
    Scratch* scratch;
};
