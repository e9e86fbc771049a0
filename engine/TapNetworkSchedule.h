#pragma once

#include "engine/ReverbNetwork.h"

// The order in which the vector network runs its records over a stretch.
//
// Within a stretch of B samples two taps interact only where the gap from a
// tap to the tap ahead of it (its leader) is shorter than B: only then does
// the tap read, in that stretch, what its leader writes in it. The short gaps
// give a dependency order on the records (tap pairs 2k, 2k+1); records run in
// record order as far as their leaders allow, several side by side in vector
// lanes. Records whose short gaps close a cycle cannot be ordered and form a
// unit of their own, run sample by sample. Each vector group adds to the four
// output sums, in record order, the records that have run by then; a record
// summed later keeps a copy of what it read, and the records from
// finalSumFrom on are summed after all units.
struct TapSchedule {
    static constexpr int kMaxRecords = kMaxNetworkTaps / 2;
    static constexpr int kMaxLanes = 16;

    // One step of the schedule: a vector group of up to the lane count of
    // records (empty lanes hold -1), or records run sample by sample.
    struct Unit {
        bool vector;
        int first; // index into scheduledRecords
        int count;
        // Output sums a vector group adds while it reads: records in record
        // order, from its own lanes or from what earlier units read.
        int sumFirst; // index into sumSteps
        int sumCount;
        // Lanes whose reads are summed only later and must be kept.
        unsigned keepMask;
    };

    // One record's place in the output sums: from a lane of the unit that
    // adds it (lane >= 0) or from its kept reads (lane -1).
    struct SumStep {
        int record;
        int lane;
    };

    int unitCount = 0;
    Unit units[kMaxRecords] = {};
    // Vector groups take a place per lane each, empty lanes included.
    int scheduledRecords[kMaxRecords * kMaxLanes] = {};
    int sumStepCount = 0;
    SumStep sumSteps[kMaxRecords] = {};
    // Records from here on are summed after all units have run.
    int finalSumFrom = 0;

    int vectorGroupCount() const;
    int sequentialRecordCount() const;
};

// The taps 0..numTaps-1 in buffer order, by their distinct positions.
void sortTapsByPosition(const int* positions, int numTaps, int* byPlace);

// The schedule of numTaps taps (even) at distinct positions in a buffer of
// bufferLength samples, run laneCount records to a group (1..kMaxLanes) over
// stretches of up to stretchFrames samples. Allocates nothing.
void buildTapSchedule(const int* positions, int numTaps, int bufferLength, int laneCount, int stretchFrames,
                      TapSchedule& schedule);
