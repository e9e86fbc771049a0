#pragma once

// What the tests read inside the tap networks beyond their public views.

#include "engine/TapNetworkSimd.h"

struct TapNetworkTestAccess {
    static float inputGain(const TapNetwork& net) { return net.inputGain; }
    static float outputGain(const TapNetwork& net) { return net.outputGain; }

    // How the vector network runs its present layout.
    static int laneCount(const TapNetworkSimd& net) { return net.laneCount; }
    static int vectorGroupCount(const TapNetworkSimd& net)
    {
        return net.sampleBySample ? 0 : net.schedule.vectorGroupCount();
    }
    // Records that share a cycle of short gaps and run sample by sample;
    // all of them when the whole network runs as the plain loop.
    static int sequentialRecordCount(const TapNetworkSimd& net)
    {
        return net.sampleBySample ? net.numTaps / 2 : net.schedule.sequentialRecordCount();
    }
};
